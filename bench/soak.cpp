// The soak: AutoRead against a flooded HS CAN bus for an hour of device time,
// through the real window. The timer's handler is driven directly, one tick
// per device second, so an hour takes far less than an hour; a wall-clock
// bound stops it early. Each tick checks that the receive list holds the
// records of that read numbered without a gap from the previous tick, and
// that the load generator's frames arrive in sequence; resident memory is
// sampled once the list is full. Prints its figures and exits non-zero when
// a check fails or the memory grows.
//
//   zarvo_soak [--ticks N] [--max-seconds S] [--flood D]... [--first-number M]
//
// --first-number sets the window's message count before the first read, so
// that a short run crosses its wrap from 2147483647 to -2147483648.
// Without --flood it runs the two extremes one after the other: frames with
// no data bytes (more frames a second than one read can take: the list is
// full every tick) and frames with eight.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "bench/bench_support.h"
#include "bench/soak_numbering.h"
#include "device/device_library.h"
#include "platform/vcl/application.h"
#include "simulator/simulator_control.h"

namespace {

struct Options {
    int ticks = 3600;
    double maxSeconds = 900;
    std::vector<int> floods;
    bool setFirstNumber = false;
    std::int32_t firstNumber = 0;
};

struct Figures {
    int ticks = 0;
    bool bounded = false;
    std::int64_t shown = 0;
    std::int64_t produced = 0;
    std::int64_t dropped = 0;
    int fullTicks = 0;
    int numberGaps = 0;
    int sequenceGaps = 0;
    int sequenceGapsBeforeFirstDrop = 0;
    double rssFull = -1;    // when the list was first full (or after the first tick)
    double rssSettled = -1; // once the device's own queue has reached its bound
    double rssMax = 0;
    double rssEnd = 0;
    double wallSeconds = 0;
};

// Frame k of the load generator carries the low 32 bits of k in its first
// four data bytes (byte i holds its byte of k plus i) and k mod 256 in the
// low byte of its identifier.
bool isFloodFrame(const DeviceMessage& m) {
    return m.Network == NETID_HSCAN && m.ArbitrationId >= 0x100 && m.ArbitrationId <= 0x1FF;
}
std::uint32_t floodSequence(const DeviceMessage& m, int dataLength) {
    if (dataLength < 4) return m.ArbitrationId & 0xFF;
    std::uint32_t k = 0;
    for (int i = 0; i < 4; ++i) k |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(m.DataBytes[i] - i)) << (8 * i);
    return k;
}

Figures soak(TfrmZarvoTGD* form, int dataLength, const Options& options) {
    auto setClock = ResolveLibraryFunction<ZarsimSetClockFn>("zarsimSetClock");
    auto advance = ResolveLibraryFunction<ZarsimAdvanceClockFn>("zarsimAdvanceClock");
    auto setFlood = ResolveLibraryFunction<ZarsimSetFloodFn>("zarsimSetFlood");
    auto received = ResolveLibraryFunction<ZarsimReceivedCountFn>("zarsimReceivedCount");
    auto dropped = ResolveLibraryFunction<ZarsimDroppedCountFn>("zarsimDroppedCount");
    auto queued = ResolveLibraryFunction<ZarsimQueuedCountFn>("zarsimQueuedCount");
    Figures f;
    if (!setClock || !advance || !setFlood || !received || !dropped || !queued) {
        std::fprintf(stderr, "the device library has no control interface\n");
        f.numberGaps = 1;
        return f;
    }

    // A fresh device: flood on, the clock in the soak's hands.
    form->cmdCloseClick(form->cmdClose);
    form->lstMessages->Items().Clear();
    QApplication::processEvents();
    setClock(0.0);
    form->cmdOpenClick(form->cmdOpen);
    setFlood(0, dataLength);
    const std::int64_t receivedBefore = received(0);
    const std::int64_t droppedBefore = dropped(0);

    const std::uint32_t sequenceMask = dataLength < 4 ? 0xFF : 0xFFFFFFFF;
    bool haveSequence = false;
    std::uint32_t nextSequence = 0;
    const auto start = std::chrono::steady_clock::now();
    TTimer* timer = form->tmrReadZarvo;
    // The flood with no data bytes outruns one read a second, so the device's
    // receive queue (in the library, in this process) grows until it reaches
    // its bound after about 200 s; memory is compared from ten minutes on.
    const int settleTick = std::min(599, options.ticks / 2);
    TStrings& lines = form->lstMessages->Items();

    for (int tick = 0; tick < options.ticks; ++tick) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > options.maxSeconds) {
            f.bounded = true;
            break;
        }
        advance(1.0);
        const std::int32_t before = FormState::messageCount(*form);
        DispatchEvent(timer->OnTimer, timer);
        QApplication::processEvents();
        form->lstMessages->Widget()->repaint();
        const std::int32_t after = FormState::messageCount(*form);
        const int count = lines.Count();
        ++f.ticks;

        // The list: this read's records, newest on top, numbered on from the
        // last tick (across the count's wrap too).
        f.numberGaps += NumberingGaps(lines, before, after);
        // The frames: in the generator's order, none missing.
        const bool droppedYet = dropped(0) > droppedBefore;
        for (int i = 0; i < count && i < MessageBufferSize; ++i) {
            const DeviceMessage& m = messageBuffer[i];
            if (!isFloodFrame(m)) continue;
            const std::uint32_t k = floodSequence(m, dataLength);
            if (haveSequence && k != nextSequence) {
                ++f.sequenceGaps;
                if (!droppedYet) ++f.sequenceGapsBeforeFirstDrop;
            }
            haveSequence = true;
            nextSequence = (k + 1) & sequenceMask;
        }

        if (count >= MessageBufferSize) ++f.fullTicks;
        if ((f.rssFull < 0 && count >= MessageBufferSize) || (tick == 0 && dataLength > 0)) {
            malloc_trim(0);
            f.rssFull = ResidentMiB();
        }
        if (tick == settleTick) {
            malloc_trim(0);
            f.rssSettled = ResidentMiB();
        }
        if (tick > settleTick && tick % 60 == 59) {
            const double rss = ResidentMiB();
            if (rss > f.rssMax) f.rssMax = rss;
        }
    }
    malloc_trim(0);
    f.rssEnd = ResidentMiB();
    if (f.rssEnd > f.rssMax) f.rssMax = f.rssEnd;
    f.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.produced = received(0) - receivedBefore;
    f.dropped = dropped(0) - droppedBefore;
    f.shown = FormState::messageCount(*form);
    setFlood(0, -1);
    queued(0);
    return f;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](double& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            out = std::strtod(argv[++i], &end);
            return end && *end == '\0';
        };
        double v = 0;
        if (arg == "--ticks" && value(v) && v >= 1) {
            options.ticks = static_cast<int>(v);
        } else if (arg == "--max-seconds" && value(v) && v > 0) {
            options.maxSeconds = v;
        } else if (arg == "--flood" && value(v) && v >= 0 && v <= 8) {
            options.floods.push_back(static_cast<int>(v));
        } else if (arg == "--first-number" && value(v) && v >= -2147483648.0 && v <= 2147483647.0 &&
                   v == static_cast<double>(static_cast<std::int32_t>(v))) {
            options.setFirstNumber = true;
            options.firstNumber = static_cast<std::int32_t>(v);
        } else {
            std::fprintf(stderr, "usage: %s [--ticks N] [--max-seconds S] [--flood 0..8]... [--first-number M]\n", argv[0]);
            return false;
        }
    }
    if (options.floods.empty()) options.floods = {0, 8};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication application(argc, argv);
    BoxRecorder silent;
    MessageBoxPresenter* previous = StartWindowSilently(silent);
    TfrmZarvoTGD* form = frmZarvoTGD;
    if (!libraryModule) {
        std::fprintf(stderr, "the device library did not load\n");
        return 1;
    }

    if (options.setFirstNumber) FormState::setMessageCount(*form, options.firstNumber);
    bool ok = true;
    std::printf("%-6s %6s %11s %11s %11s %9s %6s %6s %9s %9s %9s %9s %8s\n", "flood", "ticks", "produced",
                "shown", "dropped", "fullticks", "nogap", "seqgap", "rss@full", "rss@10m", "rss_max", "rss_end",
                "wall_s");
    for (int flood : options.floods) {
        const std::int32_t firstNumber = FormState::messageCount(*form);
        Figures f = soak(form, flood, options);
        // The count wraps at the 32-bit limit: the numbers taken are its
        // difference modulo 2^32.
        const std::int64_t shown = static_cast<std::uint32_t>(f.shown) - static_cast<std::uint32_t>(firstNumber);
        // Flat: once settled, the resident set grows by no more than noise.
        const double growth = f.rssSettled < 0 ? 0 : f.rssMax - f.rssSettled;
        const bool flat = growth <= 2.0;
        const bool numbered = f.numberGaps == 0;
        // Frames go missing only where the device's queue overflowed, and
        // then it counted them.
        const bool sequenced = f.sequenceGapsBeforeFirstDrop == 0 && (f.dropped > 0 || f.sequenceGaps == 0);
        std::printf("%-6d %6d %11lld %11lld %11lld %9d %6s %6d %9.1f %9.1f %9.1f %9.1f %8.1f%s\n", flood, f.ticks,
                    static_cast<long long>(f.produced), static_cast<long long>(shown),
                    static_cast<long long>(f.dropped), f.fullTicks, numbered ? "yes" : "NO", f.sequenceGaps,
                    f.rssFull, f.rssSettled, f.rssMax, f.rssEnd, f.wallSeconds,
                    f.bounded ? "  (stopped at the time bound)" : "");
        if (!flat) std::printf("  resident memory grew by %.1f MiB after settling\n", growth);
        if (!numbered) std::printf("  message numbers had %d gaps\n", f.numberGaps);
        if (!sequenced) std::printf("  frames went missing without being counted as dropped\n");
        ok = ok && flat && numbered && sequenced;
    }
    Application->DestroyForms();
    Application->SetMessageBoxPresenter(previous);
    std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
    return ok ? 0 : 1;
}
