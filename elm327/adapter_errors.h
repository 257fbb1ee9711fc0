// The error numbers of the ELM327 library: one per failure of the adapter
// or of the library's dealings with it, on a network, in the kit's family
// ObdAdapterFailures (library_common/error_families.h): failure CC on
// network NN (0: the adapter itself) is the family's base | CC << 8 | NN,
// with a short and a long description each. The shared numbers and the
// counted losses (an overrun of the adapter's buffer, damaged messages) are
// described by library_common.
#pragma once

#include <cstdint>

#include "library_common/error_table.h"

namespace elm {

enum class Failure : std::uint8_t {
    // The adapter's own texts.
    UnableToConnect = 1,
    BusBusy,
    BusError,
    CanError,
    DataError,
    RxError,
    Stopped,
    NoData,
    BusInitError,
    NotUnderstood,
    // The library's.
    NoPrompt,           // no prompt within the time-out
    Unplugged,          // the serial line hung up (EIO, POLLHUP)
    UnreadableLine,     // a line that is neither a message nor a known text
    NoSuchNetwork,      // J1708, MS CAN...: the adapter has no such bus
    HeaderRefused,      // a header of other than three bytes, an identifier too wide
    LengthRefused,      // no data bytes, or more than the adapter sends
    RemoteFrameRefused,
    BitRateRefused,     // Quick Set: only 500 and 250 kbit/s on HS CAN
    NoBitTiming,        // the classic block and the third-generation records
    MonitorMissing,     // the adapter answered "?" to ATMA
    WriteFailed,        // a command could not be written
    // The adapter's own texts of its state.
    LowVoltageReset,    // "LV RESET"
    FeedbackError,      // "FB ERROR"
    CanReset,           // "ERR94"
    InternalError,      // "ERRnn"
    ActivityAlert,      // "ACT ALERT"
    LowPowerAlert,      // "LP ALERT"
    // The library's.
    AdapterReset,       // the adapter restarted (its identity unasked, LV RESET, echo back): set up again
    // A setting the adapter answered "?" to, each named.
    LacksE0,
    LacksL0,
    LacksS0,
    LacksAL,
    LacksCAF0,
    LacksD1,
    LacksCP,
    RawCanRefused,      // without ATCAF0: data that is not a single frame of its own length byte
    PriorityRefused,    // without ATCP: a 29-bit identifier whose priority is not the adapter's default
    Last = PriorityRefused,
};

std::int32_t ErrorNumber(Failure failure, std::uint8_t network);
// False for a number that is not one of this library's.
bool DescribeAdapterError(std::int32_t number, zarlib::ErrorDescription& out);

}  // namespace elm
