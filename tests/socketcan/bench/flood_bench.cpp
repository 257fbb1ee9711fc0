// The real-bus library under a flood on vcan0, inside the test VM:
//
//   tests/vm/run-in-vm -- build/bin/bus/socketcan_flood_bench [N]
//
// 1. `cangen vcan0 -g 0 -n N` while the library is read in a loop with the
//    window's 20000-record buffer, `candump` listens to the same flood with
//    its default receive buffer and with the library's 8 MB (-r), and a
//    plain reader thread of this program drains its own socket (8 MB) with
//    recvmmsg: the frames each of them received, and the processor time
//    per frame of the library's reader thread against the plain reader's.
// 2. The same flood, read once a second as the window's AutoRead does:
//    delivered + counted as lost (the counts in the error queue) must be N.
// The library is loaded the way the window loads it, from beside this
// program.
#include <dirent.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/can.h>
#include <linux/can/raw.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "device/device_library.h"
#include "socketcan/bus_device.h"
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

// The processor time a thread of this process has run, in ns (the
// scheduler's own account); -1 if the kernel does not give it.
long long threadCpuNs(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    long long ns = -1;
    in >> ns;
    return in ? ns : -1;
}

// The thread of this process of that name; 0 if there is none.
long threadNamed(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    long found = 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) found = std::atol(entry->d_name);
    }
    closedir(tasks);
    return found;
}

// The plainest reader that loses nothing the library does not: its own
// CAN_RAW socket with the same 8 MB buffer, drained in batches of 64 with
// recvmmsg after each poll; it counts the flood's frames and nothing else.
class PlainReader {
public:
    explicit PlainReader(const char* interface) {
        fd_ = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
        const int bytes = 8 * 1024 * 1024;
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) < 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        sockaddr_can address{};
        address.can_family = AF_CAN;
        address.can_ifindex = static_cast<int>(if_nametoindex(interface));
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        thread_ = std::thread([this] { run(); });
    }
    ~PlainReader() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::uint64_t Flood() const { return flood_.load(); }
    long Tid() const { return tid_.load(); }

private:
    void run() {
        tid_ = static_cast<long>(syscall(SYS_gettid));
        constexpr std::size_t batch = 64;
        std::array<can_frame, batch> frames{};
        std::array<iovec, batch> vectors{};
        std::array<mmsghdr, batch> messages{};
        while (!stop_.load()) {
            pollfd fd{fd_, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0) continue;
            for (std::size_t k = 0; k < batch; ++k) {
                vectors[k] = {&frames[k], sizeof(can_frame)};
                messages[k] = {};
                messages[k].msg_hdr.msg_iov = &vectors[k];
                messages[k].msg_hdr.msg_iovlen = 1;
            }
            const int n = recvmmsg(fd_, messages.data(), batch, MSG_DONTWAIT, nullptr);
            for (int k = 0; k < n; ++k)
                if (frames[static_cast<std::size_t>(k)].can_id == FloodId) ++flood_;
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> flood_{0};
    std::atomic<long> tid_{0};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 200000;
    setenv("ZARVO_BUS", "HSCAN=vcan0", 1);
    HMODULE module = nullptr;
    if (!LoadDeviceLibrary(&module) || !GetProcAddress(module, "zarlibTotalLost")) {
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
        const std::string dumpLarge = std::string(dir) + "/candump-r";
        const pid_t candump = spawn("candump -L vcan0 > " + dump);
        const pid_t candumpLarge = spawn("candump -r 8388608 -L vcan0 > " + dumpLarge);
        PlainReader plain("vcan0");
        // All listen once a primer frame reached them.
        Read read;
        int delivered = 0;
        for (int i = 0; i < 200 && (read.primer == 0 || std::ifstream(dump).peek() == EOF ||
                                    std::ifstream(dumpLarge).peek() == EOF || plain.Tid() == 0);
             ++i) {
            if (std::system("cansend vcan0 7FF#00") != 0) {
                std::fprintf(stderr, "cansend failed: can-utils is needed\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            readOnce(handle, read, delivered);
        }
        const long reader = threadNamed(zarbus::ReaderThreadName);
        const long long readerBefore = threadCpuNs(reader), plainBefore = threadCpuNs(plain.Tid());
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
        const long long readerCpu = threadCpuNs(reader) - readerBefore;
        const long long plainCpu = threadCpuNs(plain.Tid()) - plainBefore;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        finish(candump);
        finish(candumpLarge);
        const std::uint64_t dumped = floodLines(dump), dumpedLarge = floodLines(dumpLarge);
        std::printf("loop:    cangen sent %ld frames in %.2f s (%.0f frames/s)\n", n, floodSeconds, static_cast<double>(n) / floodSeconds);
        std::printf("loop:    library delivered %llu, counted lost %llu; plain reader %llu; candump received %llu, "
                    "candump -r 8388608 %llu\n",
                    static_cast<unsigned long long>(read.flood), static_cast<unsigned long long>(read.lost),
                    static_cast<unsigned long long>(plain.Flood()), static_cast<unsigned long long>(dumped),
                    static_cast<unsigned long long>(dumpedLarge));
        std::printf("loop:    ratio library / candump = %.3f, library / candump -r = %.3f\n",
                    dumped ? static_cast<double>(read.flood) / static_cast<double>(dumped) : 0.0,
                    dumpedLarge ? static_cast<double>(read.flood) / static_cast<double>(dumpedLarge) : 0.0);
        if (reader && readerCpu >= 0 && plainCpu > 0 && read.flood && plain.Flood()) {
            const double libraryPerFrame = static_cast<double>(readerCpu) / static_cast<double>(read.flood);
            const double plainPerFrame = static_cast<double>(plainCpu) / static_cast<double>(plain.Flood());
            std::printf("cpu:     library reader %.0f ns/frame, plain recvmmsg reader %.0f ns/frame: ratio %.2f\n",
                        libraryPerFrame, plainPerFrame, libraryPerFrame / plainPerFrame);
        } else {
            std::printf("cpu:     the reader threads' processor time could not be read\n");
        }
        qelzarClosePort(handle, nullptr);
        qelzarFreeObject(handle);
        std::remove(dump.c_str());
        std::remove(dumpLarge.c_str());
        rmdir(dir);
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
