/*
 * Packs a failure and a network into one 32-bit error number, and turns such a number back into
 * words. ErrorNumber joins the parts by bit position; DescribeAdapterError splits them again,
 * looks the failure up in a constant table and puts the network's name before the text. Both
 * directions rest on the same bit layout, so a change to one needs the same change in the other.
 * No state is kept between calls.
 */
#include "elm327/adapter_errors.h"

#include <string>

#include "device/device_message.h"

namespace elm {

namespace {

// The base fills the upper half alone, which leaves bits 8 to 15 for the failure and bits 0 to 7
// for the network. That is why the parts can be joined with OR.
constexpr std::int32_t Base = 0x00040000;

// One row of the table. The severity is 2 where an operation could not be done, 1 where something
// was damaged, interrupted or missing but work goes on, and 0 for a mere lack of answers.
struct Text {
    Failure failure;
    const char* shortText;  // after the network's name
    const char* longText;
    std::int32_t severity;
};

// Rows are found by their failure value, so their order is free. A failure added to the enum
// without a row here would get a number that DescribeAdapterError rejects.
constexpr Text texts[] = {
    {Failure::UnableToConnect, "UNABLE TO CONNECT",
     "The adapter found no vehicle answering on this bus (ignition off, wrong protocol, or no such bus in the "
     "vehicle). The message was not sent.", 2},
    {Failure::BusBusy, "BUS BUSY",
     "The adapter found the bus too busy to send on, or a short circuit on its wires. The message was not sent.", 2},
    {Failure::BusError, "BUS ERROR",
     "The adapter saw a fault on the bus wires (a short or an open circuit, an invalid signal). The message was not "
     "sent.", 2},
    {Failure::CanError, "CAN ERROR",
     "The adapter's CAN controller could not send or receive: a wrong bit rate, no other node acknowledging, or a "
     "wiring fault. The message was not sent.", 2},
    {Failure::DataError, "DATA ERROR",
     "The adapter received an answer it could not decode (wrong length or format).", 1},
    {Failure::RxError, "<RX ERROR",
     "The adapter received a message that was damaged on the wire; it was discarded.", 1},
    {Failure::Stopped, "STOPPED",
     "The adapter stopped what it was doing because a character arrived from the computer.", 1},
    {Failure::NoData, "NO DATA",
     "The message was sent, but no message answered within the adapter's time-out.", 0},
    {Failure::BusInitError, "BUS INIT: ...ERROR",
     "The adapter could not initialise the ISO bus (no vehicle answered the wake-up). The message was not sent.", 2},
    {Failure::NotUnderstood, "adapter answered ?",
     "The adapter did not understand a command the library sent: a clone without that command, or a message "
     "it cannot send.", 2},
    {Failure::NoPrompt, "adapter did not answer",
     "The adapter did not finish its answer with its prompt within the time-out; the operation was given up.", 2},
    {Failure::Unplugged, "adapter unplugged",
     "The serial line of the adapter hung up (the USB adapter was pulled out or the Bluetooth link dropped). "
     "Close the port and open it again once the adapter is back.", 2},
    {Failure::UnreadableLine, "unreadable line from the adapter",
     "The adapter sent a line that is neither a message nor one of its texts (noise on the serial line or a "
     "wrong baud rate); it was ignored.", 1},
    {Failure::NoSuchNetwork, "not a bus of the adapter",
     "An ELM327 adapter carries Ford SCP (J1850 PWM), J1850 VPW, ISO 9141/KWP2000 and HS CAN only.", 2},
    {Failure::HeaderRefused, "header refused",
     "The adapter sends three header bytes on J1850 and ISO, and 11-bit (29-bit with Xtd) identifiers on CAN.", 2},
    {Failure::LengthRefused, "data length refused",
     "The adapter sends messages of 1 to 7 data bytes (8 where it takes ATAL, and on CAN).", 2},
    {Failure::RemoteFrameRefused, "remote frame refused", "The adapter sends no CAN remote frames.", 2},
    {Failure::BitRateRefused, "bit rate refused",
     "The adapter's OBD CAN protocols run at 500 kbit/s (ATSP 6 and 7) or 250 kbit/s (ATSP 8 and 9) only.", 2},
    {Failure::NoBitTiming, "no bit timing",
     "The adapter exposes no raw bit timing: neither the classic configuration block nor the third-generation "
     "settings records can be read or written. Use Quick Set on HS CAN (500000 or 250000).", 2},
    {Failure::MonitorMissing, "adapter cannot monitor",
     "The adapter answered ? to ATMA: bus traffic between transmissions cannot be shown.", 1},
    {Failure::SettingMissing, "adapter lacks a setting",
     "The adapter answered ? to one of ATS0, ATD1, ATAL, ATCAF0, ATCP: the library works without it where it can "
     "(longer lines, no 8-byte messages, no 29-bit identifiers).", 1},
    {Failure::WriteFailed, "cannot write to the adapter",
     "A command could not be written to the serial line within the time-out.", 2},
};

// Takes the raw byte instead of a Failure because the number may come from elsewhere and hold a
// value outside the enum; 0, for one, has no row and gives nullptr.
const Text* textOf(std::uint32_t code) {
    for (const Text& t : texts)
        if (static_cast<std::uint32_t>(t.failure) == code) return &t;
    return nullptr;
}

}  // namespace

// BusBusy (2) on network 5 gives 0x00040000 | 0x0200 | 0x05 = 0x00040205. Network 0 stands for the
// adapter itself.
std::int32_t ErrorNumber(Failure failure, std::uint8_t network) {
    return Base | static_cast<std::int32_t>(static_cast<std::uint32_t>(failure) << 8) | network;
}

bool DescribeAdapterError(std::int32_t number, zarlib::ErrorDescription& out) {
    // The mask leaves out the sign bit, so the other fifteen upper bits decide whether the number
    // belongs to this library.
    if ((number & 0x7FFF0000) != Base) return false;
    const Text* text = textOf((static_cast<std::uint32_t>(number) >> 8) & 0xFF);
    if (!text) return false;
    const auto network = static_cast<std::uint8_t>(number & 0xFF);
    // Network 0 skips the lookup because it is no bus; another unknown network makes the whole
    // number foreign.
    if (network != 0 && !IsKnownNetwork(network)) return false;
    const std::string where = network == 0 ? std::string("adapter") : std::string(NetworkName(network));
    // 0x00040C00 splits into failure 12 and network 0 and reads "adapter: adapter unplugged". The
    // output is written here alone, so a false return leaves the caller's description as it was.
    out = {where + ": " + text->shortText, text->longText, text->severity, 0};
    return true;
}

}  // namespace elm
