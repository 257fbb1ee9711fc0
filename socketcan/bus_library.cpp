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
#include "library_common/device_find.h"
#include "socketcan/bus_config.h"
#include "socketcan/bus_device.h"
#include "socketcan/bus_errors.h"

using namespace zarbus;

namespace {

constexpr std::int32_t LibraryVersion = 14;
constexpr std::int32_t DeviceType = DeviceTypeQuibCan3;
constexpr std::uint32_t FoundMark = 0x4E414353;  // "SCAN": a record this library's find filled

class BusBackend final : public zarlib::SingleDeviceBackend {
public:
    BusBackend() : SingleDeviceBackend("qelzar40 (SocketCAN)", LibraryVersion, DeviceType, FoundMark) {}

    bool DescribeError(std::int32_t number, zarlib::ErrorDescription& out) const override {
        return DescribeBusError(number, out);
    }

private:
    std::optional<Probed> Probe() override {
        std::vector<Channel> channels;
        bool configError = false;
        const bool present = currentChannels(channels, configError);
        if (configError) return std::nullopt;
        Probed probed;
        if (!present) return probed;
        probed.present = true;
        probed.fingerprint = FingerprintOf(channels);
        probed.serialNumber = SerialNumberOf(channels);
        probed.detail = static_cast<std::uint32_t>(channels.size());
        return probed;
    }

    std::unique_ptr<zarlib::OpenDevice> OpenFound(const ZarDevice& device) override {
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

zarlib::Library& zarlib::TheLibrary() { return LibraryOver<BusBackend>(); }
