// The flooded bus in real time: the window's own AutoRead timer reads once a
// second against the simulated device on the host's clock, for as long as
// asked, with nothing stopped and nothing drained at the end. Once a second
// it samples the device (frames received, dropped, waiting in its queue) and
// the list (the newest line's time stamp against the device's time), prints
// one row every --every seconds, and ends with a summary: the rate the bus
// delivers, the rate the display takes, the backlog and how far the display
// lags behind the bus, and when the device's queue first overflowed.
//
//   zarvo_realtime_flood [--seconds S] [--flood D] [--every N] [--peers]
//
// S defaults to 300, D (the data bytes of each frame, 0 to 8) to 0, N to 10.
// With --peers the reads are taken in turn, one a second, by the window's
// AutoRead handler and by each peer list of bench/receive_lists.h (Qt's
// uniform QListWidget and QStringListModel view, the flat-arena model in
// Qt's list view with the program's formatter and with std::to_chars, in its
// table view and in its tree view), and it reports the processor time of the
// whole process, every thread of it (Qt's paint threads too), that each
// list's second took: its read (the simulated device makes its traffic there
// too), its lines, and the event loop's layout and paint until the next read.
// Exits 0 when the run completed; the figures are what it reports.
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "bench/bench_support.h"
#include "bench/receive_lists.h"
#include "device/device_library.h"
#include "platform/vcl/application.h"
#include "simulator/simulator_control.h"

namespace {

struct Options {
    int seconds = 300;
    int flood = 0;
    int every = 10;
    bool peers = false;
};

struct Sample {
    double wall = 0;         // seconds since AutoRead was switched on
    double deviceTime = 0;   // the device's own clock
    std::int64_t received = 0;
    std::int64_t dropped = 0;
    std::int32_t queued = 0;
    std::int32_t shown = 0;  // message number of the newest line
    double newestStamp = -1; // its time stamp, -1 before the first read
};

// "<number> <stamp> ...": the stamp of a receive line.
double lineStamp(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return -1;
    double stamp = -1;
    const char* first = line.data() + space + 1;
    std::from_chars(first, line.data() + line.size(), stamp);
    return stamp;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](int& out, int low, int high) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || v < low || v > high) return false;
            out = static_cast<int>(v);
            return true;
        };
        if (arg == "--peers") {
            options.peers = true;
            continue;
        }
        const bool ok = (arg == "--seconds" && value(options.seconds, 1, 86400)) ||
                        (arg == "--flood" && value(options.flood, 0, 8)) ||
                        (arg == "--every" && value(options.every, 1, 3600));
        if (!ok) {
            std::fprintf(stderr, "usage: %s [--seconds S] [--flood 0..8] [--every N] [--peers]\n", argv[0]);
            return false;
        }
    }
    return true;
}

// Processor time of the whole process, every thread of it (those that have
// ended too), in milliseconds.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The reads taken in turn by the window and its peers, one a second: the
// process's processor time of each list's second.
void runPeers(TfrmZarvoTGD* form, const Options& options) {
    using namespace receive_lists;
    std::vector<ListKind> turn = {Window};
    turn.insert(turn.end(), std::begin(peers), std::end(peers));
    std::vector<std::unique_ptr<ReceiveList>> lists;
    for (ListKind kind : turn) lists.push_back(makeList(kind, form));
    std::vector<std::vector<double>> cpu(turn.size());
    std::printf("flooded HS CAN, frames of %d data bytes, one read a second taken in turn by %zu lists, %d s in "
                "real time\n",
                options.flood, turn.size(), options.seconds);
    QTimer reader;
    reader.setTimerType(Qt::CoarseTimer);
    int tick = 0;
    std::size_t previous = 0;
    double previousStart = 0;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        const double now = processCpuMs();
        // The first read of each list fills it: its second is not counted.
        if (tick > static_cast<int>(turn.size())) cpu[previous].push_back(now - previousStart);
        if (tick >= options.seconds) {
            QApplication::quit();
            return;
        }
        previous = static_cast<std::size_t>(tick) % turn.size();
        previousStart = now;
        lists[previous]->Tick();
        ++tick;
    });
    reader.start(1000);
    QApplication::exec();

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double windowMs = median(cpu[0]);
    std::printf("\n%-16s %6s %10s %10s %10s %10s %14s\n", "list", "reads", "cpu_ms", "min_ms", "max_ms", "cpu_share",
                "x_the_window");
    for (std::size_t k = 0; k < turn.size(); ++k) {
        const double ms = median(cpu[k]);
        const auto [low, high] = std::minmax_element(cpu[k].begin(), cpu[k].end());
        std::printf("%-16s %6zu %10.2f %10.2f %10.2f %9.2f%% %14.2f\n", listNames[turn[k]].counter, cpu[k].size(), ms,
                    cpu[k].empty() ? 0.0 : *low, cpu[k].empty() ? 0.0 : *high, ms / 10.0,
                    windowMs > 0 ? ms / windowMs : 0.0);
    }
    std::printf("(cpu: the processor time of every thread of the process from a list's read to the next read, "
                "median over its reads; share: of the second between two reads)\n");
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

    auto useRealClock = ResolveLibraryFunction<ZarsimUseRealClockFn>("zarsimUseRealClock");
    auto setFlood = ResolveLibraryFunction<ZarsimSetFloodFn>("zarsimSetFlood");
    auto deviceTime = ResolveLibraryFunction<ZarsimDeviceTimeFn>("zarsimDeviceTime");
    auto received = ResolveLibraryFunction<ZarsimReceivedCountFn>("zarsimReceivedCount");
    auto dropped = ResolveLibraryFunction<ZarsimDroppedCountFn>("zarsimDroppedCount");
    auto queued = ResolveLibraryFunction<ZarsimQueuedCountFn>("zarsimQueuedCount");
    if (!libraryModule || !useRealClock || !setFlood || !deviceTime || !received || !dropped || !queued) {
        std::fprintf(stderr, "the simulated device library did not load\n");
        return 1;
    }
    useRealClock();
    form->cmdOpenClick(form->cmdOpen);
    if (!form->cmdClose->Enabled()) {
        std::fprintf(stderr, "the simulated device did not open\n");
        return 1;
    }
    setFlood(0, options.flood);
    if (options.peers) {
        runPeers(form, options);
        Application->DestroyForms();
        Application->SetMessageBoxPresenter(previous);
        return 0;
    }
    const std::int64_t receivedBefore = received(0);
    const std::int64_t droppedBefore = dropped(0);
    TStrings& lines = form->lstMessages->Items();

    std::vector<Sample> samples;
    QElapsedTimer wall;
    auto sample = [&] {
        Sample s;
        s.wall = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        s.queued = queued(0);  // catches the traffic up to now first
        s.deviceTime = deviceTime(0);
        s.received = received(0) - receivedBefore;
        s.dropped = dropped(0) - droppedBefore;
        s.shown = FormState::messageCount(*form);
        if (lines.Count() > 0) s.newestStamp = lineStamp(lines.Strings(0));
        samples.push_back(s);
        return s;
    };

    std::printf("flooded HS CAN, frames of %d data bytes, read by AutoRead once a second, %d s in real time\n",
                options.flood, options.seconds);
    std::printf("%7s %10s %11s %11s %10s %10s %8s\n", "wall_s", "device_s", "received", "shown", "backlog", "dropped",
                "lag_s");
    auto print = [](const Sample& s) {
        std::printf("%7.1f %10.1f %11lld %11d %10d %10lld %8.1f\n", s.wall, s.deviceTime,
                    static_cast<long long>(s.received), s.shown, s.queued, static_cast<long long>(s.dropped),
                    s.newestStamp < 0 ? 0.0 : s.deviceTime - s.newestStamp);
        std::fflush(stdout);
    };

    // AutoRead as the user switches it on; the samples fall half-way between
    // two reads.
    wall.start();
    form->chkAutoRead->SetChecked(true);
    QTimer sampler;
    int second = 0;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const Sample s = sample();
        ++second;
        if (second % options.every == 0) print(s);
        if (second >= options.seconds) QApplication::quit();
    });
    QTimer::singleShot(500, [&] { sampler.start(1000); });
    QApplication::exec();
    form->chkAutoRead->SetChecked(false);

    // The summary. The rates are taken over the run; the backlog grows by
    // their difference until the device's queue is full.
    const Sample& last = samples.back();
    const double busRate = static_cast<double>(last.received + last.dropped) / last.deviceTime;
    const Sample* firstDrop = nullptr;
    for (const Sample& s : samples)
        if (s.dropped > 0) {
            firstDrop = &s;
            break;
        }
    // Growth of the backlog while nothing is dropped, from the second
    // sample on (the first read takes the queue's first 20000).
    double growth = 0;
    {
        const Sample& a = samples[std::min<std::size_t>(1, samples.size() - 1)];
        const Sample& b = firstDrop && firstDrop != &samples.front() ? *(firstDrop - 1) : last;
        if (b.deviceTime > a.deviceTime) growth = (b.queued - a.queued) / (b.deviceTime - a.deviceTime);
    }
    const double shownRate = static_cast<double>(last.shown) / last.wall;
    malloc_trim(0);
    std::printf("\nrun: %.1f s of real time, %.1f s of device time\n", last.wall, last.deviceTime);
    std::printf("bus: %.0f frames/s arrive at the device (%lld in all)\n", busRate,
                static_cast<long long>(last.received + last.dropped));
    std::printf("display: %d lines shown, %.0f lines/s (at most one read of %d a second)\n", last.shown, shownRate,
                MessageBufferSize);
    std::printf("backlog: grows by %.0f records/s; %d records wait at the end\n", growth, last.queued);
    std::printf("lag: the newest line shown is %.1f s behind the bus at the end\n",
                last.newestStamp < 0 ? 0.0 : last.deviceTime - last.newestStamp);
    if (firstDrop) {
        const double span = last.deviceTime - firstDrop->deviceTime;
        std::printf("drops: the device's queue first overflowed after %.0f s of device time; %lld frames dropped",
                    firstDrop->deviceTime, static_cast<long long>(last.dropped));
        if (span > 0)
            std::printf(", %.0f frames/s from then on", static_cast<double>(last.dropped - firstDrop->dropped) / span);
        std::printf("\n");
    }
    else
        std::printf("drops: none within the run\n");
    std::printf("memory: %.1f MiB resident at the end\n", ResidentMiB());

    Application->DestroyForms();
    Application->SetMessageBoxPresenter(previous);
    return 0;
}
