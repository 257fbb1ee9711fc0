// Received records as the tests queue them on the simulated device.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/device_message.h"

// A received CAN-form record.
inline DeviceMessage CanRecord(std::uint8_t network, std::uint32_t id, std::vector<std::uint8_t> data,
                               std::uint32_t flags = 0) {
    DeviceMessage m{};
    m.StatusFlags = flags;
    m.Network = network;
    m.ArbitrationId = id;
    m.DataLength = static_cast<std::uint8_t>(data.size());
    if (!data.empty()) std::memcpy(m.DataBytes, data.data(), std::min<std::size_t>(data.size(), 8));
    return m;
}

// A received header-form record.
inline DeviceMessage HeaderRecord(std::uint8_t network, std::vector<std::uint8_t> header,
                                  std::vector<std::uint8_t> data, std::uint32_t flags = 0) {
    DeviceMessage m{};
    m.StatusFlags = flags;
    m.Network = network;
    m.HeaderLength = static_cast<std::uint8_t>(header.size());
    if (!header.empty()) std::memcpy(m.HeaderBytes, header.data(), std::min<std::size_t>(header.size(), 4));
    m.DataLength = static_cast<std::uint8_t>(data.size());
    if (!data.empty()) std::memcpy(m.DataBytes, data.data(), std::min<std::size_t>(data.size(), 8));
    return m;
}
