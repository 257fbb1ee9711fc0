// The simulator's replay of a long candump log (ZARVO_SIM_REPLAY): writes a
// log of --frames frames (default 1000000) as a saturated bus carries them
// (back to back at --rate bit/s, default 500000, 8 data bytes, standard and
// 29-bit identifiers in turn), plays it on the simulated device with the
// clock moved one second before each read, as the window's AutoRead reads,
// and reports how fast the frames came against the log's own rate and the
// process's peak memory before and after.
//
//   zarvo_replay_bench [--frames N] [--rate R] [--log FILE]
//
// Exits 1 when a frame is missing, out of order or dropped; the figures are
// what it prints. The log goes to a temporary file unless --log names one
// (kept then).
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "device/device_library.h"
#include "simulator/simulator_control.h"

namespace {

struct Options {
    long frames = 1000000;
    double rate = 500000;
    std::string log;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        if (a == "--frames") o.frames = std::atol(argv[++i]);
        else if (a == "--rate") o.rate = std::atof(argv[++i]);
        else if (a == "--log") o.log = argv[++i];
        else return false;
    }
    return o.frames > 0 && o.rate >= 10000;
}

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
long statusKiB(const char* field) {
    long value = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
        std::fclose(f);
    }
    return value;
}

double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The identifier and data of frame k.
std::uint32_t identifierOf(long k) {
    return k % 2 ? 0x18DA0000u | static_cast<std::uint32_t>(k % 0xFFFF) : static_cast<std::uint32_t>(k % 0x800);
}

// Writes the log; its length in seconds of bus time.
double writeLog(const Options& o, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        std::exit(2);
    }
    // A data frame of 8 bytes: 47 + 64 bits, stuff bits not counted.
    const double gapMicroseconds = 111 / o.rate * 1e6;
    const long long start = 1735689600LL * 1000000;
    for (long k = 0; k < o.frames; ++k) {
        const long long t = start + static_cast<long long>(static_cast<double>(k) * gapMicroseconds);
        const std::uint32_t id = identifierOf(k);
        const unsigned byte = static_cast<unsigned>(k & 0xFF);
        if (k % 2)
            std::fprintf(f, "(%010lld.%06lld) can0 %08X#%02X11223344556677\n", t / 1000000, t % 1000000, id, byte);
        else
            std::fprintf(f, "(%010lld.%06lld) can0 %03X#%02X11223344556677\n", t / 1000000, t % 1000000, id, byte);
    }
    std::fclose(f);
    return static_cast<double>(o.frames - 1) * gapMicroseconds / 1e6;
}

template <class Fn>
Fn control(const char* name) {
    Fn fn = reinterpret_cast<Fn>(GetProcAddress(libraryModule, name));
    if (!fn) {
        std::fprintf(stderr, "the device library has no %s: not the simulator?\n", name);
        std::exit(2);
    }
    return fn;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: %s [--frames N] [--rate BITS_PER_SECOND] [--log FILE]\n", argv[0]);
        return 2;
    }
    std::string path = o.log;
    if (path.empty()) {
        char pattern[] = "/tmp/zarvo-replay-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) return 2;
        close(fd);
        path = pattern;
    }
    const double logSeconds = writeLog(o, path);
    const double logRate = static_cast<double>(o.frames - 1) / logSeconds;

    if (!LoadDeviceLibrary(&libraryModule)) {
        std::fprintf(stderr, "the simulated device library did not load\n");
        return 2;
    }
    control<ZarsimResetFn>("zarsimReset")();
    control<ZarsimSetTrafficFn>("zarsimSetTraffic")(0);
    control<ZarsimSetClockFn>("zarsimSetClock")(0);
    const auto advance = control<ZarsimAdvanceClockFn>("zarsimAdvanceClock");
    const auto dropped = control<ZarsimDroppedCountFn>("zarsimDroppedCount");
    setenv("ZARVO_SIM_REPLAY", path.c_str(), 1);

    const long peakBefore = statusKiB("VmHWM"), residentBefore = statusKiB("VmRSS");
    ZarDevice device{};
    std::int32_t count = 1, handle = 0;
    std::uint8_t map[NetworkMapSize] = {};
    if (!qelzarFindZarDevices(0xFFFF, &device, &count) || !qelzarOpenZarDevice(&device, &handle, map, 1, 0)) {
        std::fprintf(stderr, "no simulated device to open\n");
        return 2;
    }

    long read = 0, reads = 0, wrong = 0;
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = processorSeconds();
    for (long second = 0; read < o.frames && second <= static_cast<long>(logSeconds) + 2; ++second) {
        advance(1.0);
        std::int32_t n = 0, errors = 0;
        do {
            if (!qelzarGetMessages(handle, messageBuffer, &n, &errors)) return 1;
            ++reads;
            for (std::int32_t i = 0; i < n; ++i, ++read)
                if (messageBuffer[i].ArbitrationId != identifierOf(read) ||
                    messageBuffer[i].DataBytes[0] != static_cast<std::uint8_t>(read & 0xFF))
                    ++wrong;
        } while (n == MessageBufferSize);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = processorSeconds() - cpuStarted;
    const long lost = static_cast<long>(dropped(0));
    qelzarClosePort(handle, nullptr);
    const long peakAfter = statusKiB("VmHWM"), residentAfter = statusKiB("VmRSS");
    if (o.log.empty()) std::remove(path.c_str());

    std::printf("log: %ld frames, %.1f s of a %.0f bit/s bus at %.0f frames/s\n", o.frames, logSeconds, o.rate,
                logRate);
    std::printf("replay: %ld frames in %ld reads, %.3f s (%.3f s of processor): %.0f frames/s, %.1fx the log's rate\n",
                read, reads, wall, cpu, static_cast<double>(read) / wall, static_cast<double>(read) / wall / logRate);
    std::printf("memory: peak %ld KiB before the open, %ld KiB after (+%ld); resident %ld -> %ld KiB\n", peakBefore,
                peakAfter, peakAfter - peakBefore, residentBefore, residentAfter);
    std::printf("frames wrong or out of order: %ld, dropped: %ld\n", wrong, lost);
    return read == o.frames && wrong == 0 && lost == 0 ? 0 : 1;
}
