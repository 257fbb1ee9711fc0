// Which SocketCAN interface carries which CAN network of the device.
//
// The environment variable ZARVO_BUS names them, as a list of CAN networks
// with their interfaces (library_common/channel_list.h):
//   ZARVO_BUS=can0                     HS CAN on can0
//   ZARVO_BUS=can0,can1                HS CAN on can0, MS CAN on can1
//   ZARVO_BUS=HSCAN=can0,MSCAN=vcan1   each network by name
// Unset or empty: the first CAN interface of the machine (in the kernel's
// order) becomes HS CAN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library_common/channel_list.h"

namespace zarbus {

inline constexpr const char* BusVariable = "ZARVO_BUS";

// A CAN network of the device and its interface.
using zarlib::Channel;

// A number that stays the same for the same channels (networks and
// interface names), from 100000 to 999999.
std::int32_t SerialNumberOf(const std::vector<Channel>& channels);
// A fingerprint of the channels, stored by the find operation and checked by
// the open operation.
std::uint32_t FingerprintOf(const std::vector<Channel>& channels);

// --- the machine's interfaces ---------------------------------------------

enum class InterfaceState { Missing, NotCan, Can };
// Whether the interface exists and is a CAN interface (ARPHRD_CAN).
InterfaceState InspectInterface(const std::string& name);
// The CAN interfaces of the machine in the kernel's order.
std::vector<std::string> CanInterfaces();

// The device's channels as configured now: from ZARVO_BUS, or the first CAN
// interface. False with `error` set for a value that does not parse (a
// configuration fault); true with no channels and `absent` saying why when
// no device is present (an interface missing or not a CAN interface, or no
// CAN interface at all).
bool ResolveChannels(const char* setting, std::vector<Channel>& channels, std::string& error, std::string& absent);

}  // namespace zarbus
