// What the contract cases need of a device library: its entry points,
// resolved with dlopen from a path, and a peer on its bus that hands the
// device a frame or overfills its queue. One header for the GoogleTest
// suite and for the ThreadSanitizer program (no Qt, no GoogleTest), built
// against the simulated library, against the SocketCAN library with
// CONTRACT_SOCKETCAN (on the VM's vcan0), or against the ELM327 library
// with CONTRACT_ELM327 (the stand-in adapter on a pseudo-terminal).
#pragma once

#include <dlfcn.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <linux/can.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "device/entry_points.h"
#include "device/library_limits.h"

#ifdef CONTRACT_ELM327
#include <memory>

#include "tests/elm327/stand_in_adapter.h"
#endif

namespace contract {

struct Library {
#define CONTRACT_SLOT(name, Prototype) Prototype name = nullptr;
#define CONTRACT_UNCALLED_SLOT(name) std::int32_t (*name)() = nullptr;
    ZARVO_ENTRY_POINTS(CONTRACT_SLOT, CONTRACT_UNCALLED_SLOT)
#undef CONTRACT_SLOT
#undef CONTRACT_UNCALLED_SLOT
    void* module = nullptr;
    std::string error;

    // Loads the library at path; false, with the reason in error, when it
    // does not load or lacks an entry point.
    bool Load(const std::string& path) {
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = dlerror();
            return false;
        }
#define CONTRACT_RESOLVE(name, ...) \
    name = reinterpret_cast<decltype(name)>(dlsym(module, #name)); \
    if (!name) error += " " #name;
#define CONTRACT_RESOLVE_UNCALLED(name) CONTRACT_RESOLVE(name)
        ZARVO_ENTRY_POINTS(CONTRACT_RESOLVE, CONTRACT_RESOLVE_UNCALLED)
#undef CONTRACT_RESOLVE
#undef CONTRACT_RESOLVE_UNCALLED
        if (!error.empty()) error = "lacks" + error;
        return error.empty();
    }
    template <class Fn>
    Fn Extra(const char* name) const {
        return reinterpret_cast<Fn>(dlsym(module, name));
    }

    // Finds and opens the first device; 0 if there is none.
    std::int32_t OpenFirst() const {
        ZarDevice device{};
        std::int32_t count = 1;
        if (!qelzarFindZarDevices(0xFFFF, &device, &count) || count < 1) return 0;
        std::uint8_t networks[NetworkMapSize] = {};
        std::int32_t handle = 0;
        if (!qelzarOpenZarDevice(&device, &handle, networks, 1, 0)) return 0;
        return handle;
    }
};

inline DeviceMessage Frame(std::uint32_t id, std::uint8_t network = NETID_HSCAN) {
    DeviceMessage m{};
    m.Network = network;
    m.ArbitrationId = id;
    m.DataLength = 2;
    m.DataBytes[0] = static_cast<std::uint8_t>(id);
    m.DataBytes[1] = static_cast<std::uint8_t>(id >> 8);
    return m;
}

// The other end of the device's HS CAN.
class Peer {
public:
    // Prepares the library before its first find (the simulator: a quiet
    // vehicle; SocketCAN: vcan0 as HS CAN unless ZARVO_BUS says otherwise).
    explicit Peer(const Library& library) : library_(library) {
#ifdef CONTRACT_SOCKETCAN
        if (!std::getenv("ZARVO_BUS")) setenv("ZARVO_BUS", "vcan0", 1);
        const char* bus = std::getenv("ZARVO_BUS");
        std::string interface = bus;
        interface = interface.substr(interface.find('=') == std::string::npos ? 0 : interface.find('=') + 1);
        interface = interface.substr(0, interface.find(','));
        fd_ = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
        sockaddr_can address{};
        address.can_family = AF_CAN;
        address.can_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
        if (fd_ < 0 || address.can_ifindex == 0 ||
            bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            std::fprintf(stderr, "contract peer: no CAN socket on %s\n", interface.c_str());
#elif defined(CONTRACT_ELM327)
        // An adapter on HS CAN with no traffic of its own, monitored from
        // the open.
        adapter_->SetBackgroundRate(0);
        setenv("ZARVO_ELM", adapter_->Port().c_str(), 1);
        setenv("ZARVO_ELM_MONITOR", "HSCAN", 1);
#else
        library.Extra<void (*)()>("zarsimReset")();
        library.Extra<void (*)(std::int32_t)>("zarsimSetTraffic")(0);
#endif
    }
    ~Peer() {
#ifdef CONTRACT_SOCKETCAN
        if (fd_ >= 0) close(fd_);
#elif defined(CONTRACT_ELM327)
        unsetenv("ZARVO_ELM_MONITOR");
#endif
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // A frame the device receives on HS CAN; false if it could not be sent.
    bool Send(std::uint32_t id) {
#ifdef CONTRACT_SOCKETCAN
        can_frame frame{};
        frame.can_id = id & CAN_SFF_MASK;
        frame.len = 2;
        frame.data[0] = static_cast<std::uint8_t>(id);
        frame.data[1] = static_cast<std::uint8_t>(id >> 8);
        // vcan hands the frame on at once; a full socket buffer is waited out.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (write(fd_, &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame)) return true;
            usleep(1000);
        }
        return false;
#elif defined(CONTRACT_ELM327)
        // On the bus whether the adapter monitors yet or not; it prints the
        // frame once it does.
        adapter_->WaitForMonitoring(2000);
        adapter_->PutCanFrame(id & 0x7FF, {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)});
        return true;
#else
        const DeviceMessage record = Frame(id);
        const double now = library_.Extra<double (*)(std::int32_t)>("zarsimDeviceTime")(0);
        return library_.Extra<std::int32_t (*)(std::int32_t, const DeviceMessage*, double)>("zarsimQueueMessage")(
                   0, &record, now) == 1;
#endif
    }

    // Bounds the receive queue of the open device at capacity records.
    bool SetQueueCapacity(std::int32_t handle, std::int32_t capacity) {
        return library_.Extra<std::int32_t (*)(std::int32_t, std::int32_t)>("zarlibSetQueueCapacity")(handle,
                                                                                                   capacity) == 1;
    }

private:
    const Library& library_;
#ifdef CONTRACT_SOCKETCAN
    int fd_ = -1;
#elif defined(CONTRACT_ELM327)
    std::unique_ptr<StandInAdapter> adapter_ = std::make_unique<StandInAdapter>();
#endif
};

// Resident memory of this process in KiB. Under AddressSanitizer, whose
// quarantine keeps freed memory resident on purpose, the heap that is still
// allocated instead.
inline long ResidentKiB() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kib;
}

}  // namespace contract
