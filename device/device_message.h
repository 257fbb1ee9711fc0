// The 64-byte message record shared with the device library, its status
// bits, which form (CAN or header) it takes on each network, and the
// receive buffer. The networks it names are in device/networks.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/library_limits.h"
#include "device/networks.h"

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

// Received records on networks 1 to 4 are shown in the CAN form, all others
// in the header form.
inline bool IsReceivedCanForm(std::uint8_t network) { return network >= 1 && network <= 4; }

// Records sent on networks 0 to 4 and 41 and above are built in the CAN
// form, those on 5 to 40 in the header form.
inline bool IsTransmitCanForm(std::uint32_t network) { return network <= 4 || network >= 41; }

// The receive buffer of the read operations, for the whole run.
extern DeviceMessage messageBuffer[MessageBufferSize];
