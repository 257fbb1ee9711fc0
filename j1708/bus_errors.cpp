#include "j1708/bus_errors.h"

#include "device/networks.h"
#include "library_common/error_families.h"

namespace j1708 {

namespace {

constexpr zarlib::ErrorFamily Family = zarlib::ErrorFamily::SerialBusFailures;

constexpr std::uint8_t code(Failure failure) { return static_cast<std::uint8_t>(failure); }

constexpr zarlib::FamilyText texts[] = {
    {code(Failure::Collision), "collision, message not sent",
     "Another sender's bytes came back instead of the message, at every attempt: the bus was too busy, or another "
     "node sends with the same MID. The message was given up.", 2},
    {code(Failure::NoEcho), "no echo from the adapter",
     "The adapter gave back its own bytes before but returned nothing for this message, at every attempt: its "
     "transceiver does not reach the bus (unpowered, unwired). The message was given up.", 2},
    {code(Failure::BusNeverIdle), "bus never idle",
     "The bus carried bytes without the idle time a sender must wait for, for a whole second. The message was not "
     "sent.", 2},
    {code(Failure::Unplugged), "adapter unplugged",
     "The serial line of the adapter hung up (the USB adapter was pulled out). Close the port and open it again "
     "once the adapter is back.", 2},
    {code(Failure::WriteFailed), "cannot write to the adapter",
     "The message could not be written to the serial line within the time-out. It was not sent.", 2},
    {code(Failure::NoSuchNetwork), "not a bus of the adapter",
     "A J1708 adapter on a serial line carries J1708 only.", 2},
    {code(Failure::HeaderRefused), "header refused",
     "A J1708 message has one header byte, the MID of its sender (Count 1). Nothing was sent.", 2},
    {code(Failure::LengthRefused), "data length refused",
     "A J1708 message carries at least one data byte, and a message record at most 8 (a message is at most 21 "
     "bytes with its MID and checksum). Nothing was sent.", 2},
    {code(Failure::NoBitTiming), "no bit timing",
     "The J1708 adapter has no CAN bit timing: neither the classic configuration block nor the third-generation "
     "settings records can be read or written.", 2},
    {code(Failure::BitRateRefused), "bit rate refused",
     "J1708 runs at the serial line's rate (9600 baud unless ZARVO_J1708 names another); no other rate can be set, "
     "and no other network has one.", 2},
};

}  // namespace

std::int32_t ErrorNumber(Failure failure, std::uint8_t network) {
    return zarlib::FamilyNumber(Family, code(failure), network);
}

bool DescribeBusError(std::int32_t number, zarlib::ErrorDescription& out) {
    std::uint8_t failure = 0, network = 0;
    if (!zarlib::SplitFamilyNumber(number, Family, failure, network)) return false;
    if (network != 0 && !IsKnownNetwork(network)) return false;
    return zarlib::DescribeFamilyNumber(number, Family, texts, "adapter", out);
}

}  // namespace j1708
