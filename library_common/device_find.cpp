#include "library_common/device_find.h"

namespace zarlib {

ZarDevice FoundRecord(std::int32_t typeCode, std::uint32_t mark, std::uint32_t data1, std::int32_t serialNumber,
                      std::uint32_t data3) {
    ZarDevice record{};
    record.typeCode = typeCode;
    record.libraryData1 = data1;
    record.libraryData2 = mark;
    record.libraryData3 = data3;
    record.serialNumber = serialNumber;
    return record;
}

std::optional<std::int32_t> SingleDeviceBackend::Find(std::uint32_t deviceTypes, ZarDevice* devices,
                                                      std::int32_t room) {
    if (!TypeWanted(deviceTypes, typeCode_)) return 0;
    const std::optional<Probed> probed = Probe();
    if (!probed) return std::nullopt;
    if (!probed->present) return 0;
    if (room > 0) devices[0] = FoundRecord(typeCode_, mark_, probed->fingerprint, probed->serialNumber, probed->detail);
    return 1;
}

std::unique_ptr<OpenDevice> SingleDeviceBackend::Open(const ZarDevice& record) {
    if (!IsFoundRecord(record, typeCode_, mark_)) return nullptr;
    return OpenFound(record);
}

}  // namespace zarlib
