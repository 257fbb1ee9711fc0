// The J1708 library on the kit: one device, the RS-485 adapter on the
// serial port that ZARVO_J1708 names (/dev/ttyUSB0 by default), reported
// as a Zarvo Osko, a classic multi-network interface: its one network is
// J1708, and it has no CAN bit timing.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "device/zar_device.h"
#include "j1708/bus_errors.h"
#include "j1708/bus_session.h"
#include "j1708/message_framer.h"
#include "j1708/port_setting.h"
#include "library_common/device_find.h"
#include "library_common/device_kit.h"
#include "library_common/port_claims.h"

namespace {

constexpr std::int32_t LibraryVersion = 14;
constexpr std::int32_t DeviceType = DeviceTypeOsko;
constexpr std::uint32_t FoundMark = 0x4A313730;  // "J170": a record this library's find filled
// How long the find listens to the bus: a line that hangs up within it is
// no adapter; one that stays quiet is a bus with nobody sending yet.
constexpr int ListenMs = 30;

struct Settings {
    j1708::PortSetting port;
    j1708::EchoMode echo = j1708::EchoMode::Detect;
};

// The port and its rate tell the setting apart.
std::uint32_t fingerprintOf(const j1708::PortSetting& port) {
    return zarlib::PortFingerprint(port.path + ":" + std::to_string(port.Baud()));
}

class J1708Device final : public zarlib::OpenDevice, private j1708::SessionEvents {
public:
    // The port is claimed already; the device releases it when it closes.
    J1708Device(zarlib::PortClaims& ports, std::string path, j1708::EchoMode echo)
        : claim_(ports, std::move(path)), session_(*this, echo) {}
    ~J1708Device() override {
        session_.Cancel();
        // The session ends (its reader joined, the line closed) before the port is free again.
    }

    bool Start(unsigned baud, std::string& why) { return session_.Start(claim_.Path(), baud, why); }

    zarlib::DeviceQueues& Queues() override { return queues_; }
    void Cancel() override {
        session_.Cancel();
        queues_.Shut();
    }
    bool Transmit(const DeviceMessage* records, int count, std::uint32_t network) override {
        for (int i = 0; i < count; ++i)
            if (!session_.Transmit(records[i], network)) return false;
        return true;
    }
    bool GetConfiguration(std::uint8_t*, std::int32_t&) override { return noBitTiming(); }
    bool SendConfiguration(const std::uint8_t*) override { return noBitTiming(); }
    bool GetSettings(zarlib::SettingsRecord, void*) override { return noBitTiming(); }
    bool SetSettings(zarlib::SettingsRecord, const void*) override { return noBitTiming(); }
    // The bus runs at the line's rate: that one is taken, on J1708 only.
    bool SetBitRate(std::int32_t bitRate, std::uint32_t network) override {
        if (network == NETID_J1708 && bitRate == static_cast<std::int32_t>(baud_)) return true;
        session_.Report(j1708::Failure::BitRateRefused, network);
        return false;
    }
    void SetBaud(unsigned baud) { baud_ = baud; }

private:
    bool noBitTiming() {
        session_.Report(j1708::Failure::NoBitTiming, NETID_J1708);
        return false;
    }
    void Received(const DeviceMessage& record, double seconds) override { queues_.Deliver(record, seconds); }
    void Error(std::int32_t number) override { queues_.AddError(number); }
    void Lose(zarlib::Loss kind, std::uint64_t count) override { queues_.CountLoss(kind, NETID_J1708, count); }

    // Released last: after the session has closed the line.
    zarlib::PortClaim claim_;
    unsigned baud_ = j1708::BusBaud;
    // The session delivers into the queues until it ends: it goes first.
    zarlib::DeviceQueues queues_;
    j1708::BusSession session_;
};

class J1708Backend final : public zarlib::SingleDeviceBackend {
public:
    J1708Backend() : SingleDeviceBackend("qelzar40 (J1708)", LibraryVersion, DeviceType, FoundMark) {}

    bool DescribeError(std::int32_t number, zarlib::ErrorDescription& out) const override {
        return j1708::DescribeBusError(number, out) || zarlib::DescribeError(number, out);
    }

private:
    std::optional<Probed> Probe() override {
        Settings current;
        if (!settings(current)) return std::nullopt;
        const std::string& path = current.port.path;
        Probed probed;
        if (!ports_.Holds(path) && !listen(current.port)) return probed;
        probed.present = true;
        probed.fingerprint = fingerprintOf(current.port);
        // The adapter tells nothing of itself: the port names it.
        probed.serialNumber = zarlib::PortSerialNumber(path);
        return probed;
    }

    // Whether the port opens as a serial line at the bus's rate and can be
    // read: bytes or silence, but no hang-up. Said on stderr when not, and
    // when the bytes that came hold no J1708 message.
    bool listen(const j1708::PortSetting& port) {
        if (!ports_.Claim(port.path)) {
            zarlib::Diagnose(*this, "no device: " + port.path + " is being looked at right now");
            return false;
        }
        zarlib::SerialLine line;
        std::string why;
        bool readable = line.Open(port.path, port.Baud(), j1708::PortVariable, why);
        std::vector<char> bytes;
        if (readable && line.Read(bytes, ListenMs) == zarlib::SerialLine::Result::HungUp) {
            why = port.path + " hung up (is the adapter plugged in?)";
            readable = false;
        }
        line.Close();
        ports_.Release(port.path);
        if (!readable) {
            zarlib::Diagnose(*this, "no device: " + why);
            return false;
        }
        if (!bytes.empty()) {
            j1708::MessageFramer framer;
            std::vector<j1708::Framed> framed;
            framer.Take(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), framed);
            framer.EndOfBurst(framed);
            bool message = false;
            for (const j1708::Framed& f : framed) message = message || f.kind == j1708::Framed::Kind::Message;
            if (!message)
                zarlib::Diagnose(*this, port.path + " at " + std::to_string(port.Baud()) +
                                            " baud: bytes but no J1708 message yet (a wrong baud rate, or not a "
                                            "J1708 bus?); opened all the same");
        }
        return true;
    }

    std::unique_ptr<zarlib::OpenDevice> OpenFound(const ZarDevice& device) override {
        Settings current;
        if (!settings(current)) return nullptr;
        const std::string& path = current.port.path;
        if (fingerprintOf(current.port) != device.libraryData1) {
            zarlib::Diagnose(*this, "ZARVO_J1708 names another port than when the device was found");
            return nullptr;
        }
        if (!ports_.ClaimToOpen(path, *this)) return nullptr;
        auto opened = std::make_unique<J1708Device>(ports_, path, current.echo);
        opened->SetBaud(current.port.Baud());
        std::string why;
        if (!opened->Start(current.port.Baud(), why)) {
            zarlib::Diagnose(*this, "cannot open the device: " + why);
            return nullptr;
        }
        return opened;
    }

    // The library's variables as they are now; false, said on stderr, when
    // one is wrong.
    bool settings(Settings& out) const {
        const char* value = std::getenv(j1708::PortVariable);
        std::string why;
        const std::optional<j1708::PortSetting> parsed = j1708::ParsePortSetting(value ? value : "", why);
        if (!parsed) {
            zarlib::Diagnose(*this, why);
            return false;
        }
        out.port = *parsed;
        const char* echo = std::getenv(j1708::EchoVariable);
        if (!j1708::ParseEchoMode(echo, out.echo)) {
            zarlib::Diagnose(*this, std::string(j1708::EchoVariable) + "=\"" + echo +
                                        "\": give on (the adapter gives its own bytes back), off (it does not) or "
                                        "auto (found out at the first transmission)");
            return false;
        }
        return true;
    }

    zarlib::PortClaims ports_;
};

}  // namespace

zarlib::Library& zarlib::TheLibrary() { return LibraryOver<J1708Backend>(); }
