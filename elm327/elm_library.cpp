// The ELM327 adapter library on the kit: one device, the adapter on the
// serial port that ZARVO_ELM names (/dev/ttyUSB0 by default), reported as a
// Zarvo Osko, a classic multi-network interface: its networks are Ford SCP,
// J1850 VPW, ISO/KW2k and HS CAN, and it has no raw bit timing.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device/zar_device.h"
#include "elm327/adapter_errors.h"
#include "elm327/adapter_session.h"
#include "elm327/port_setting.h"
#include "library_common/device_kit.h"
#include "library_common/device_find.h"

namespace {

constexpr std::int32_t LibraryVersion = 14;
constexpr std::int32_t DeviceType = DeviceTypeOsko;
constexpr std::uint32_t FoundMark = 0x454C4D33;  // "ELM3": a record this library's find filled
constexpr const char* IsoVariable = "ZARVO_ELM_ISO";
constexpr const char* MonitorVariable = "ZARVO_ELM_MONITOR";

// The settings of the library's variables.
struct Settings {
    elm::PortSetting port;
    elm::IsoChoice iso = elm::IsoChoice::FastThen9141;
    std::uint8_t monitor = 0;  // the network monitored from the open; 0: none
};

// Where a session's reports go when nothing reads them (the find's).
struct Unheard final : elm::SessionEvents {
    void Received(const DeviceMessage&, double) override {}
    void Error(std::int32_t) override {}
    void Lose(Lost, std::uint8_t, std::uint64_t) override {}
};

// The serial ports in use by this library: one session on a line at a time
// (a second would answer the first one's commands). A port is claimed by an
// open device, with its serial number, or for the moment of a find (0).
class PortClaims {
public:
    // False, leaving it as it is, when the port is claimed already.
    bool Claim(const std::string& path) {
        std::lock_guard<std::mutex> lock(lock_);
        return claimed_.emplace(path, 0).second;
    }
    void SetSerial(const std::string& path, std::int32_t serial) {
        std::lock_guard<std::mutex> lock(lock_);
        claimed_[path] = serial;
    }
    void Release(const std::string& path) {
        std::lock_guard<std::mutex> lock(lock_);
        claimed_.erase(path);
    }
    // The serial number of the open device on the port; 0 for a port claimed
    // for a moment; nullopt for one not claimed.
    std::optional<std::int32_t> SerialOn(const std::string& path) const {
        std::lock_guard<std::mutex> lock(lock_);
        const auto it = claimed_.find(path);
        if (it == claimed_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex lock_;
    std::map<std::string, std::int32_t> claimed_;
};

// A claim held for a scope (a find, an open device's life).
class PortClaim {
public:
    PortClaim(PortClaims& claims, std::string path) : claims_(claims), path_(std::move(path)) {}
    ~PortClaim() { claims_.Release(path_); }
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;
    const std::string& Path() const { return path_; }

private:
    PortClaims& claims_;
    std::string path_;
};

std::uint32_t fingerprint(const std::string& text) {
    return static_cast<std::uint32_t>(std::hash<std::string>{}(text) & 0xFFFFFFFFu);
}

std::int32_t serialNumberOf(const std::string& path, const std::string& identity) {
    return static_cast<std::int32_t>(100000 + fingerprint(path + identity) % 900000);
}

class ElmDevice final : public zarlib::OpenDevice, private elm::SessionEvents {
public:
    // The port is claimed already; the device releases it when it closes.
    ElmDevice(elm::IsoChoice iso, PortClaims& claims, const std::string& path) : claim_(claims, path) {
        session_.SetIsoChoice(iso);
    }

    bool Start(const Settings& settings, PortClaims& claims, std::string& why) {
        std::string identity;
        if (!session_.Connect(settings.port, identity, why) || !session_.Configure(why)) return false;
        claims.SetSerial(claim_.Path(), serialNumberOf(claim_.Path(), identity));
        // A bus that does not answer is said in the error queue; the device
        // is open all the same.
        if (settings.monitor) session_.Monitor(settings.monitor);
        return true;
    }

    zarlib::DeviceQueues& Queues() override { return queues_; }
    void Cancel() override {
        session_.Cancel();
        queues_.Shut();
    }

    bool Transmit(const DeviceMessage* records, int count, std::uint32_t network) override {
        if (network > 0xFF) {
            session_.Report(elm::Failure::NoSuchNetwork, 0);
            return false;
        }
        for (int i = 0; i < count; ++i)
            if (!session_.Transmit(records[i], static_cast<std::uint8_t>(network))) return false;
        return true;
    }
    // The adapter exposes no raw bit timing.
    bool GetConfiguration(std::uint8_t*, std::int32_t&) override { return noBitTiming(); }
    bool SendConfiguration(const std::uint8_t*) override { return noBitTiming(); }
    bool GetSettings(zarlib::SettingsRecord, void*) override { return noBitTiming(); }
    bool SetSettings(zarlib::SettingsRecord, const void*) override { return noBitTiming(); }
    bool SetBitRate(std::int32_t bitRate, std::uint32_t network) override {
        return session_.SetBitRate(bitRate, network > 0xFF ? std::uint8_t{0} : static_cast<std::uint8_t>(network));
    }

private:
    bool noBitTiming() {
        session_.Report(elm::Failure::NoBitTiming, NETID_HSCAN);
        return false;
    }
    void Received(const DeviceMessage& record, double seconds) override { queues_.Deliver(record, seconds); }
    void Error(std::int32_t number) override { queues_.AddError(number); }
    void Lose(Lost kind, std::uint8_t network, std::uint64_t count) override {
        queues_.CountLoss(kind == Lost::Overrun ? zarlib::Loss::DroppedByAdapter : zarlib::Loss::Damaged, network,
                          count);
    }

    // The port is released once the session has closed the line, and the
    // session delivers into the queues until it ends: it goes first.
    PortClaim claim_;
    zarlib::DeviceQueues queues_;
    elm::AdapterSession session_{*this};
};

class ElmBackend final : public zarlib::SingleDeviceBackend {
public:
    ElmBackend() : SingleDeviceBackend("qelzar40 (ELM327)", LibraryVersion, DeviceType, FoundMark) {}

    bool DescribeError(std::int32_t number, zarlib::ErrorDescription& out) const override {
        return elm::DescribeAdapterError(number, out) || zarlib::DescribeError(number, out);
    }

private:
    std::optional<Probed> Probe() override {
        Settings current;
        if (!settings(current)) return std::nullopt;
        const elm::PortSetting& port = current.port;
        Probed probed;
        // The device open on the port is attached: reported as it is, its
        // line untouched.
        std::int32_t serial = claims_.SerialOn(port.path).value_or(0);
        if (serial == 0) {
            if (!claims_.Claim(port.path)) {
                zarlib::Diagnose(*this, "no device: " + port.path + " is being opened or looked at right now");
                return probed;
            }
            PortClaim claim(claims_, port.path);
            Unheard unheard;
            elm::AdapterSession session(unheard);
            std::string identity, why;
            if (!session.Connect(port, identity, why)) {
                zarlib::Diagnose(*this, "no device: " + why);
                return probed;
            }
            serial = serialNumberOf(port.path, identity);
        }
        probed.present = true;
        probed.fingerprint = fingerprint(port.path);
        probed.serialNumber = serial;
        return probed;
    }

    std::unique_ptr<zarlib::OpenDevice> OpenFound(const ZarDevice& device) override {
        Settings current;
        if (!settings(current)) return nullptr;
        if (fingerprint(current.port.path) != device.libraryData1) {
            zarlib::Diagnose(*this, "ZARVO_ELM names another port than when the device was found");
            return nullptr;
        }
        if (!claims_.Claim(current.port.path)) {
            zarlib::Diagnose(*this, "cannot open the device: " + current.port.path +
                                        " is open already (one device on a serial line at a time)");
            return nullptr;
        }
        auto opened = std::make_unique<ElmDevice>(current.iso, claims_, current.port.path);
        std::string why;
        if (!opened->Start(current, claims_, why)) {
            zarlib::Diagnose(*this, "cannot open the device: " + why);
            return nullptr;
        }
        return opened;
    }

    // The library's variables as they are now; false, said on stderr, when
    // one is wrong.
    bool settings(Settings& out) const {
        const char* value = std::getenv(elm::PortVariable);
        std::string why;
        const std::optional<elm::PortSetting> parsed = elm::ParsePortSetting(value ? value : "", why);
        if (!parsed) {
            zarlib::Diagnose(*this, why);
            return false;
        }
        out.port = *parsed;
        const char* isoValue = std::getenv(IsoVariable);
        if (!elm::ParseIsoChoice(isoValue, out.iso)) {
            zarlib::Diagnose(*this, std::string(IsoVariable) + "=\"" + isoValue +
                                        "\": give 3 (ISO 9141-2), 4 (KWP, 5-baud init), 5 (KWP, fast init) or "
                                        "auto (fast init, then ISO 9141-2)");
            return false;
        }
        const char* monitorValue = std::getenv(MonitorVariable);
        out.monitor = 0;
        if (monitorValue && *monitorValue && !elm::ParseAdapterNetwork(monitorValue, out.monitor)) {
            zarlib::Diagnose(*this, std::string(MonitorVariable) + "=\"" + monitorValue +
                                        "\": give the bus to monitor from the open: HSCAN, FORDSCP, JVPW or ISO");
            return false;
        }
        return true;
    }

    PortClaims claims_;
};

}  // namespace

zarlib::Library& zarlib::TheLibrary() { return LibraryOver<ElmBackend>(); }
