// The device record of the find and open operations, and the device types.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZarDevice {
    std::int32_t typeCode;
    std::uint32_t libraryData1;
    std::uint32_t libraryData2;
    std::int32_t serialNumber;
    std::uint32_t libraryData3;
};

static_assert(sizeof(ZarDevice) == 20);
static_assert(offsetof(ZarDevice, typeCode) == 0);
static_assert(offsetof(ZarDevice, libraryData1) == 4);
static_assert(offsetof(ZarDevice, libraryData2) == 8);
static_assert(offsetof(ZarDevice, serialNumber) == 12);
static_assert(offsetof(ZarDevice, libraryData3) == 16);

inline constexpr std::int32_t DeviceTypeOsko = 1;
inline constexpr std::int32_t DeviceTypeQuibCan2 = 4;
inline constexpr std::int32_t DeviceTypeTesk = 8;
inline constexpr std::int32_t DeviceTypeQuibCan3 = 16;

// The open operation takes a map of 64 network bytes.
inline constexpr int NetworkMapSize = 64;
