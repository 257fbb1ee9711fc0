// The smallest complete device library on the kit, the example of
// library_common/README.md: one device, a Zarvo Osko on a loopback bus.
// What it sends on HS CAN comes back as transmitted; the other end of the
// bus is the export zarexampleHear, which puts a frame on HS CAN for the
// device to receive. Built for the tests only (bin/example/), where the
// contract suite runs on it as on every library.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "device/device_message.h"
#include "device/zar_device.h"
#include "library_common/device_find.h"
#include "library_common/device_kit.h"
#include "library_common/export.h"

namespace {

constexpr std::uint32_t FoundMark = 0x4C4F4F50;  // "LOOP": a record this library's find filled

class LoopbackDevice;

// The bus: the device open on it, if any, and the lock its other end
// takes to hand it a frame.
std::mutex busLock;
LoopbackDevice* onBus = nullptr;

// One open device. The kit calls it only while it is open, from any thread;
// the queues guard themselves, and the device keeps no other state.
class LoopbackDevice final : public zarlib::OpenDevice {
public:
    LoopbackDevice() {
        std::lock_guard<std::mutex> lock(busLock);
        onBus = this;
    }
    // The close: off the bus first, so that nothing is delivered any more.
    ~LoopbackDevice() override {
        std::lock_guard<std::mutex> lock(busLock);
        onBus = nullptr;
    }

    zarlib::DeviceQueues& Queues() override { return queues_; }

    // The kit has checked the handle, the pointer and the count.
    bool Transmit(const DeviceMessage* records, int count, std::uint32_t network) override {
        if (network != NETID_HSCAN) {
            queues_.AddError(zarlib::ErrorInvalidNetwork);
            return false;
        }
        for (int i = 0; i < count; ++i) {
            DeviceMessage echo = records[i];
            echo.Network = NETID_HSCAN;
            echo.StatusFlags |= StatusTransmitted;
            queues_.Deliver(echo, Now());
        }
        return true;
    }
    void Hear(const DeviceMessage& frame) { queues_.Deliver(frame, Now()); }

    // No bit timing, no settings records: each refused with the kit's error.
    bool GetConfiguration(std::uint8_t*, std::int32_t&) override { return refuse(zarlib::ErrorConfigBlockRefused); }
    bool SendConfiguration(const std::uint8_t*) override { return refuse(zarlib::ErrorConfigBlockRefused); }
    bool GetSettings(zarlib::SettingsRecord, void*) override { return refuse(zarlib::ErrorSettingsRefused); }
    bool SetSettings(zarlib::SettingsRecord, const void*) override { return refuse(zarlib::ErrorSettingsRefused); }
    bool SetBitRate(std::int32_t, std::uint32_t) override { return refuse(zarlib::ErrorBitRateRefused); }

private:
    // Seconds of device time since the open.
    double Now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - opened_).count(); }
    bool refuse(std::int32_t error) {
        queues_.AddError(error);
        return false;
    }

    const std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
    zarlib::DeviceQueues queues_;
};

// The library: its one device is always there.
class LoopbackBackend final : public zarlib::SingleDeviceBackend {
public:
    LoopbackBackend() : SingleDeviceBackend("qelzar40 (loopback example)", 1, DeviceTypeOsko, FoundMark) {}

private:
    std::optional<Probed> Probe() override {
        Probed probed;
        probed.present = true;
        probed.serialNumber = 100001;
        return probed;
    }
    // The kit has checked type and mark, and that the device is not open.
    std::unique_ptr<zarlib::OpenDevice> OpenFound(const ZarDevice&) override {
        return std::make_unique<LoopbackDevice>();
    }
};

}  // namespace

zarlib::Library& zarlib::TheLibrary() { return LibraryOver<LoopbackBackend>(); }

// The other end of the bus: a frame on HS CAN with the identifier id and
// its two low bytes as data; 1, or 0 when no device is open.
ZARLIB_EXPORT std::int32_t zarexampleHear(std::int32_t id) {
    DeviceMessage frame{};
    frame.Network = NETID_HSCAN;
    frame.ArbitrationId = static_cast<std::uint32_t>(id) & 0x7FF;
    frame.DataLength = 2;
    frame.DataBytes[0] = static_cast<std::uint8_t>(id);
    frame.DataBytes[1] = static_cast<std::uint8_t>(id >> 8);
    std::lock_guard<std::mutex> lock(busLock);
    if (!onBus) return 0;
    onBus->Hear(frame);
    return 1;
}
