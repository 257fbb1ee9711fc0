// The network identifiers of the device library, with their names and
// their places in the window's transmit and bit-rate lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Network identifiers.
enum NetworkId : std::uint8_t {
    NETID_DEVICE = 0,
    NETID_HSCAN = 1,
    NETID_MSCAN = 2,
    NETID_SWCAN = 3,
    NETID_LSFTCAN = 4,
    NETID_FORDSCP = 5,
    NETID_J1708 = 6,
    NETID_AUX = 7,
    NETID_JVPW = 8,
    NETID_ISO = 9,
    NETID_TESK_HSCAN2 = 42,
    NETID_TESK_MSCAN1 = 43,
    NETID_TESK_HSCAN3 = 44,
    NETID_TESK_LIN2 = 48,
    NETID_TESK_LIN3 = 49,
    NETID_TESK_LIN4 = 50,
};

// Each known network with its name, its text in the transmit network list
// and in the quick bit-rate list (null: not listed there). The two lists
// hold their texts in this order. The receive list shows the names of
// identifiers 0 to 9 only; the device library names every network in its
// texts.
struct NetworkNames {
    std::uint8_t id;
    const char* name;
    const char* transmitText;
    const char* bitRateText;
};

inline constexpr NetworkNames networkNames[] = {
    {NETID_DEVICE, "", "DEVICE", nullptr},
    {NETID_HSCAN, "HS CAN", "HSCAN", "HSCAN"},
    {NETID_MSCAN, "MS CAN", "MSCAN", "MSCAN"},
    {NETID_SWCAN, "SW CAN", "SWCAN", "SWCAN"},
    {NETID_LSFTCAN, "LSFT CAN", "LSFTCAN", "LSFTCAN"},
    {NETID_FORDSCP, "Ford SCP", "FORDSCP", nullptr},
    {NETID_J1708, "J1708", "J1708", nullptr},
    {NETID_AUX, "Aux", nullptr, nullptr},
    {NETID_JVPW, "J1850 VPW", "JVPW", nullptr},
    {NETID_ISO, "ISO/KW2k", "ISO", nullptr},
    {NETID_TESK_HSCAN2, "HS CAN 2", "TESK_HSCAN2", "HSCAN2"},
    {NETID_TESK_MSCAN1, "MS CAN 1", "TESK_MSCAN1", nullptr},
    {NETID_TESK_HSCAN3, "HS CAN 3", "TESK_HSCAN3", "HSCAN3"},
    {NETID_TESK_LIN2, "LIN 2", "TESK_LIN2", nullptr},
    {NETID_TESK_LIN3, "LIN 3", "TESK_LIN3", nullptr},
    {NETID_TESK_LIN4, "LIN 4", "TESK_LIN4", nullptr},
};

// The networks of one of the lists, in the list's order.
template <std::size_t Count>
constexpr std::array<std::uint8_t, Count> ListedNetworks(const char* NetworkNames::*text) {
    std::array<std::uint8_t, Count> ids{};
    std::size_t i = 0;
    for (const NetworkNames& network : networkNames)
        if (network.*text && i < Count) ids[i++] = network.id;
    return ids;
}
constexpr int ListedNetworkCount(const char* NetworkNames::*text) {
    int count = 0;
    for (const NetworkNames& network : networkNames)
        if (network.*text) ++count;
    return count;
}

inline constexpr int TransmitNetworkCount = ListedNetworkCount(&NetworkNames::transmitText);
inline constexpr int BitRateNetworkCount = ListedNetworkCount(&NetworkNames::bitRateText);
// The network of each entry of the quick bit-rate list.
inline constexpr auto bitRateNetworkIds = ListedNetworks<BitRateNetworkCount>(&NetworkNames::bitRateText);

// A value of the table.
constexpr bool IsKnownNetwork(std::uint32_t network) {
    for (const NetworkNames& known : networkNames)
        if (known.id == network) return true;
    return false;
}

// The name of a network in the device library's texts ("HS CAN 2"); ""
// for DEVICE and for any value not in the table.
constexpr const char* NetworkName(std::uint32_t network) {
    for (const NetworkNames& known : networkNames)
        if (known.id == network) return known.name;
    return "";
}

// The name of a network in the receive list, with its length known at
// compile time (the line is written 20000 times a read); "" for any value
// without one. Identifiers 0 to 9 have their own row; the list names
// nothing above 9.
static_assert(
    [] {
        for (std::uint8_t i = 0; i < 10; ++i)
            if (networkNames[i].id != i) return false;
        return true;
    }(),
    "identifiers 0 to 9 are the table's first rows, in order");
inline constexpr auto receiveNetworkNames = [] {
    std::array<std::string_view, 10> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = networkNames[i].name;
    return names;
}();
constexpr std::string_view ReceiveNetworkNameView(std::uint8_t network) {
    // An empty name still points at a text: the line copies it with memcpy,
    // and ReceiveNetworkName hands it on as a C string.
    return network < receiveNetworkNames.size() ? receiveNetworkNames[network] : std::string_view("");
}
inline const char* ReceiveNetworkName(std::uint8_t network) { return ReceiveNetworkNameView(network).data(); }
