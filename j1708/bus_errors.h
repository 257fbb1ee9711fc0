// The error numbers of the J1708 library: one per failure on the bus or of
// the library's dealings with the serial adapter, on a network, in the
// kit's family SerialBusFailures (library_common/error_families.h):
// failure CC on network NN (0: the adapter itself) is the family's base |
// CC << 8 | NN, with a short and a long description each. Damaged
// messages and messages longer than the record are counted losses,
// described by library_common.
#pragma once

#include <cstdint>

#include "library_common/error_table.h"

namespace j1708 {

enum class Failure : std::uint8_t {
    Collision = 1,   // another sender's bytes instead of the echo, every attempt
    NoEcho,          // an adapter that echoes gave nothing back, every attempt
    BusNeverIdle,    // the bus did not fall idle long enough to send
    Unplugged,       // the serial line hung up (EIO, POLLHUP)
    WriteFailed,     // the message could not be written to the line in time
    NoSuchNetwork,   // any network but J1708
    HeaderRefused,   // a header of other than one byte (the MID)
    LengthRefused,   // no data bytes, or more than the record holds
    NoBitTiming,     // the classic block and the third-generation records
    BitRateRefused,  // a bit rate other than the line's, or on another network
    Last = BitRateRefused,
};

std::int32_t ErrorNumber(Failure failure, std::uint8_t network);
// False for a number that is not one of this library's.
bool DescribeBusError(std::int32_t number, zarlib::ErrorDescription& out);

}  // namespace j1708
