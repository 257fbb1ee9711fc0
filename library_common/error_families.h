// The families of error numbers: every number a device library puts into
// an error queue belongs to one, and each family's base is listed here,
// once, so that no two libraries choose the same. A family's numbers are
//     base | code << 8 | network      (network 0: the device itself)
// and every description of one on a network has one form, "NETWORK: text"
// ("HS CAN: bus off"). The kit's own numbers (error_table.h) are below
// 0x10000, the counted losses at 0x40000000 and above.
//
// A new library that reports failures of its own adds a family below,
// named for what it reports (not for the library), and describes its
// numbers with DescribeFamilyNumber from a table of FamilyText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "library_common/error_table.h"

namespace zarlib {

enum class ErrorFamily : std::int32_t {
    CanControllerEvents = 0x00010000,   // what a CAN controller's error frames report (bus off, no ACK...)
    CanInterfaceFailures = 0x00020000,  // an operation on a CAN interface that failed (down, gone, refused)
    // 0x00030000 was never used; kept free so that no old log is misread.
    ObdAdapterFailures = 0x00040000,    // an OBD adapter's answers and the library's dealings with it
    SerialBusFailures = 0x00050000,     // a bus driven through a transceiver on a serial line: collisions,
                                        // missing echoes, messages refused, the line's own failures
};

inline constexpr std::int32_t FamilyMask = 0x7FFF0000;

constexpr std::int32_t FamilyNumber(ErrorFamily family, std::uint8_t code, std::uint8_t network) {
    return static_cast<std::int32_t>(family) | static_cast<std::int32_t>(code) << 8 | network;
}

// The code and network of a number of the family; false for a number of
// another family (or none).
bool SplitFamilyNumber(std::int32_t number, ErrorFamily family, std::uint8_t& code, std::uint8_t& network);

// "NETWORK: text"; a network the record gives no name is "Network N", and
// network 0 is the device itself, named `itself`.
std::string OnNetwork(std::uint8_t network, const std::string& text, const char* itself = "device");

// One entry of a family's table of descriptions.
struct FamilyText {
    std::uint8_t code;
    const char* shortText;  // after "NETWORK: "
    const char* longText;
    std::int32_t severity;  // 0 information, 1 warning, 2 error
};

// The description of a number of the family from its table; false for a
// number of another family or a code the table lacks.
bool DescribeFamilyNumber(std::int32_t number, ErrorFamily family, std::span<const FamilyText> texts,
                          const char* itself, ErrorDescription& out);

}  // namespace zarlib
