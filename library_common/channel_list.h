// A list of CAN networks with the interfaces that carry them, as a library
// whose devices have interface names reads it from its setting, and as a
// library that plays a trace maps the trace's interface names:
//
//   can0                     HS CAN on can0
//   can0,can1                HS CAN on can0, MS CAN on can1 (the CAN
//                            networks in the order of the window's
//                            bit-rate list)
//   HSCAN=can0,MSCAN=vcan1   each network by name
//
// A network is named as in the window's lists ("HSCAN", "TESK_HSCAN2",
// "HSCAN2"), as in the receive list ("HS CAN") or by its identifier ("1",
// "42"), in any letter case. An interface name is one the kernel can have.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarlib {

// A CAN network of the device and the interface that carries it.
struct Channel {
    std::uint8_t network;
    std::string interface;
    bool operator==(const Channel&) const = default;
};

// The CAN networks a channel may carry, in the order bare interface names
// take them: HS CAN, MS CAN, SW CAN, LSFT CAN, HS CAN 2, HS CAN 3, MS CAN 1.
inline constexpr std::uint8_t ChannelNetworks[] = {1, 2, 3, 4, 42, 44, 43};
bool IsChannelNetwork(std::uint32_t network);

// The network a name stands for; none for a name of no network.
std::optional<std::uint8_t> NetworkByName(std::string_view name);

// A name the kernel accepts for an interface: 1 to 15 bytes, no '/', ':',
// NUL or white space (as the kernel counts it: 0xA0 among it), not "." or
// "..".
bool IsInterfaceName(std::string_view name);

// Parses a list into channels sorted by network. False, with a sentence
// saying why, for a list that names no interface for some item, an unknown
// or non-CAN network, an interface name the kernel cannot have, a network
// or interface given twice, or bare names mixed with named ones. An empty
// list (or white space alone) gives no channel.
bool ParseChannelList(std::string_view text, std::vector<Channel>& channels, std::string& error);

}  // namespace zarlib
