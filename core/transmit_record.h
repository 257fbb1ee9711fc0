// The record that "Transmit" hands to the device library, built from what
// the transmit group holds.
#pragma once

#include <cstdint>
#include <string_view>

#include "device/device_message.h"

// The transmit group as the window reads it: the texts as typed, the
// counts as chosen in their lists.
struct TransmitFields {
    std::uint32_t network = 0;        // the network chosen
    int dataCount = 0;                // 0 to 8
    std::string_view dataBytes[8];    // hexadecimal texts
    std::string_view arbitrationId;   // hexadecimal text (CAN form)
    bool extendedId = false;          // Xtd (CAN form)
    bool remoteFrame = false;         // Rtm (CAN form)
    int headerCount = 1;              // 1 to 3 (header form)
    std::string_view headerBytes[3];  // hexadecimal texts (header form)
};

// Both forms carry the data count and all eight data bytes, each the low
// eight bits of its text read as hexadecimal, whatever the count says. On a
// network of the CAN form the identifier goes out as typed, all 32 bits,
// with the extended-identifier and remote-frame flags as checked; on the
// others the header count and three header bytes, the fourth 0, and no
// identifier or CAN flags.
DeviceMessage BuildTransmitRecord(const TransmitFields& fields);
