/*
 * Answers a search for a backend with at most one device: Find filters by type, asks Probe and
 * fills one record, and Open accepts a record only if its mark and type match before passing it to
 * OpenFound.
 */
#include "library_common/single_device.h"

namespace zarlib {

std::optional<std::int32_t> SingleDeviceBackend::Find(std::uint32_t deviceTypes, ZarDevice* devices,
                                                      std::int32_t room) {
    const bool wanted = deviceTypes == 0xFFFF || (deviceTypes & static_cast<std::uint32_t>(typeCode_)) != 0;
    if (!wanted) return 0;
    const std::optional<Probed> probed = Probe();
    // A probe without a result stays nullopt, apart from the 0 for a device that is absent.
    if (!probed) return std::nullopt;
    if (!probed->present) return 0;
    // Without room the record is not written, but the device still counts as 1.
    if (room > 0) {
        devices[0] = {};
        devices[0].typeCode = typeCode_;
        devices[0].libraryData1 = probed->fingerprint;
        devices[0].libraryData2 = mark_;
        devices[0].libraryData3 = probed->detail;
        devices[0].serialNumber = probed->serialNumber;
    }
    return 1;
}

std::unique_ptr<OpenDevice> SingleDeviceBackend::Open(const ZarDevice& record) {
    if (record.libraryData2 != mark_ || record.typeCode != typeCode_) return nullptr;
    return OpenFound(record);
}

}  // namespace zarlib
