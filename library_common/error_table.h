// The error numbers that a device library puts into a device's error queue,
// with the short and long descriptions and the severity that
// qelzarGetErrorInfo reports for each; shared by every implementation of
// the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/library_limits.h"

namespace zarlib {

enum ErrorNumber : std::int32_t {
    ErrorRxQueueOverflow = 1,       // received records lost: the receive queue was full
    ErrorErrorQueueOverflow = 2,    // errors lost: the error queue was full
    ErrorInvalidNetwork = 3,        // an operation named a network the device lacks
    ErrorBitRateRefused = 4,        // a bit rate the device does not support
    ErrorConfigBlockRefused = 5,    // a configuration block of the wrong size
    ErrorSettingsRefused = 6,       // a settings record of the wrong size or model
    ErrorTxCountInvalid = 7,        // a transmission of no or too many records (MaxRecordsPerTransmit)
    // One per network: add the network identifier.
    ErrorTxBusErrorBase = 0x100,    // a frame sent there was not acknowledged
    ErrorRxBusErrorBase = 0x200,    // traffic there could not be decoded
};

// Counted losses: nothing a device loses is lost silently. A loss number
// carries what was lost, where, and how many, so that a count is never
// dropped (a count above MaxLossCount is split over several numbers):
//   0x40000000 | loss << 26 | network << 20 | count (1 to 1048575)
// Every such number is positive.
enum class Loss : std::uint8_t {
    DroppedByKernel = 1,  // the operating system dropped frames before the library read them
    QueueFull,            // the library's receive queue was full
    CanFdSkipped,         // CAN FD frames, which the record cannot carry
    ErrorsLost,           // errors that did not fit the error queue
    DroppedByAdapter,     // an adapter's own buffer overran and it dropped what it had
    Damaged,              // frames that arrived damaged (a wrong check byte) and were discarded
    TooLong,              // whole frames with more data bytes than the record's 8
    Last = TooLong,
};

inline constexpr std::uint32_t MaxLossCount = (1u << 20) - 1;

std::int32_t LossNumber(Loss loss, std::uint8_t network, std::uint32_t count);
// The parts of a loss number; false for any other number.
bool DecodeLoss(std::int32_t number, Loss& loss, std::uint8_t& network, std::uint32_t& count);
// What the numbers of a read of errors report lost of one kind, on every
// network.
std::uint64_t LostIn(const std::int32_t* numbers, std::size_t count, Loss loss);

// A transmission carries from 1 to this many records: as many as one read
// of messages delivers.
inline constexpr int MaxRecordsPerTransmit = MessageBufferSize;

// 0 information, 1 warning, 2 error.
struct ErrorDescription {
    std::string shortText;
    std::string longText;
    std::int32_t severity = 0;
    std::int32_t restartNeeded = 0;
};

// False for a number the device never reports. Knows the shared numbers
// above and the loss numbers.
bool DescribeError(std::int32_t number, ErrorDescription& out);
// What qelzarGetErrorInfo reports for a number DescribeError does not know.
ErrorDescription UnknownErrorDescription(std::int32_t number);

// Copies a description into a caller's buffer of *length bytes, cut and
// zero-terminated; *length becomes the number of characters written.
// Nothing happens for a null buffer or length or a length below 1.
void CopyDescription(const std::string& text, char* buffer, std::int32_t* length);

}  // namespace zarlib
