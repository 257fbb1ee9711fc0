// The 64-byte message record shared with the device library, the network
// identifiers with their names, and the receive buffer.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t StatusTransmitted = 0x02;
inline constexpr std::uint32_t StatusExtendedId = 0x04;
inline constexpr std::uint32_t StatusRemoteFrame = 0x08;

struct DeviceMessage {
    std::uint32_t StatusFlags;
    std::uint32_t StatusFlags2;
    std::uint8_t Reserved1[18];
    std::uint8_t Network;
    std::uint8_t Reserved2[4];
    std::uint8_t HeaderLength;
    std::uint8_t DataLength;
    std::uint8_t Reserved3[3];
    union {
        std::uint32_t ArbitrationId;    // CAN form
        std::uint8_t HeaderBytes[4];    // header form
    };
    std::uint8_t DataBytes[8];
    std::uint8_t Reserved4[16];
};

static_assert(sizeof(DeviceMessage) == 64);
static_assert(offsetof(DeviceMessage, StatusFlags) == 0);
static_assert(offsetof(DeviceMessage, StatusFlags2) == 4);
static_assert(offsetof(DeviceMessage, Reserved1) == 8);
static_assert(offsetof(DeviceMessage, Network) == 26);
static_assert(offsetof(DeviceMessage, Reserved2) == 27);
static_assert(offsetof(DeviceMessage, HeaderLength) == 31);
static_assert(offsetof(DeviceMessage, DataLength) == 32);
static_assert(offsetof(DeviceMessage, Reserved3) == 33);
static_assert(offsetof(DeviceMessage, ArbitrationId) == 36);
static_assert(offsetof(DeviceMessage, HeaderBytes) == 36);
static_assert(offsetof(DeviceMessage, DataBytes) == 40);
static_assert(offsetof(DeviceMessage, Reserved4) == 48);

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

// Each known network with its name in the receive list, its text in the
// transmit network list and in the quick bit-rate list (null: not listed
// there). The two lists hold their texts in this order.
struct NetworkNames {
    std::uint8_t id;
    const char* receiveName;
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
    {NETID_TESK_HSCAN2, "", "TESK_HSCAN2", "HSCAN2"},
    {NETID_TESK_MSCAN1, "", "TESK_MSCAN1", nullptr},
    {NETID_TESK_HSCAN3, "", "TESK_HSCAN3", "HSCAN3"},
    {NETID_TESK_LIN2, "", "TESK_LIN2", nullptr},
    {NETID_TESK_LIN3, "", "TESK_LIN3", nullptr},
    {NETID_TESK_LIN4, "", "TESK_LIN4", nullptr},
};

inline constexpr int TransmitNetworkCount = 15;
inline constexpr int BitRateNetworkCount = 6;

// The name of a network in the receive list; "" for any value without one.
inline const char* ReceiveNetworkName(std::uint8_t network) {
    // Identifiers 0 to 9 have their own row; every name above 9 is empty.
    return network < 10 ? networkNames[network].receiveName : "";
}

// Received records on networks 1 to 4 are shown in the CAN form, all others
// in the header form.
inline bool IsReceivedCanForm(std::uint8_t network) { return network >= 1 && network <= 4; }

// Records sent on networks 0 to 4 and 41 and above are built in the CAN
// form, those on 5 to 40 in the header form.
inline bool IsTransmitCanForm(std::uint32_t network) { return network <= 4 || network >= 41; }

inline constexpr int MessageBufferSize = 20000;

// The receive buffer of the read operations, for the whole run.
extern DeviceMessage messageBuffer[MessageBufferSize];
