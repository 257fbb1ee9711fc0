// How a library's find fills and checks the records of the devices it
// found (the type filter, the record with the library's mark), and, for a
// library that reaches at most one device (the interfaces a setting names,
// the adapter on one serial port), the whole find and open: the kit
// keeps the type filter, writes the record of the device found with the
// library's mark, and checks that mark and the type before an open. The
// library supplies the probe (is the device there, and what tells it
// apart) and the open of the device the record describes.
//
//     class XyzBackend final : public zarlib::SingleDeviceBackend {
//     public:
//         XyzBackend() : SingleDeviceBackend("qelzar40 (XYZ)", 14, DeviceTypeOsko, 0x58595A31) {}  // "XYZ1"
//     private:
//         std::optional<Probed> Probe() override;
//         std::unique_ptr<zarlib::OpenDevice> OpenFound(const ZarDevice& record) override;
//     };
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "library_common/device_kit.h"

namespace zarlib {

// Whether a find for deviceTypes (0xFFFF: every type; else a mask of
// types) asks for devices of the type.
constexpr bool TypeWanted(std::uint32_t deviceTypes, std::int32_t typeCode) {
    return deviceTypes == 0xFFFF || (deviceTypes & static_cast<std::uint32_t>(typeCode)) != 0;
}

// The record a find fills for a device: its type, the library's mark in
// libraryData2 (so that an open can tell a record this library's find
// filled), and the library's own data1, serial number and data3.
ZarDevice FoundRecord(std::int32_t typeCode, std::uint32_t mark, std::uint32_t data1, std::int32_t serialNumber,
                      std::uint32_t data3 = 0);
// Whether this library's find (its mark) filled the record for a device of
// the type.
constexpr bool IsFoundRecord(const ZarDevice& record, std::int32_t typeCode, std::uint32_t mark) {
    return record.libraryData2 == mark && record.typeCode == typeCode;
}

class SingleDeviceBackend : public Backend {
public:
    // The library's name on stderr ("qelzar40 (NAME)", a text that lives as
    // long as the library) and its version. Every record its find fills has
    // the type typeCode and the mark in libraryData2.
    SingleDeviceBackend(const char* name, std::int32_t version, std::int32_t typeCode, std::uint32_t mark)
        : name_(name), version_(version), typeCode_(typeCode), mark_(mark) {}

    const char* Name() const final { return name_; }
    std::int32_t Version() const final { return version_; }

    // A find for types that do not include the library's finds nothing and
    // probes nothing. Otherwise the probe decides: a failed probe fails the
    // find, an absent device is none found, a present one is written into
    // the first record when there is room.
    std::optional<std::int32_t> Find(std::uint32_t deviceTypes, ZarDevice* devices, std::int32_t room) final;
    // Null for a record this library's find did not fill; else OpenFound.
    std::unique_ptr<OpenDevice> Open(const ZarDevice& record) final;

    std::int32_t TypeCode() const { return typeCode_; }

protected:
    // What the probe found.
    struct Probed {
        bool present = false;
        // What the record carries to the open: libraryData1 (a fingerprint
        // of the setting, so that an open can tell the setting changed),
        // the serial number shown to the user, and libraryData3.
        std::uint32_t fingerprint = 0;
        std::int32_t serialNumber = 0;
        std::uint32_t detail = 0;
    };
    // Looks for the device now. nullopt when the find itself fails (a
    // wrong setting); absent when there is no device. Either is said on
    // stderr with Diagnose.
    virtual std::optional<Probed> Probe() = 0;
    // Opens the device of a record this library's find filled; null, said
    // with Diagnose, when it cannot.
    virtual std::unique_ptr<OpenDevice> OpenFound(const ZarDevice& record) = 0;

private:
    const char* const name_;
    const std::int32_t version_;
    const std::int32_t typeCode_;
    const std::uint32_t mark_;
};

}  // namespace zarlib
