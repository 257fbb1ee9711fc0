// One received record to its line of the receive list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/message_line.h"

namespace {
// A mix as a busy vehicle gives it: mostly CAN frames with standard and
// extended identifiers and 0 to 8 data bytes, some header-form messages,
// some of the device's own transmissions.
std::vector<DeviceMessage> realisticMix() {
    std::mt19937 random(12345);
    std::vector<DeviceMessage> records(4096);
    for (DeviceMessage& m : records) {
        std::memset(&m, 0, sizeof m);
        const auto kind = static_cast<unsigned>(random() % 10);
        m.DataLength = static_cast<std::uint8_t>(random() % 9);
        for (int i = 0; i < 8; ++i) m.DataBytes[i] = static_cast<std::uint8_t>(random());
        if (kind < 8) {
            m.Network = static_cast<std::uint8_t>(1 + random() % 2);
            if (kind < 3) {
                m.ArbitrationId = random() & 0x1FFFFFFF;
                m.StatusFlags |= StatusExtendedId;
            } else {
                m.ArbitrationId = random() & 0x7FF;
            }
        } else {
            m.Network = kind == 8 ? NETID_JVPW : NETID_ISO;
            m.HeaderLength = 3;
            for (int i = 0; i < 3; ++i) m.HeaderBytes[i] = static_cast<std::uint8_t>(random());
        }
        if (random() % 16 == 0) m.StatusFlags |= StatusTransmitted;
    }
    return records;
}
}  // namespace

static void BM_FormatLine(benchmark::State& state) {
    const std::vector<DeviceMessage> records = realisticMix();
    char line[MessageLineMaxChars];
    std::size_t i = 0;
    std::int32_t number = 1;
    double timeStamp = 12.3456;
    for (auto _ : state) {
        const DeviceMessage& m = records[i++ & 4095];
        char* end = FormatMessageLine(line, number++, timeStamp, m);
        timeStamp += 0.00011;
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
// The fastest of the repetitions as well: on a busy machine, the figure
// least disturbed by the rest of its load.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
BENCHMARK(BM_FormatLine)->ComputeStatistics("min", fastest);

// One time stamp to four places, as the receive line has it: the stamps of a
// flooded bus, one frame every 47 microseconds, from an hour into the
// device's time on. The program's formatter (Program), std::to_chars
// (ToChars: ties to the even digit) and snprintf("%.4f") (Snprintf: the
// C library's rounding), each on the same stamps.
enum class StampFormatter { Program, ToChars, Snprintf };
static void BM_FormatTimeStamp(benchmark::State& state, StampFormatter formatter) {
    std::vector<double> stamps(4096);
    double t = 3600.123456789;
    for (double& s : stamps) {
        s = t;
        t += 47e-6;
    }
    char text[FormatFloatMaxChars];
    std::size_t i = 0;
    for (auto _ : state) {
        const double stamp = stamps[i++ & 4095];
        char* end = text;
        switch (formatter) {
            case StampFormatter::Program: end = FormatFloatTo(text, text + sizeof text, 4, stamp); break;
            case StampFormatter::ToChars:
                end = std::to_chars(text, text + sizeof text, stamp, std::chars_format::fixed, 4).ptr;
                break;
            case StampFormatter::Snprintf: end = text + std::snprintf(text, sizeof text, "%.4f", stamp); break;
        }
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_FormatTimeStamp, Program, StampFormatter::Program)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(BM_FormatTimeStamp, ToChars, StampFormatter::ToChars)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(BM_FormatTimeStamp, Snprintf, StampFormatter::Snprintf)->ComputeStatistics("min", fastest);
