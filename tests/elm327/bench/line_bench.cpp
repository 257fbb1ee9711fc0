// The ELM327 library's serial line, against the stand-in adapter paced at
// its baud rate (10 bits a byte, as a real line takes them):
//
//   build/bin/elm327/elm327_line_bench [ROUNDS]
//
// 1. Open times, through the library's entry points as the window calls
//    them: the find and then the open of an adapter at 9600, 38400 and
//    115200 baud, with its rate given (ZARVO_ELM=PORT:BAUD) and without
//    (the search), the median of ROUNDS (default 5) rounds. The open
//    includes setting the adapter up and AT BRD to 115200.
// 2. What the monitor carries: CAN lines a second from an adapter that
//    prints them as fast as its line takes them, with the line at 9600,
//    38400, 115200, 230400 and 500000 baud (the faster ones reached with
//    AT BRD from 38400), over two seconds each.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "elm327/adapter_session.h"
#include "tests/contract_library.h"
#include "tests/elm327/stand_in_adapter.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Counter final : elm::SessionEvents {
    void Received(const DeviceMessage&, double) override { ++records; }
    void Error(std::int32_t) override { ++errors; }
    void Lose(Lost, std::uint8_t, std::uint64_t count) override { lost += count; }
    std::atomic<std::uint64_t> records{0}, errors{0}, lost{0};
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    contract::Library lib;
    if (!lib.Load(ELM327_LIBRARY_PATH)) {
        std::fprintf(stderr, "%s\n", lib.error.c_str());
        return 1;
    }
    // Each round its own adapter, kept to the end: a port's name is not
    // used again, so that no rate found before helps.
    std::vector<std::unique_ptr<StandInAdapter>> adapters;
    std::printf("open times (median of %d), ms:\n", rounds);
    std::printf("  %-8s %-10s %10s %10s %10s\n", "baud", "rate", "find", "open", "both");
    for (const unsigned baud : {9600u, 38400u, 115200u}) {
        for (const bool given : {true, false}) {
            std::vector<double> finds, opens;
            for (int round = 0; round < rounds; ++round) {
                auto& adapter = adapters.emplace_back(std::make_unique<StandInAdapter>());
                adapter->SetBaud(baud);
                adapter->SetPaced(true);
                adapter->SetBackgroundRate(0);
                const std::string value = adapter->Port() + (given ? ":" + std::to_string(baud) : "");
                setenv("ZARVO_ELM", value.c_str(), 1);
                auto start = Clock::now();
                ZarDevice device{};
                std::int32_t count = 1;
                if (!lib.qelzarFindZarDevices(0xFFFF, &device, &count) || count != 1) {
                    std::fprintf(stderr, "no adapter found at %u\n", baud);
                    return 1;
                }
                finds.push_back(millisecondsSince(start));
                start = Clock::now();
                std::uint8_t networks[NetworkMapSize] = {};
                std::int32_t handle = 0;
                if (!lib.qelzarOpenZarDevice(&device, &handle, networks, 1, 0)) {
                    std::fprintf(stderr, "no open at %u\n", baud);
                    return 1;
                }
                opens.push_back(millisecondsSince(start));
                std::int32_t errors = 0;
                lib.qelzarClosePort(handle, &errors);
                lib.qelzarFreeObject(handle);
            }
            const double find = median(finds), open = median(opens);
            std::printf("  %-8u %-10s %10.0f %10.0f %10.0f\n", baud, given ? "given" : "searched", find, open,
                        find + open);
        }
    }

    std::printf("monitor, CAN lines a second (11-bit, 8 data bytes, headers and length shown):\n");
    for (const unsigned line : {9600u, 38400u, 115200u, 230400u, 500000u}) {
        StandInAdapter adapter;
        const unsigned own = line <= 38400 ? line : 38400;
        adapter.SetBaud(own);
        adapter.SetPaced(true);
        adapter.SetBackgroundRate(-1);
        Counter counter;
        elm::SessionTimeouts timeouts;
        elm::AdapterSession session(counter, timeouts);
        elm::PortSetting port;
        port.path = adapter.Port();
        port.bauds = {own};
        std::string identity, why;
        unsigned found = 0;
        if (!session.Connect(port, true, identity, found, why) || !session.Configure(why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        const unsigned reached = session.RaiseRate(elm::LineSpeed{line == own ? 0 : line});
        session.Monitor(NETID_HSCAN);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::uint64_t before = counter.records, printedBefore = adapter.MonitorLinesPrinted();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double seconds = millisecondsSince(start) / 1000.0;
        const double received = static_cast<double>(counter.records - before) / seconds;
        const double printed = static_cast<double>(adapter.MonitorLinesPrinted() - printedBefore) / seconds;
        std::printf("  %7u baud: %7.0f lines/s received, %7.0f printed, %llu errors, %llu lost\n", reached, received,
                    printed, static_cast<unsigned long long>(counter.errors.load()),
                    static_cast<unsigned long long>(counter.lost.load()));
    }
    unsetenv("ZARVO_ELM");
    return 0;
}
