// The error numbers of the real-bus device library and their descriptions.
//
// Two families of the kit's list (library_common/error_families.h), besides
// the shared numbers and the counted losses of library_common:
//  - CanControllerEvents, taken from the CAN error frames of an interface:
//      the family's base | event << 8 | network
//  - CanInterfaceFailures, of an operation on one network (the kernel
//    refused, the interface is gone, the identifier is too wide...):
//      the family's base | failure << 8 | network
// Every number is positive.
#pragma once

#include <cstdint>
#include <vector>

#include <linux/can.h>

#include "library_common/error_table.h"

namespace zarbus {

enum class BusEvent : std::uint8_t {
    BusOff = 1,
    ErrorPassive,
    ErrorWarning,
    ErrorActive,        // back to error active
    NoAck,
    ControllerRxOverflow,
    ControllerTxOverflow,
    TxTimeout,
    LostArbitration,
    StuffError,
    FormError,
    BitError,
    CrcError,
    ProtocolError,      // a protocol violation of another kind
    TransceiverError,
    BusError,           // a bus error the controller does not detail
    Restarted,
    ControllerProblem,  // a controller problem the driver does not detail
};

enum class Failure : std::uint8_t {
    NoInterface = 1,     // the network has no interface on this device
    IdentifierTooWide,   // more than 11 bits (29 with StatusExtendedId)
    DataTooLong,         // DataLength above 8
    InterfaceDown,       // ENETDOWN
    TxQueueFull,         // ENOBUFS, EAGAIN
    InterfaceGone,       // ENODEV, ENXIO: the interface was removed
    SendFailed,          // any other error of a send
    BitRateRefused,      // the kernel refused the value (EINVAL, ERANGE)
    NoBitRate,           // the interface has no bit rate (EOPNOTSUPP: vcan)
    NeedsPrivilege,      // EPERM, EACCES: no CAP_NET_ADMIN
    BitRateFailed,       // any other error of netlink
    NoBitTiming,         // the interface reports no bit timing to read
    NoClock,             // fixed timing asked of an interface without a clock
    InvalidTiming,       // a BRP of 0, or registers that do not synchronise
    ReceiveFailed,       // the interface's socket reported another error
    NoTripleSampling,    // CNF2's SAM bit asked of a controller that samples once
};

// Counted losses are the kit's numbers (library_common/error_table.h).
using zarlib::DecodeLoss;
using zarlib::Loss;
using zarlib::LossNumber;
using zarlib::MaxLossCount;

std::int32_t EventNumber(BusEvent event, std::uint8_t network);
std::int32_t FailureNumber(Failure failure, std::uint8_t network);

// The description of any number the library reports (its own and the shared
// ones); false for a number it never reports.
bool DescribeBusError(std::int32_t number, zarlib::ErrorDescription& out);

// The error numbers that one CAN error frame of the interface carrying the
// network stands for, in a fixed order; a frame with no known class gives
// one ControllerProblem.
std::vector<std::int32_t> ErrorsOfFrame(const can_frame& frame, std::uint8_t network);

// The failure that an errno of a send stands for.
Failure SendFailureOf(int error);
// The failure that an errno of a netlink request stands for.
Failure NetlinkFailureOf(int error);
// The same for a request that set the timing with triple sampling on: the
// kernel's EOPNOTSUPP then says the controller cannot sample three times.
Failure NetlinkFailureOf(int error, bool tripleSampling);

}  // namespace zarbus
