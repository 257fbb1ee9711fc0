// The ELM327 adapter library on the kit: one device, the adapter on the
// serial port that ZARVO_ELM names (/dev/ttyUSB0 by default), reported as a
// Zarvo Osko, a classic multi-network interface: its networks are Ford SCP,
// J1850 VPW, ISO/KW2k and HS CAN, and it has no raw bit timing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/zar_device.h"
#include "elm327/adapter_errors.h"
#include "elm327/adapter_session.h"
#include "elm327/port_search.h"
#include "elm327/port_setting.h"
#include "library_common/device_kit.h"
#include "library_common/device_find.h"
#include "library_common/port_claims.h"

namespace {

constexpr std::int32_t LibraryVersion = 14;
constexpr std::int32_t DeviceType = DeviceTypeOsko;
constexpr std::uint32_t FoundMark = 0x454C4D33;  // "ELM3": a record this library's find filled
constexpr const char* IsoVariable = "ZARVO_ELM_ISO";
constexpr const char* MonitorVariable = "ZARVO_ELM_MONITOR";

// How long a find with no port given may look at the ports an adapter
// appears as, all together (a port where nothing answers takes about a
// second, one that chatters the search's 2.8 s).
constexpr int PortScanBudgetMs = 8000;

// The settings of the library's variables.
struct Settings {
    elm::PortSetting port;
    bool portGiven = false;  // ZARVO_ELM names one; else the ports are looked through
    elm::IsoChoice iso = elm::IsoChoice::FastThen9141;
    std::uint8_t monitor = 0;  // the network monitored from the open; 0: none
};

// Where a session's reports go when nothing reads them (the find's).
struct Unheard final : elm::SessionEvents {
    void Received(const DeviceMessage&, double) override {}
    void Error(std::int32_t) override {}
    void Lose(Lost, std::uint8_t, std::uint64_t) override {}
};

// The serial number of the adapter on a port: the port and what the
// adapter says of itself.
std::int32_t serialNumberOf(const std::string& path, const std::string& identity) {
    return zarlib::PortSerialNumber(path + identity);
}

class ElmDevice final : public zarlib::OpenDevice, private elm::SessionEvents {
public:
    // The port is claimed already; the device releases it when it closes.
    ElmDevice(elm::IsoChoice iso, zarlib::PortClaims& claims, const std::string& path) : claim_(claims, path) {
        session_.SetIsoChoice(iso);
    }

    // Opens the adapter on port (its rates in the order to try) and sets it
    // up; baud is the rate the adapter answered at.
    bool Start(const Settings& settings, const elm::PortSetting& port, zarlib::PortClaims& claims, unsigned& baud,
               std::string& why) {
        std::string identity;
        if (!session_.Connect(port, true, identity, baud, why) || !session_.Configure(why)) return false;
        session_.RaiseRate(elm::LineSpeed{});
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
    // A read between calls sets up again an adapter that reset itself.
    void Refresh() override { session_.Recover(); }
    // Once the line hung up, no record comes any more: the wait answers at
    // once.
    bool WaitForMessage(std::uint32_t timeoutMs) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (session_.Unplugged()) return queues_.Queued() > 0;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            const std::uint32_t slice =
                static_cast<std::uint32_t>(std::clamp<long long>(left.count(), 0, GoneCheckMs));
            if (queues_.WaitForRecord(slice)) return true;
            if (queues_.IsShut() || left.count() <= GoneCheckMs) return false;
        }
    }
    // After an unplug a read hands over what arrived before it, and then
    // fails.
    bool Unreadable() const { return session_.Unplugged() && queues_.Queued() == 0; }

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
    // How often a wait looks whether the line hung up.
    static constexpr long long GoneCheckMs = 50;
    void Lose(Lost kind, std::uint8_t network, std::uint64_t count) override {
        queues_.CountLoss(kind == Lost::Overrun ? zarlib::Loss::DroppedByAdapter : zarlib::Loss::Damaged, network,
                          count);
    }

    // The port is released once the session has closed the line, and the
    // session delivers into the queues until it ends: it goes first.
    zarlib::PortClaim claim_;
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
        Probed probed;
        std::vector<std::string> ports;
        if (current.portGiven) {
            ports = {current.port.path};
        } else {
            // The device open on a port an adapter appears as is the one.
            if (const std::optional<std::string> open = claims_.OpenPort()) ports = {*open};
            else ports = elm::AdapterPortCandidates(elm::AdapterPortPatterns());
            if (ports.empty()) {
                zarlib::Diagnose(*this, "no device: no serial port an adapter appears as is present (" +
                                            elm::PatternList(elm::AdapterPortPatterns()) +
                                            "): is the adapter plugged in (or its Bluetooth port bound)? " +
                                            elm::PortVariable + " names its port");
                return probed;
            }
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PortScanBudgetMs);
        std::string tried;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const std::string& path = ports[i];
            if (!current.portGiven && i > 0 && std::chrono::steady_clock::now() >= end) {
                tried += "; not tried within " + std::to_string(PortScanBudgetMs / 1000) + " s:";
                for (std::size_t j = i; j < ports.size(); ++j) tried += " " + ports[j];
                break;
            }
            std::string why;
            const std::optional<std::int32_t> serial = look(path, current.port.bauds, why);
            if (serial) {
                if (!current.portGiven) {
                    std::lock_guard<std::mutex> lock(lock_);
                    foundPort_ = path;
                }
                probed.present = true;
                probed.fingerprint = zarlib::PortFingerprint(path);
                probed.serialNumber = *serial;
                return probed;
            }
            tried += (tried.empty() ? "" : "; ") + why;
        }
        if (current.portGiven) zarlib::Diagnose(*this, "no device: " + tried);
        else
            zarlib::Diagnose(*this, "no device: no ELM327 adapter on the ports an adapter appears as (" +
                                        elm::PatternList(elm::AdapterPortPatterns()) + "): " + tried);
        return probed;
    }

    // The serial number of the adapter on path, looked for at its rates
    // (the one that answered last time first); nullopt, with why, for none.
    std::optional<std::int32_t> look(const std::string& path, const std::vector<unsigned>& bauds, std::string& why) {
        // The device open on the port is attached: reported as it is, its
        // line untouched.
        if (const std::int32_t serial = claims_.SerialOn(path).value_or(0)) return serial;
        if (!claims_.Claim(path)) {
            why = path + " is being opened or looked at right now";
            return std::nullopt;
        }
        zarlib::PortClaim claim(claims_, path);
        Unheard unheard;
        elm::AdapterSession session(unheard);
        std::string identity;
        unsigned baud = 0;
        if (!session.Connect(portAt(path, bauds), false, identity, baud, why)) return std::nullopt;
        remember(path, baud);
        return serialNumberOf(path, identity);
    }

    std::unique_ptr<zarlib::OpenDevice> OpenFound(const ZarDevice& device) override {
        Settings current;
        if (!settings(current)) return nullptr;
        std::string path = current.port.path;
        if (!current.portGiven) {
            std::lock_guard<std::mutex> lock(lock_);
            path = foundPort_;
        }
        if (path.empty() || zarlib::PortFingerprint(path) != device.libraryData1) {
            zarlib::Diagnose(*this, "ZARVO_ELM names another port than when the device was found");
            return nullptr;
        }
        if (!claims_.ClaimToOpen(path, *this)) return nullptr;
        auto opened = std::make_unique<ElmDevice>(current.iso, claims_, path);
        std::string why;
        unsigned baud = 0;
        if (!opened->Start(current, portAt(path, current.port.bauds), claims_, baud, why)) {
            zarlib::Diagnose(*this, "cannot open the device: " + why);
            return nullptr;
        }
        remember(path, baud);
        return opened;
    }

    // The port with its rates: the one the adapter answered at last first.
    elm::PortSetting portAt(const std::string& path, const std::vector<unsigned>& bauds) const {
        elm::PortSetting port;
        port.path = path;
        port.bauds.clear();
        {
            std::lock_guard<std::mutex> lock(lock_);
            const auto known = rates_.find(path);
            if (known != rates_.end() && std::find(bauds.begin(), bauds.end(), known->second) != bauds.end())
                port.bauds.push_back(known->second);
        }
        for (const unsigned baud : bauds)
            if (std::find(port.bauds.begin(), port.bauds.end(), baud) == port.bauds.end()) port.bauds.push_back(baud);
        return port;
    }
    void remember(const std::string& path, unsigned baud) {
        std::lock_guard<std::mutex> lock(lock_);
        rates_[path] = baud;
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
        out.portGiven = value && *value;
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

    zarlib::PortClaims claims_;
    mutable std::mutex lock_;  // the two below
    // The rate the adapter on each port answered at last: the next search
    // there asks it first.
    std::map<std::string, unsigned> rates_;
    // The port a find with no port given took.
    std::string foundPort_;
};

// The kit's library, with the reads of an unplugged adapter: once what
// arrived before the unplug is read, the read fails.
class ElmLibrary final : public zarlib::Library {
public:
    using zarlib::Library::Library;
    std::int32_t GetMessages(std::int32_t handle, DeviceMessage* messages, std::int32_t* messageCount,
                             std::int32_t* errorCount) override {
        const bool unreadable = WithDevice(handle, [](zarlib::OpenDevice& device) {
            return static_cast<ElmDevice&>(device).Unreadable();
        });
        if (unreadable) return 0;
        return zarlib::Library::GetMessages(handle, messages, messageCount, errorCount);
    }
};

}  // namespace

zarlib::Library& zarlib::TheLibrary() {
    static ElmBackend backend;
    static ElmLibrary library(backend);
    return library;
}
