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
     "The adapter's OBD CAN protocols run at 500 kbit/s (ATSP 6 and 7) or 250 kbit/s (ATSP 8 and 9) only.", 2},
    {code(Failure::NoBitTiming), "no bit timing",
     "The adapter exposes no raw bit timing: neither the classic configuration block nor the third-generation "
     "settings records can be read or written. Use Quick Set on HS CAN (500000 or 250000).", 2},
    {code(Failure::MonitorMissing), "adapter cannot monitor",
     "The adapter answered ? to ATMA: bus traffic between transmissions cannot be shown.", 1},
    {code(Failure::SettingMissing), "adapter lacks a setting",
     "The adapter answered ? to one of ATS0, ATD1, ATAL, ATCAF0, ATCP: the library works without it where it can "
     "(longer lines, no 8-byte messages, no 29-bit identifiers).", 1},
    {code(Failure::WriteFailed), "cannot write to the adapter",
     "A command could not be written to the serial line within the time-out.", 2},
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
