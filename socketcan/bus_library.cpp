// The real-bus device library on the kit: one device, the CAN networks
// configured by ZARVO_BUS, or the machine's first CAN interface as HS CAN.
// It reports itself as a QuibCAN 3, whose settings record carries the
// kernel's bit timing of HS CAN (can1) and MS CAN (can2).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "device/zar_device.h"
#include "library_common/device_kit.h"
#include "library_common/export.h"
#include "socketcan/bus_config.h"
#include "socketcan/bus_device.h"
#include "socketcan/bus_errors.h"

using namespace zarbus;

namespace {

constexpr std::int32_t LibraryVersion = 14;
constexpr std::int32_t DeviceType = DeviceTypeQuibCan3;
constexpr std::uint32_t FoundMark = 0x4E414353;  // "SCAN": a record this library's find filled

class BusBackend final : public zarlib::Backend {
public:
    const char* Name() const override { return "qelzar40 (SocketCAN)"; }
    std::int32_t Version() const override { return LibraryVersion; }

    std::optional<std::int32_t> Find(std::uint32_t deviceTypes, ZarDevice* found, std::int32_t room) override {
        std::vector<Channel> channels;
        bool configError = false;
        const bool present = currentChannels(channels, configError);
        if (configError) return std::nullopt;
        const bool wanted = deviceTypes == 0xFFFF || (deviceTypes & static_cast<std::uint32_t>(DeviceType)) != 0;
        if (!present || !wanted) return 0;
        if (room > 0) {
            found[0] = {};
            found[0].typeCode = DeviceType;
            found[0].libraryData1 = FingerprintOf(channels);
            found[0].libraryData2 = FoundMark;
            found[0].serialNumber = SerialNumberOf(channels);
            found[0].libraryData3 = static_cast<std::uint32_t>(channels.size());
        }
        return 1;
    }

    std::unique_ptr<zarlib::OpenDevice> Open(const ZarDevice& device) override {
        if (device.libraryData2 != FoundMark || device.typeCode != DeviceType) return nullptr;
        std::vector<Channel> channels;
        bool configError = false;
        if (!currentChannels(channels, configError)) return nullptr;
        // The record must describe the device as it is configured now.
        if (FingerprintOf(channels) != device.libraryData1) {
            zarlib::Diagnose(*this, "the interfaces changed since the device was found");
            return nullptr;
        }
        std::string why;
        std::unique_ptr<BusDevice> opened = BusDevice::Open(channels, why);
        if (!opened) zarlib::Diagnose(*this, "cannot open the device: " + why);
        return opened;
    }

    bool DescribeError(std::int32_t number, zarlib::ErrorDescription& out) const override {
        return DescribeBusError(number, out);
    }

private:
    // The channels configured now; false when there is no device (find: none
    // found) or the configuration is wrong (find fails), said on stderr.
    bool currentChannels(std::vector<Channel>& channels, bool& configError) const {
        std::string error, absent;
        configError = !ResolveChannels(std::getenv(BusVariable), channels, error, absent);
        if (configError) {
            zarlib::Diagnose(*this, error);
            return false;
        }
        if (channels.empty()) {
            zarlib::Diagnose(*this, "no device: " + absent);
            return false;
        }
        return true;
    }
};

}  // namespace

zarlib::Library& zarlib::TheLibrary() {
    static BusBackend backend;
    static Library library(backend);
    return library;
}

// --- counts for tests and benchmarks (not among the 42) ----------------------------

// The frames lost of one kind (1 kernel, 2 queue full, 3 CAN FD skipped) on
// a network since the device opened; -1 for a handle that is not open.
ZARLIB_EXPORT std::int64_t zarbusTotalLost(std::int32_t handle, std::int32_t loss, std::int32_t network) {
    return zarlib::TheLibrary().TotalLost(handle, loss, network);
}

// The received records waiting to be read; -1 for a handle that is not open.
ZARLIB_EXPORT std::int32_t zarbusQueuedCount(std::int32_t handle) { return zarlib::TheLibrary().QueuedCount(handle); }

// Bounds the device's receive queue at capacity records (at least 1); 1,
// or 0 for a handle that is not open. For the contract tests, which
// overfill it without a flood of a quarter of a million frames.
ZARLIB_EXPORT std::int32_t zarbusSetQueueCapacity(std::int32_t handle, std::int32_t capacity) {
    return zarlib::TheLibrary().SetQueueCapacity(handle, capacity);
}
