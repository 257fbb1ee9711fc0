// Where the adapter is: its setting ZARVO_ELM=PORT[:BAUD] (a USB serial
// port /dev/ttyUSB0, a Bluetooth port /dev/rfcomm0), read by the kit's
// serial-line setting with this library's defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "library_common/serial_line.h"

namespace elm {

inline constexpr const char* PortVariable = "ZARVO_ELM";

// The port and the baud rates to try, in turn: the one given, or the
// usual ones.
struct PortSetting : zarlib::SerialPort {
    PortSetting() : zarlib::SerialPort{"/dev/ttyUSB0", {38400, 115200, 9600}} {}
    explicit PortSetting(zarlib::SerialPort port) : zarlib::SerialPort(std::move(port)) {}
};

// ZARVO_ELM's value ("" or unset: the defaults). nullopt, with why, for a
// value that is not a path or whose baud rate the line cannot take.
inline std::optional<PortSetting> ParsePortSetting(std::string_view value, std::string& why) {
    const std::optional<zarlib::SerialPort> port = zarlib::ParseSerialPort(value, PortVariable, PortSetting(), why);
    if (!port) return std::nullopt;
    return PortSetting(*port);
}

}  // namespace elm
