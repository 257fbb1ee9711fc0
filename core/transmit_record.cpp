/*
 * Turns the texts and choices of the transmit group into one device record. The data part is
 * filled the same way for every network; the network then decides whether the storage shared by
 * identifier and header bytes receives the one or the other.
 */
#include "core/transmit_record.h"

#include <cstring>

#include "core/hex_text.h"

namespace {
// The low eight bits of a text read as hexadecimal.
std::uint8_t hexByte(std::string_view text) { return static_cast<std::uint8_t>(HexTextToInt(text) & 0xFF); }
}  // namespace

DeviceMessage BuildTransmitRecord(const TransmitFields& fields) {
    // Starts with all fields zero, so whatever is not set below goes out as 0. That includes
    // Network: the chosen network only selects the form here and is not stored in the record.
    DeviceMessage record{};
    record.DataLength = static_cast<std::uint8_t>(fields.dataCount);
    // An empty text gives 0, and a longer one keeps its last two digits: "1FF" becomes 0xFF.
    for (int i = 0; i < 8; ++i) record.DataBytes[i] = hexByte(fields.dataBytes[i]);

    if (IsTransmitCanForm(fields.network)) {
        // The cast keeps the bit pattern: "FFFFFFFF" is read as -1 and becomes 0xFFFFFFFF again.
        record.ArbitrationId = static_cast<std::uint32_t>(HexTextToInt(fields.arbitrationId));
        std::uint32_t flags = 0;
        if (fields.extendedId) flags |= StatusExtendedId;
        if (fields.remoteFrame) flags |= StatusRemoteFrame;
        record.StatusFlags = flags;
        record.StatusFlags2 = 0;
    } else {
        record.StatusFlags = 0;
        record.StatusFlags2 = 0;
        record.HeaderLength = static_cast<std::uint8_t>(fields.headerCount);
        std::uint8_t header[4] = {};
        // Stops at three, so header[3] keeps its 0. All three texts are converted even when
        // headerCount is smaller.
        for (int i = 0; i < 3; ++i) header[i] = hexByte(fields.headerBytes[i]);
        std::memcpy(record.HeaderBytes, header, sizeof header);
    }
    return record;
}
