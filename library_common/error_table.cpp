// The descriptions of the error numbers.
#include "library_common/error_table.h"

#include <algorithm>
#include <cstring>

#include "device/device_message.h"

namespace zarlib {

namespace {

// Bit 30. The plain error numbers lie far below it and bit 31 stays clear, so a loss number is
// positive and cannot be mistaken for one of them.
constexpr std::int32_t LossMark = 0x40000000;

// Falls back to the number when NetworkName gives an empty name, so a loss on such a network can
// still be described. The pointer is dereferenced at once and must not be null.
std::string networkName(std::uint8_t network) {
    const char* name = NetworkName(network);
    if (*name) return name;
    return "Network " + std::to_string(network);
}

bool lossText(Loss loss, std::uint8_t network, std::uint32_t count, ErrorDescription& out) {
    const std::string n = std::to_string(count);
    switch (loss) {
        case Loss::DroppedByKernel:
            out = {networkName(network) + ": " + n + " frames lost in the kernel",
                   "The socket's receive buffer was full and the kernel dropped frames before the library could "
                   "read them. The count is exact; the bus carried more than the machine could take.",
                   2, 0};
            return true;
        case Loss::QueueFull:
            out = {networkName(network) + ": " + n + " frames lost, receive queue full",
                   "The library's receive queue was full and the frames that did not fit were dropped. Read "
                   "messages more often.",
                   2, 0};
            return true;
        case Loss::CanFdSkipped:
            out = {networkName(network) + ": " + n + " CAN FD frames skipped",
                   "The bus carried CAN FD frames, which the message record cannot hold (at most 8 data bytes); "
                   "they were counted and skipped.",
                   1, 0};
            return true;
        case Loss::ErrorsLost:
            out = {n + " errors lost, error queue full",
                   "More errors occurred than the error queue holds; the later ones were counted and dropped. Read "
                   "the error queue more often.",
                   1, 0};
            return true;
        case Loss::DroppedByAdapter:
            out = {networkName(network) + ": " + n + " frames lost in the adapter",
                   "The adapter's own buffer overran and it dropped what it held before the library could read it. "
                   "The bus carried more than the adapter's serial line can take.",
                   2, 0};
            return true;
        case Loss::Damaged:
            out = {networkName(network) + ": " + n + " damaged frames discarded",
                   "Frames arrived with a wrong check byte or cut short; they were counted and discarded.", 1, 0};
            return true;
        case Loss::TooLong:
            out = {networkName(network) + ": " + n + " long frames skipped",
                   "The bus carried whole frames with more than the 8 data bytes a message record holds; they were "
                   "counted and skipped rather than delivered cut short.",
                   1, 0};
            return true;
    }
    return false;
}

}  // namespace

// Packs the kind into bits 26 to 29, the network into 20 to 25 and the count into 0 to 19.
// QueueFull (2) on network 1 with count 5 gives 0x40000000 | 0x08000000 | 0x00100000 | 5 =
// 0x48100005.
std::int32_t LossNumber(Loss loss, std::uint8_t network, std::uint32_t count) {
    // A larger count would spill into the network bits: 1048576 is 1 << 20. ErrorQueue::Take
    // splits such counts beforehand, so its numbers lose nothing here.
    if (count > MaxLossCount) count = MaxLossCount;
    return LossMark | static_cast<std::int32_t>(loss) << 26 | static_cast<std::int32_t>(network & 0x3F) << 20 |
           static_cast<std::int32_t>(count);
}

bool DecodeLoss(std::int32_t number, Loss& loss, std::uint8_t& network, std::uint32_t& count) {
    if (number < 0 || (number & LossMark) == 0) return false;
    const auto kind = static_cast<std::uint8_t>((number >> 26) & 0xF);
    if (kind < static_cast<std::uint8_t>(Loss::DroppedByKernel) || kind > static_cast<std::uint8_t>(Loss::Last))
        return false;
    count = static_cast<std::uint32_t>(number) & MaxLossCount;
    if (count == 0) return false;
    loss = static_cast<Loss>(kind);
    network = static_cast<std::uint8_t>((number >> 20) & 0x3F);
    return true;
}

// Adds split counts together again: 1048575 and 451425 of one kind come back as 1500000. Plain
// errors and losses of other kinds add nothing.
std::uint64_t LostIn(const std::int32_t* numbers, std::size_t count, Loss loss) {
    std::uint64_t lost = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Loss kind;
        std::uint8_t network = 0;
        std::uint32_t n = 0;
        if (DecodeLoss(numbers[i], kind, network, n) && kind == loss) lost += n;
    }
    return lost;
}

bool DescribeError(std::int32_t number, ErrorDescription& out) {
    Loss loss;
    std::uint8_t lossNetwork;
    std::uint32_t count;
    if (DecodeLoss(number, loss, lossNetwork, count)) return lossText(loss, lossNetwork, count, out);
    switch (number) {
        case ErrorRxQueueOverflow:
            out = {"Receive queue overflow",
                   "The receive queue of the device was full and received messages were lost. The device counts "
                   "every message it loses. Read messages more often, or fewer at a time.",
                   2, 0};
            return true;
        case ErrorErrorQueueOverflow:
            out = {"Error queue overflow",
                   "More errors occurred than the error queue holds; the later ones were lost. Read the error "
                   "queue more often.",
                   1, 0};
            return true;
        case ErrorInvalidNetwork:
            out = {"Invalid network", "The operation named a network that this device does not have.", 2, 0};
            return true;
        case ErrorBitRateRefused:
            out = {"Bit rate not supported",
                   "The device sets only the standard CAN bit rates from 10000 to 1000000 bit/s, and only on its "
                   "CAN networks. The bit rate was not changed.",
                   2, 0};
            return true;
        case ErrorConfigBlockRefused:
            out = {"Configuration block refused",
                   "The configuration block is taken only whole, " + std::to_string(ConfigBlockSize) +
                       " bytes. The device kept its configuration.",
                   2, 0};
            return true;
        case ErrorSettingsRefused:
            out = {"Settings record refused",
                   "The settings record has the wrong size or is not the record of this device model. The device "
                   "kept its settings.",
                   2, 0};
            return true;
        case ErrorTxCountInvalid:
            out = {"Invalid message count",
                   "A transmission must carry from 1 to " + std::to_string(MaxRecordsPerTransmit) +
                       " messages. Nothing was sent.",
                   2, 0};
            return true;
        default: break;
    }
    if (number > ErrorTxBusErrorBase && number < ErrorTxBusErrorBase + 0x100) {
        const std::string name = NetworkName(static_cast<std::uint32_t>(number - ErrorTxBusErrorBase));
        if (name.empty()) return false;
        out = {name + ": transmit error",
               "A message sent on " + name +
                   " was not acknowledged: no node on the bus receives at the device's bit rate for this network. "
                   "Set the bit rate of the bus (500 kbit/s on the vehicle's CAN networks).",
               2, 0};
        return true;
    }
    if (number > ErrorRxBusErrorBase && number < ErrorRxBusErrorBase + 0x100) {
        const std::string name = NetworkName(static_cast<std::uint32_t>(number - ErrorRxBusErrorBase));
        if (name.empty()) return false;
        out = {name + ": receive error",
               "The device sees traffic on " + name +
                   " that it cannot decode: the bus runs at another bit rate than the device's for this network. "
                   "Nothing is received there until the bit rates agree.",
               2, 0};
        return true;
    }
    return false;
}

ErrorDescription UnknownErrorDescription(std::int32_t number) {
    return {"Unknown error", "The device library knows no error " + std::to_string(number) + ".", 2, 0};
}

// *length is the buffer size going in and the character count, without the terminator, coming out.
// A caller that reuses the variable must set it to the buffer size again, or the next text is cut
// shorter.
void CopyDescription(const std::string& text, char* buffer, std::int32_t* length) {
    if (!buffer || !length || *length <= 0) return;
    // One byte is kept for the terminator: "Unknown error" into 10 bytes gives n = 9 and "Unknown
    // e". A length of 1 leaves room for the terminator alone.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(*length - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *length = static_cast<std::int32_t>(n);
}

}  // namespace zarlib
