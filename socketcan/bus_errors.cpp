#include "socketcan/bus_errors.h"

#include <cerrno>
#include <string>

#include <linux/can/error.h>

#include "device/device_message.h"
#include "library_common/error_families.h"

namespace zarbus {

namespace {

using zarlib::ErrorFamily;

// The pointers refer to string literals, which live as long as the program, so nothing is owned or
// freed. Text built at run time would need another type here.
struct Text {
    const char* shortText;  // follows the network's name
    const char* longText;
    // Graded from 0 to 2 in the tables below: 0 for a recovery or a normal occurrence such as lost
    // arbitration, 1 for a disturbance, 2 for lost frames, a dead bus or an operation that was not
    // carried out.
    std::int32_t severity;
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new BusEvent without text. The event may come from a cast of an arbitrary byte, so values
// outside the enumeration do arrive here.
bool eventText(BusEvent event, Text& text) {
    switch (event) {
        case BusEvent::BusOff:
            text = {"bus off",
                    "The controller saw too many errors and left the bus: it neither sends nor receives until it is "
                    "restarted (ip link set DEV type can restart-ms 100, or down and up). Check the wiring, the "
                    "termination and that every node runs at the same bit rate.",
                    2};
            return true;
        case BusEvent::ErrorPassive:
            text = {"error passive",
                    "The controller's error counters passed 127: it still takes part in the bus but may no longer "
                    "signal errors actively. Frames are failing on this bus; check its bit rate and wiring.",
                    1};
            return true;
        case BusEvent::ErrorWarning:
            text = {"error warning",
                    "The controller's error counters passed 96, a sign of a disturbed bus.", 1};
            return true;
        case BusEvent::ErrorActive:
            text = {"error active again", "The controller's error counters fell back; it takes part in the bus "
                                          "normally again.",
                    0};
            return true;
        case BusEvent::NoAck:
            text = {"no acknowledge",
                    "A frame sent on this bus was not acknowledged: no other node receives it. Another node must be "
                    "connected and run at the same bit rate.",
                    2};
            return true;
        case BusEvent::ControllerRxOverflow:
            text = {"controller receive overflow",
                    "The controller's own receive buffer overflowed: frames were lost before the driver could read "
                    "them.",
                    2};
            return true;
        case BusEvent::ControllerTxOverflow:
            text = {"controller transmit overflow", "The controller's own transmit buffer overflowed.", 2};
            return true;
        case BusEvent::TxTimeout:
            text = {"transmit timeout", "The driver gave up on a frame that the controller did not send in time.",
                    2};
            return true;
        case BusEvent::LostArbitration:
            text = {"arbitration lost",
                    "A frame lost the arbitration to a frame of higher priority; the controller retries it.", 0};
            return true;
        case BusEvent::StuffError:
            text = {"stuff error",
                    "More than five equal bits in a row were seen on the bus: a sign of a wrong bit rate or "
                    "disturbed wiring.",
                    1};
            return true;
        case BusEvent::FormError:
            text = {"form error", "A fixed-form field of a frame held a wrong bit.", 1};
            return true;
        case BusEvent::BitError:
            text = {"bit error", "The controller read back another bit than it sent.", 1};
            return true;
        case BusEvent::CrcError:
            text = {"CRC error", "A frame arrived with a wrong checksum.", 1};
            return true;
        case BusEvent::ProtocolError:
            text = {"protocol error", "The controller reported a violation of the CAN protocol.", 1};
            return true;
        case BusEvent::TransceiverError:
            text = {"transceiver error",
                    "The transceiver reported a fault of the bus wires (open or shorted CAN high or CAN low).", 2};
            return true;
        case BusEvent::BusError:
            text = {"bus error", "The controller reported an error on the bus.", 1};
            return true;
        case BusEvent::Restarted:
            text = {"controller restarted", "The controller was restarted after a bus off and is on the bus again.",
                    0};
            return true;
        case BusEvent::ControllerProblem:
            text = {"controller problem", "The driver reported a problem of the controller without details.", 1};
            return true;
    }
    // Reached for a byte that is no enumerator, such as 0 or 19; text is left as it was.
    return false;
}

bool failureText(Failure failure, Text& text) {
    switch (failure) {
        case Failure::NoInterface:
            text = {"no interface",
                    "This network has no SocketCAN interface on this device: ZARVO_BUS names the interface of each "
                    "CAN network (for example HSCAN=can0,MSCAN=vcan1); header-form networks have none. Nothing "
                    "was done.",
                    2};
            return true;
        case Failure::IdentifierTooWide:
            text = {"identifier too wide",
                    "A standard identifier has 11 bits (up to 7FF) and an extended one 29 bits (up to 1FFFFFFF, "
                    "with Xtd). Nothing was sent.",
                    2};
            return true;
        case Failure::DataTooLong:
            text = {"too many data bytes", "A CAN frame carries at most 8 data bytes. Nothing was sent.", 2};
            return true;
        case Failure::InterfaceDown:
            text = {"interface down",
                    "The interface is down (ip link set DEV up brings it up); nothing is sent or received on it "
                    "until then.",
                    2};
            return true;
        case Failure::TxQueueFull:
            text = {"transmit queue full",
                    "The interface's transmit queue is full: the adapter does not take frames as fast as they are "
                    "sent, or cannot send at all (no other node, bus off). The frame was not sent.",
                    2};
            return true;
        case Failure::InterfaceGone:
            text = {"interface removed",
                    "The interface of this network no longer exists (the adapter was unplugged or the interface "
                    "deleted). Close the device and open it again once the interface is back.",
                    2};
            return true;
        case Failure::SendFailed:
            text = {"send failed", "The kernel refused the frame. Nothing was sent.", 2};
            return true;
        case Failure::BitRateRefused:
            text = {"bit timing refused",
                    "The kernel refused the bit rate or timing: the controller does not support that value (out "
                    "of its range, or not one of the fixed rates of the adapter). The bit rate was not changed.",
                    2};
            return true;
        case Failure::NoBitRate:
            text = {"no bit rate",
                    "The interface has no bit rate to set (a virtual CAN interface such as vcan). The bit rate was "
                    "not changed.",
                    2};
            return true;
        case Failure::NeedsPrivilege:
            text = {"bit rate needs privileges",
                    "Setting the bit rate of an interface needs the capability CAP_NET_ADMIN (run as root, or give "
                    "the program the capability). The bit rate was not changed.",
                    2};
            return true;
        case Failure::BitRateFailed:
            text = {"bit rate not set", "The kernel did not take the bit rate. The bit rate was not changed.", 2};
            return true;
        case Failure::NoBitTiming:
            text = {"no bit timing",
                    "The interface reports no bit timing (a virtual CAN interface such as vcan has none).", 2};
            return true;
        case Failure::NoClock:
            text = {"no controller clock",
                    "The interface reports no controller clock, so fixed timing in time quanta cannot be set; set "
                    "a bit rate instead.",
                    2};
            return true;
        case Failure::InvalidTiming:
            text = {"invalid bit timing",
                    "The timing values cannot work: a BRP of 0, segments of 0, or CNF registers that do not "
                    "synchronise. Nothing was changed.",
                    2};
            return true;
        case Failure::ReceiveFailed:
            text = {"receive error", "The interface's socket reported an error while receiving.", 1};
            return true;
        case Failure::NoTripleSampling:
            text = {"cannot sample three times",
                    "CNF2 bit 6 (SAM) asks for triple sampling, which this interface's controller does not "
                    "support. The bit rate was not changed.",
                    2};
            return true;
    }
    return false;
}

}  // namespace

std::int32_t EventNumber(BusEvent event, std::uint8_t network) {
    return zarlib::FamilyNumber(ErrorFamily::CanControllerEvents, static_cast<std::uint8_t>(event), network);
}

std::int32_t FailureNumber(Failure failure, std::uint8_t network) {
    return zarlib::FamilyNumber(ErrorFamily::CanInterfaceFailures, static_cast<std::uint8_t>(failure), network);
}

bool DescribeBusError(std::int32_t number, zarlib::ErrorDescription& out) {
    std::uint8_t kind = 0, network = 0;
    Text text{};
    bool known = false;
    if (zarlib::SplitFamilyNumber(number, ErrorFamily::CanControllerEvents, kind, network))
        known = eventText(static_cast<BusEvent>(kind), text);
    else if (zarlib::SplitFamilyNumber(number, ErrorFamily::CanInterfaceFailures, kind, network))
        known = failureText(static_cast<Failure>(kind), text);
    else
        return zarlib::DescribeError(number, out);
    if (!known) return false;
    out = {zarlib::OnNetwork(network, text.shortText), text.longText, text.severity, 0};
    return true;
}

// The caller must pass error frames only: CAN_ERR_FLAG is not tested, and the identifier of a data
// frame would be read as error classes. One frame can set several classes and so give several
// numbers, in the order of the tests below.
std::vector<std::int32_t> ErrorsOfFrame(const can_frame& frame, std::uint8_t network) {
    std::vector<std::int32_t> numbers;
    // Drops the flag bits above the 29 class bits. If CAN_ERR_FLAG stayed in, the last test would
    // take a frame that only carries counters for a controller problem.
    const canid_t cls = frame.can_id & CAN_ERR_MASK;
    const std::uint8_t* d = frame.data;
    // The detail bytes count only in a frame of the full error length. In a shorter one they are
    // read as 0, which leads to the general events ControllerProblem and ProtocolError.
    const bool hasData = frame.len >= CAN_ERR_DLC;
    // Keeps each number at most once in the list, however many bits lead to it. The list holds a
    // handful of entries, so a linear search is enough.
    auto add = [&](BusEvent event) {
        const std::int32_t n = EventNumber(event, network);
        for (std::int32_t seen : numbers)
            if (seen == n) return;
        numbers.push_back(n);
    };

    if (cls & CAN_ERR_BUSOFF) add(BusEvent::BusOff);
    if (cls & CAN_ERR_CRTL) {
        // Byte 1 is a bit mask, so several tests can hold at once: 0x24 (transmit passive and
        // receive warning) gives ErrorPassive, then ErrorWarning. The receive and transmit sides
        // share one event.
        const std::uint8_t c = hasData ? d[1] : 0;
        if (c & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE)) add(BusEvent::ErrorPassive);
        if (c & (CAN_ERR_CRTL_RX_WARNING | CAN_ERR_CRTL_TX_WARNING)) add(BusEvent::ErrorWarning);
        if (c & CAN_ERR_CRTL_ACTIVE) add(BusEvent::ErrorActive);
        if (c & CAN_ERR_CRTL_RX_OVERFLOW) add(BusEvent::ControllerRxOverflow);
        if (c & CAN_ERR_CRTL_TX_OVERFLOW) add(BusEvent::ControllerTxOverflow);
        // Only a byte of 0 counts as "no details" here. A byte with just an untested bit adds
        // nothing at this point and is left to the final fallback.
        if (c == 0) add(BusEvent::ControllerProblem);
    }
    if (cls & CAN_ERR_ACK) add(BusEvent::NoAck);
    if (cls & CAN_ERR_PROT) {
        const std::uint8_t type = hasData ? d[2] : 0;
        const std::uint8_t location = hasData ? d[3] : 0;
        // Remembered so that the fallback below looks at this block alone; the list may already
        // hold BusOff or NoAck from earlier classes.
        const std::size_t before = numbers.size();
        if (type & CAN_ERR_PROT_STUFF) add(BusEvent::StuffError);
        if (type & CAN_ERR_PROT_FORM) add(BusEvent::FormError);
        if (type & (CAN_ERR_PROT_BIT | CAN_ERR_PROT_BIT0 | CAN_ERR_PROT_BIT1)) add(BusEvent::BitError);
        // The location is a code and not a mask, hence the comparison for equality: the two codes
        // share a bit. It is tested apart from the type, so a stuff error inside the CRC sequence
        // gives both StuffError and CrcError.
        if (location == CAN_ERR_PROT_LOC_CRC_SEQ || location == CAN_ERR_PROT_LOC_CRC_DEL) add(BusEvent::CrcError);
        if (numbers.size() == before) add(BusEvent::ProtocolError);
    }
    if (cls & CAN_ERR_TRX) add(BusEvent::TransceiverError);
    if (cls & CAN_ERR_TX_TIMEOUT) add(BusEvent::TxTimeout);
    if (cls & CAN_ERR_LOSTARB) add(BusEvent::LostArbitration);
    // The general bus error is reported only without the protocol class, whose block has then
    // already added something more exact or ProtocolError.
    if ((cls & CAN_ERR_BUSERROR) && !(cls & CAN_ERR_PROT)) add(BusEvent::BusError);
    if (cls & CAN_ERR_RESTARTED) add(BusEvent::Restarted);
    // CAN_ERR_CNT alone only carries the counters: no error of its own.
    if (numbers.empty() && (cls & ~CAN_ERR_CNT)) add(BusEvent::ControllerProblem);
    // Empty when the frame has no class set or only the counters, so callers must cope with no
    // number at all.
    return numbers;
}

// Expects the positive errno of a send that failed; 0 is not recognised as success and would come
// out as SendFailed.
Failure SendFailureOf(int error) {
    switch (error) {
        case ENETDOWN: return Failure::InterfaceDown;
        // ENOBUFS comes from a full queue of the interface, EAGAIN from a socket that would have
        // to block. Either way the frame was not taken and may be tried again later.
        case ENOBUFS:
        case EAGAIN: return Failure::TxQueueFull;
        case ENODEV:
        case ENXIO: return Failure::InterfaceGone;
        default: return Failure::SendFailed;
    }
}

// Takes the positive errno that the netlink functions return, after the caller has ruled out 0,
// which would give BitRateFailed. It is separate from SendFailureOf because the remaining errors
// mean something else for a configuration request; only ENODEV and ENXIO map alike.
Failure NetlinkFailureOf(int error) {
    switch (error) {
        case EINVAL:
        case ERANGE:
        case EDOM: return Failure::BitRateRefused;
        case EOPNOTSUPP: return Failure::NoBitRate;
        case EPERM:
        case EACCES: return Failure::NeedsPrivilege;
        case ENODEV:
        case ENXIO: return Failure::InterfaceGone;
        default: return Failure::BitRateFailed;
    }
}

// The flag must say what the request asked for, as it changes the meaning of EOPNOTSUPP alone:
// with true that is NoTripleSampling, with false NoBitRate. EPERM gives NeedsPrivilege in both
// cases.
Failure NetlinkFailureOf(int error, bool tripleSampling) {
    return tripleSampling && error == EOPNOTSUPP ? Failure::NoTripleSampling : NetlinkFailureOf(error);
}

}  // namespace zarbus
