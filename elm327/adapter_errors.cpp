#include "elm327/adapter_errors.h"

#include "device/networks.h"
#include "library_common/error_families.h"

namespace elm {

namespace {

constexpr zarlib::ErrorFamily Family = zarlib::ErrorFamily::ObdAdapterFailures;

constexpr std::uint8_t code(Failure failure) { return static_cast<std::uint8_t>(failure); }

constexpr zarlib::FamilyText texts[] = {
    {code(Failure::UnableToConnect), "UNABLE TO CONNECT",
     "The adapter found no vehicle answering on this bus (ignition off, wrong protocol, or no such bus in the "
     "vehicle). The message was not sent.", 2},
    {code(Failure::BusBusy), "BUS BUSY",
     "The adapter found the bus too busy to send on, or a short circuit on its wires. The message was not sent.", 2},
    {code(Failure::BusError), "BUS ERROR",
     "The adapter saw a fault on the bus wires (a short or an open circuit, an invalid signal). The message was not "
     "sent.", 2},
    {code(Failure::CanError), "CAN ERROR",
     "The adapter's CAN controller could not send or receive: a wrong bit rate, no other node acknowledging, or a "
     "wiring fault. The message was not sent.", 2},
    {code(Failure::DataError), "DATA ERROR",
     "The adapter received an answer it could not decode (wrong length or format).", 1},
    {code(Failure::RxError), "<RX ERROR",
     "The adapter received a message that was damaged on the wire; it was discarded.", 1},
    {code(Failure::Stopped), "STOPPED",
     "The adapter stopped what it was doing because a character arrived from the computer.", 1},
    {code(Failure::NoData), "NO DATA",
     "The message was sent, but no message answered within the adapter's time-out.", 0},
    {code(Failure::BusInitError), "BUS INIT: ...ERROR",
     "The adapter could not initialise the ISO bus (no vehicle answered the wake-up). The message was not sent.", 2},
    {code(Failure::NotUnderstood), "adapter answered ?",
     "The adapter did not understand a command the library sent: a clone without that command, or a message "
     "it cannot send.", 2},
    {code(Failure::NoPrompt), "adapter did not answer",
     "The adapter did not finish its answer with its prompt within the time-out; the operation was given up.", 2},
    {code(Failure::Unplugged), "adapter unplugged",
     "The serial line of the adapter hung up (the USB adapter was pulled out or the Bluetooth link dropped). "
     "Close the port and open it again once the adapter is back.", 2},
    {code(Failure::UnreadableLine), "unreadable line from the adapter",
     "The adapter sent a line that is neither a message nor one of its texts (noise on the serial line or a "
     "wrong baud rate); it was ignored.", 1},
    {code(Failure::NoSuchNetwork), "not a bus of the adapter",
     "An ELM327 adapter carries Ford SCP (J1850 PWM), J1850 VPW, ISO 9141/KWP2000 and HS CAN only.", 2},
    {code(Failure::HeaderRefused), "header refused",
     "The adapter sends three header bytes on J1850 and ISO, and 11-bit (29-bit with Xtd) identifiers on CAN.", 2},
    {code(Failure::LengthRefused), "data length refused",
     "The adapter sends messages of 1 to 7 data bytes (8 where it takes ATAL, and on CAN).", 2},
    {code(Failure::RemoteFrameRefused), "remote frame refused", "The adapter sends no CAN remote frames.", 2},
    {code(Failure::BitRateRefused), "bit rate refused",
     "The adapter's OBD CAN protocols run at 500 kbit/s (ATSP 6 and 7) or 250 kbit/s (ATSP 8 and 9) only; the "
     "other buses at their fixed rates: J1850 VPW 10400, Ford SCP 41600, ISO 10400 bit/s.", 2},
    {code(Failure::NoBitTiming), "no bit timing",
     "The adapter exposes no raw bit timing: neither the classic configuration block nor the third-generation "
     "settings records can be read or written. Use Quick Set on HS CAN (500000 or 250000).", 2},
    {code(Failure::MonitorMissing), "adapter cannot monitor",
     "The adapter answered ? to ATMA: bus traffic between transmissions cannot be shown.", 1},
    {code(Failure::WriteFailed), "cannot write to the adapter",
     "A command could not be written to the serial line within the time-out.", 2},
    {code(Failure::LowVoltageReset), "LV RESET",
     "The adapter's supply voltage dipped (the engine cranking, a loose plug) and the adapter restarted. The "
     "message in flight was not answered; the library sets the adapter up again.", 2},
    {code(Failure::FeedbackError), "FB ERROR",
     "What the adapter sent did not come back on its bus wires (a wiring fault, or no vehicle on this bus). The "
     "message was not sent.", 2},
    {code(Failure::CanReset), "ERR94",
     "The adapter met a fatal CAN error and reset its CAN system (a wrong bit rate or a wiring fault). The "
     "message was not sent.", 2},
    {code(Failure::InternalError), "adapter internal error (ERRnn)",
     "The adapter reported one of its internal errors (ERR followed by two digits). The message was not sent.", 2},
    {code(Failure::ActivityAlert), "ACT ALERT",
     "The adapter saw no activity for a long time and goes to low power soon. The message was not sent.", 1},
    {code(Failure::LowPowerAlert), "LP ALERT",
     "The adapter goes to low power now; it wakes at the next character. The message was not sent.", 1},
    {code(Failure::AdapterReset), "adapter reset: set up again",
     "The adapter restarted by itself (its identity came unasked, LV RESET, or its echo came back): its settings "
     "were back at their defaults. The library set it up again (the settings, the protocol and header of the "
     "current bus, the monitor); the call in flight failed, the next ones work.", 1},
    {code(Failure::LacksE0), "adapter lacks ATE0",
     "The adapter answered ? to ATE0 (echo off): the library reads its answers with the echo.", 1},
    {code(Failure::LacksL0), "adapter lacks ATL0",
     "The adapter answered ? to ATL0 (no linefeeds): the library reads its lines with linefeeds.", 1},
    {code(Failure::LacksS0), "adapter lacks ATS0",
     "The adapter answered ? to ATS0 (no spaces): the library reads its lines with spaces.", 1},
    {code(Failure::LacksAL), "adapter lacks ATAL",
     "The adapter answered ? to ATAL (long messages): messages of 8 data bytes cannot be sent on J1850 and ISO.",
     1},
    {code(Failure::LacksCAF0), "adapter lacks ATCAF0",
     "The adapter answered ? to ATCAF0 (CAN data sent as given): it adds the ISO 15765 length byte itself. A CAN "
     "message goes out only when its first data byte is the number of the bytes after it (1 to 7): the adapter "
     "is given the rest and puts the length byte back, so the bus sees the typed bytes first.", 1},
    {code(Failure::LacksD1), "adapter lacks ATD1",
     "The adapter answered ? to ATD1 (CAN data length shown): the library reads its CAN lines without it.", 1},
    {code(Failure::LacksCP), "adapter lacks ATCP",
     "The adapter answered ? to ATCP (the priority of a 29-bit identifier): only 29-bit identifiers whose top five "
     "bits are the adapter's default priority, 18 hex, can be sent.", 1},
    {code(Failure::RawCanRefused), "CAN data refused: the adapter lacks ATCAF0",
     "Without ATCAF0 the adapter adds a length byte to what it is given: a CAN message is sent only when its first "
     "data byte is the number of bytes after it (1 to 7), so that the bus sees exactly the bytes typed. The "
     "message was not sent.", 2},
    {code(Failure::PriorityRefused), "29-bit priority refused: the adapter lacks ATCP",
     "Without ATCP the adapter sends every 29-bit identifier with its default priority, 18 hex, in the top five "
     "bits: an identifier with another priority cannot be sent. The message was not sent.", 2},
};

}  // namespace

std::int32_t ErrorNumber(Failure failure, std::uint8_t network) {
    return zarlib::FamilyNumber(Family, code(failure), network);
}

bool DescribeAdapterError(std::int32_t number, zarlib::ErrorDescription& out) {
    std::uint8_t failure = 0, network = 0;
    if (!zarlib::SplitFamilyNumber(number, Family, failure, network)) return false;
    if (network != 0 && !IsKnownNetwork(network)) return false;
    return zarlib::DescribeFamilyNumber(number, Family, texts, "adapter", out);
}

}  // namespace elm
