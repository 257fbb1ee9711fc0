// Received records as the tests queue them on the simulated device, and
// the 64 bytes of a record as the tests build and read them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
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

// Where the fields of a record lie in its 64 bytes.
constexpr std::size_t StatusFlagsAt = 0;
constexpr std::size_t HeaderLengthAt = 31;
constexpr std::size_t DataLengthAt = 32;
constexpr std::size_t IdentifierAt = 36;  // or the header bytes
constexpr std::size_t DataAt = 40;

// The 64 bytes of a record: taken from one, or built by byte offset from
// zeros; read back at the offsets of the record layout.
class RecordBytes {
public:
    RecordBytes() = default;
    explicit RecordBytes(const DeviceMessage& record) { std::memcpy(bytes_.data(), &record, bytes_.size()); }

    RecordBytes& Set(std::size_t offset, std::initializer_list<std::uint8_t> values) {
        for (std::uint8_t v : values) bytes_.at(offset++) = v;
        return *this;
    }
    RecordBytes& SetU32(std::size_t offset, std::uint32_t value) {
        return Set(offset, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
    }

    std::uint8_t operator[](std::size_t at) const { return bytes_.at(at); }
    std::uint32_t U32(std::size_t at) const {
        return static_cast<std::uint32_t>(bytes_.at(at)) | static_cast<std::uint32_t>(bytes_.at(at + 1)) << 8 |
               static_cast<std::uint32_t>(bytes_.at(at + 2)) << 16 |
               static_cast<std::uint32_t>(bytes_.at(at + 3)) << 24;
    }
    const std::vector<std::uint8_t>& Get() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(64, 0);
};
