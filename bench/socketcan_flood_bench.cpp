// The real-bus library under a flood on vcan0, inside the test VM:
//
//   tests/vm/run.sh -- build/bin/bus/socketcan_flood_bench [N]
//
// 1. `cangen vcan0 -g 0 -n N` while the library is read in a loop with the
//    window's 20000-record buffer and `candump` listens to the same flood:
//    the frames each of them received, and their ratio.
// 2. The same flood, read once a second as the window's AutoRead does:
//    delivered + counted as lost (the counts in the error queue) must be N.
// The library is loaded the way the window loads it, from beside this
// program.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "device/device_library.h"
#include "socketcan/bus_errors.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t FloodId = 0x100;
constexpr std::uint32_t PrimerId = 0x7FF;

pid_t spawn(const std::string& command) {
    const std::string line = "exec " + command;
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}
bool running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
void finish(pid_t pid) {
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
}

std::int32_t openDevice() {
    ZarDevice device{};
    std::int32_t count = 1;
    if (!qelzarFindZarDevices(0xFFFF, &device, &count) || count < 1) return 0;
    std::uint8_t map[NetworkMapSize];
    for (int i = 0; i < NetworkMapSize; ++i) map[i] = static_cast<std::uint8_t>(i);
    std::int32_t handle = 0;
    return qelzarOpenZarDevice(&device, &handle, map, 1, 0) ? handle : 0;
}

struct Read {
    std::uint64_t flood = 0;   // records of the flood's identifier
    std::uint64_t primer = 0;  // records of the primer's
    std::uint64_t lost = 0;    // frames the error queue counts as lost
    std::uint64_t lostInKernel = 0;
};

// One read of the messages and one of the error queue.
void readOnce(std::int32_t handle, Read& read, int& delivered) {
    std::int32_t count = 0, errors = 0;
    delivered = 0;
    if (!qelzarGetMessages(handle, messageBuffer, &count, &errors)) return;
    delivered = count;
    for (int i = 0; i < count; ++i) {
        if (messageBuffer[i].ArbitrationId == FloodId) ++read.flood;
        else if (messageBuffer[i].ArbitrationId == PrimerId) ++read.primer;
    }
    std::int32_t numbers[ErrorBufferSize];
    std::int32_t n = 0;
    if (!qelzarGetErrorMessages(handle, numbers, &n)) return;
    for (int i = 0; i < n; ++i) {
        zarbus::Loss loss;
        std::uint8_t network;
        std::uint32_t lost;
        if (zarbus::DecodeLoss(numbers[i], loss, network, lost) &&
            (loss == zarbus::Loss::DroppedByKernel || loss == zarbus::Loss::QueueFull)) {
            read.lost += lost;
            if (loss == zarbus::Loss::DroppedByKernel) read.lostInKernel += lost;
        }
    }
}

std::uint64_t floodLines(const std::string& path) {
    std::ifstream in(path);
    std::uint64_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(" 100#") != std::string::npos) ++n;
    return n;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 200000;
    setenv("ZARVO_BUS", "HSCAN=vcan0", 1);
    HMODULE module = nullptr;
    if (!LoadDeviceLibrary(&module) || !GetProcAddress(module, "zarbusTotalLost")) {
        std::fprintf(stderr, "the real-bus library does not load from beside this program\n");
        return 1;
    }
    const std::string flood = "cangen vcan0 -g 0 -I 100 -L 8 -D i -n " + std::to_string(n);
    std::printf("flood: %s\n", flood.c_str());

    // --- 1. the library read in a loop, and candump --------------------------------
    {
        const std::int32_t handle = openDevice();
        if (!handle) {
            std::fprintf(stderr, "no device on vcan0\n");
            return 1;
        }
        char dir[] = "/tmp/zarvo_flood.XXXXXX";
        if (!mkdtemp(dir)) return 1;
        const std::string dump = std::string(dir) + "/candump";
        const pid_t candump = spawn("candump -L vcan0 > " + dump);
        // Both listen once a primer frame reached them.
        Read read;
        int delivered = 0;
        for (int i = 0; i < 200 && (read.primer == 0 || std::ifstream(dump).peek() == EOF); ++i) {
            std::system("cansend vcan0 7FF#00");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            readOnce(handle, read, delivered);
        }
        const auto start = Clock::now();
        const pid_t generator = spawn(flood);
        double floodSeconds = 0;
        auto quietSince = Clock::now();
        while (true) {
            readOnce(handle, read, delivered);
            if (delivered > 0) quietSince = Clock::now();
            if (floodSeconds == 0 && !running(generator)) floodSeconds = seconds(start);
            if (floodSeconds > 0 && seconds(quietSince) > 1.0) break;
            if (delivered == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        finish(candump);
        const std::uint64_t dumped = floodLines(dump);
        std::printf("loop:    cangen sent %ld frames in %.2f s (%.0f frames/s)\n", n, floodSeconds, static_cast<double>(n) / floodSeconds);
        std::printf("loop:    library delivered %llu, counted lost %llu; candump received %llu\n",
                    static_cast<unsigned long long>(read.flood), static_cast<unsigned long long>(read.lost),
                    static_cast<unsigned long long>(dumped));
        std::printf("loop:    ratio library / candump = %.3f\n", dumped ? static_cast<double>(read.flood) / static_cast<double>(dumped) : 0.0);
        qelzarClosePort(handle, nullptr);
        qelzarFreeObject(handle);
        std::system((std::string("rm -rf ") + dir).c_str());
        if (read.flood < dumped) {
            std::printf("FAIL: the library delivered fewer frames than candump\n");
            return 1;
        }
    }

    // --- 2. read once a second, as AutoRead does ----------------------------------
    {
        const std::int32_t handle = openDevice();
        if (!handle) return 1;
        Read read;
        int delivered = 0, reads = 0, largest = 0;
        const auto start = Clock::now();
        const pid_t generator = spawn(flood);
        bool ended = false;
        while (true) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const bool endedBefore = ended;
            ended = ended || !running(generator);
            readOnce(handle, read, delivered);
            ++reads;
            largest = std::max(largest, delivered);
            // A read after the flood ended that found nothing more: done.
            if (endedBefore && delivered == 0) break;
        }
        const std::uint64_t total = read.flood + read.lost;
        std::printf("1/s:     %d reads over %.1f s, at most %d records in one read\n", reads, seconds(start), largest);
        std::printf("1/s:     delivered %llu + counted lost %llu (%llu in the kernel, %llu queue full) = %llu of %ld\n",
                    static_cast<unsigned long long>(read.flood), static_cast<unsigned long long>(read.lost),
                    static_cast<unsigned long long>(read.lostInKernel),
                    static_cast<unsigned long long>(read.lost - read.lostInKernel),
                    static_cast<unsigned long long>(total), n);
        qelzarClosePort(handle, nullptr);
        qelzarFreeObject(handle);
        if (total != static_cast<std::uint64_t>(n)) {
            std::printf("FAIL: delivered + lost is not N\n");
            return 1;
        }
    }
    UnloadDeviceLibrary(&module);
    std::printf("ok\n");
    return 0;
}
