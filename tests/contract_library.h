// What the contract cases need of a device library: its entry points,
// resolved with dlopen from a path, and a peer on its bus that hands the
// device a frame or overfills its queue. One header for the GoogleTest
// suite and for the ThreadSanitizer program (no Qt, no GoogleTest); what
// differs between libraries is in each one's facts file, which the build
// links in (add_contract_tests in tests/CMakeLists.txt).
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "device/device_message.h"
#include "device/entry_points.h"
#include "device/library_limits.h"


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

    // Reads the errors waiting on the handle: their short descriptions, in
    // order ("no description of N" for a number the library cannot
    // describe, "no read of errors" when the read fails).
    std::vector<std::string> ErrorTexts(std::int32_t handle) const {
        std::vector<std::int32_t> numbers(ErrorBufferSize);
        std::int32_t count = 0;
        if (qelzarGetErrorMessages(handle, numbers.data(), &count) != 1) return {"no read of errors"};
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < count && i < ErrorBufferSize; ++i) {
            const std::int32_t number = numbers[static_cast<std::size_t>(i)];
            char shortText[100] = {}, longText[400] = {};
            std::int32_t shortLength = 100, longLength = 400, severity = 0, restart = 0;
            if (qelzarGetErrorInfo(number, shortText, longText, &shortLength, &longLength, &severity, &restart) != 1 ||
                longLength <= 0)
                texts.push_back("no description of " + std::to_string(number));
            else
                texts.emplace_back(shortText);
        }
        return texts;
    }
};

// The other end of the device's bus (a vehicle of the library's own, a
// socket on a virtual bus, a stand-in adapter; a header-form bus of a
// stand-in). Made by the library's facts file before the library's first
// find, which it prepares.
class Peer {
public:
    virtual ~Peer() = default;
    // The frame Frame(id) as the device receives it on its bus; false if it
    // could not be sent.
    virtual bool Send(std::uint32_t id) = 0;

    // Bounds the receive queue of the open device at capacity records.
    bool SetQueueCapacity(std::int32_t handle, std::int32_t capacity) const {
        return library_.Extra<std::int32_t (*)(std::int32_t, std::int32_t)>("zarlibSetQueueCapacity")(handle,
                                                                                                   capacity) == 1;
    }

protected:
    explicit Peer(const Library& library) : library_(library) {}
    const Library& library_;
};

// What the cases need to know of the library under test, from its facts
// file (one small file per library, chosen by the build).
struct Facts {
    // How many times each race of two threads on one handle runs: in the
    // suite, and under ThreadSanitizer (an open may be cheap, or a reset of
    // an adapter that takes milliseconds).
    int raceRounds;
    int sanitizerRaceRounds;
    // The network the cases send and receive on (a CAN network, or one of
    // the header form).
    std::uint8_t network = NETID_HSCAN;
};
extern const Facts LibraryFacts;

// The frame of the cases numbered id on the library's network: on CAN an
// identifier id; in the header form one header byte (id's low 7 bits above
// 0x80, as a sender's identifier on a serial vehicle bus). Two data bytes,
// id's low 16 bits.
inline DeviceMessage Frame(std::uint32_t id, std::uint8_t network = LibraryFacts.network) {
    DeviceMessage m{};
    m.Network = network;
    if (IsReceivedCanForm(network)) {
        m.ArbitrationId = id;
    } else {
        m.HeaderLength = 1;
        m.HeaderBytes[0] = static_cast<std::uint8_t>(0x80 | (id & 0x7F));
    }
    m.DataLength = 2;
    m.DataBytes[0] = static_cast<std::uint8_t>(id);
    m.DataBytes[1] = static_cast<std::uint8_t>(id >> 8);
    return m;
}
std::unique_ptr<Peer> MakePeer(const Library& library);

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
