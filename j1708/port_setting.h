// Where the J1708 adapter is and how it behaves: ZARVO_J1708=PORT[:BAUD]
// (an RS-485 transceiver on a USB serial port, /dev/ttyUSB0 by default, at
// the bus's 9600 baud unless a rate is given), read by the kit's
// serial-line setting; and ZARVO_J1708_ECHO, whether the adapter gives its
// own bytes back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "library_common/serial_line.h"

namespace j1708 {

inline constexpr const char* PortVariable = "ZARVO_J1708";
inline constexpr const char* EchoVariable = "ZARVO_J1708_ECHO";
inline constexpr unsigned BusBaud = 9600;

struct PortSetting : zarlib::SerialPort {
    PortSetting() : zarlib::SerialPort{"/dev/ttyUSB0", {BusBaud}} {}
    explicit PortSetting(zarlib::SerialPort port) : zarlib::SerialPort(std::move(port)) {}
    unsigned Baud() const { return bauds.empty() ? BusBaud : bauds.front(); }
};

// ZARVO_J1708's value ("" or unset: the defaults). nullopt, with why, for a
// value that is not a path or whose baud rate the line cannot take.
inline std::optional<PortSetting> ParsePortSetting(std::string_view value, std::string& why) {
    const std::optional<zarlib::SerialPort> port = zarlib::ParseSerialPort(value, PortVariable, PortSetting(), why);
    if (!port) return std::nullopt;
    return PortSetting(*port);
}

// Whether the adapter echoes: found out at the first transmission, or as
// set. A half-duplex transceiver that drives the bus usually receives its
// own bytes; some adapters switch their receiver off while they send.
enum class EchoMode { Detect, On, Off };

// ZARVO_J1708_ECHO: unset, "" or "auto": Detect; "on", "1": On; "off",
// "0": Off (any letter case). False for any other value.
bool ParseEchoMode(const char* value, EchoMode& mode);

}  // namespace j1708
