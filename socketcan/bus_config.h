// Which SocketCAN interface carries which CAN network of the device.
//
// The environment variable ZARVO_BUS names them:
//   ZARVO_BUS=can0                     HS CAN on can0
//   ZARVO_BUS=can0,can1                HS CAN on can0, MS CAN on can1 (the
//                                      CAN networks in the order of the
//                                      window's bit-rate list)
//   ZARVO_BUS=HSCAN=can0,MSCAN=vcan1   each network by name
// A network is named as in the window's lists ("HSCAN", "TESK_HSCAN2",
// "HSCAN2"), as in the receive list ("HS CAN") or by its identifier ("1",
// "42"), in any letter case. Unset or empty: the first CAN interface of the
// machine (in the kernel's order) becomes HS CAN.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarbus {

inline constexpr const char* BusVariable = "ZARVO_BUS";

struct Channel {
    std::uint8_t network;
    std::string interface;
    bool operator==(const Channel&) const = default;
};

// The CAN networks a channel may carry, in the order bare interface names
// take them: HS CAN, MS CAN, SW CAN, LSFT CAN, HS CAN 2, HS CAN 3, MS CAN 1.
inline constexpr std::uint8_t BusNetworks[] = {1, 2, 3, 4, 42, 44, 43};
bool IsBusNetwork(std::uint32_t network);

// The network a name stands for; none for a name of no network.
std::optional<std::uint8_t> NetworkByName(std::string_view name);

// Parses the variable's value into channels sorted by network. False, with
// a sentence saying why, for a value that names no interface for some item,
// an unknown or non-CAN network, an interface name the kernel cannot have,
// a network or interface given twice, or bare names mixed with named ones.
// An empty value gives no channel (the machine's first CAN interface is
// then taken).
bool ParseBusSetting(std::string_view text, std::vector<Channel>& channels, std::string& error);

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
