// Which virtual devices are attached, and whether they start in flood
// mode: the simulator's own environment variables.
//
//   ZARVO_SIM_DEVICES  the attached devices, in the order the find
//                      operation reports them: entries TYPE:SERIAL
//                      separated by commas. TYPE is a device type code
//                      (1, 4, 8, 16 or any other number) or a name: osko (1),
//                      quibcan2 (4), tesk (8), quibcan3 or qcan3 (16), in any
//                      letter case. SERIAL is a decimal 32-bit number, a
//                      minus sign allowed. Blanks around entries are ignored.
//                      Set but empty: no device attached. Unset: one TESK,
//                      serial 60123.
//   ZARVO_SIM_FLOOD    the number of data bytes (0 to 8) of the frames that
//                      fill HS CAN at 1 Mbit/s on every attached device;
//                      unset, empty or "off": no flood.
//   ZARVO_SIM_HOSTILE  the hostile behaviours of the library
//                      (simulator_control.h): their names separated by
//                      commas, in any letter case, or "all"; unset, empty
//                      or "off": none.
//
// A malformed value is reported once on standard error and ignored (the
// default applies).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarsim {

struct DeviceEntry {
    std::int32_t type;
    std::int32_t serial;
};

inline constexpr std::int32_t DefaultSerialNumber = 60123;
inline constexpr std::size_t MaxAttachedDevices = 64;

std::vector<DeviceEntry> DefaultDevices();

// The parsers: false with a reason for a malformed text.
bool ParseDeviceList(const std::string& text, std::vector<DeviceEntry>& devices, std::string& problem);
bool ParseFloodSetting(const std::string& text, int& dataLength, std::string& problem);
// The bits of simulator_control.h.
bool ParseHostileSetting(const std::string& text, std::int32_t& behaviours, std::string& problem);

// The settings as the environment gives them (defaults for unset or
// malformed variables).
std::vector<DeviceEntry> DevicesFromEnvironment();
int FloodFromEnvironment();  // -1: off
std::int32_t HostileFromEnvironment();  // 0: none

}  // namespace zarsim
