// The receive list's line formatter on arbitrary records, time stamps and
// message numbers. The input is the 64-byte record, the time stamp's 8 bytes
// and the number's 4 bytes, in that order and in the machine's byte order; a
// shorter input is filled up with zeros. The record is formatted from a heap
// block of exactly 64 bytes and into a heap block of exactly
// MessageLineMaxChars, so that a read past the record or a write past the
// line is an AddressSanitizer finding.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/message_line.h"
#include "device/device_message.h"
#include "fuzz/check.h"
#include "tests/exact_rounding.h"

namespace {

constexpr std::size_t InputSize = sizeof(DeviceMessage) + sizeof(double) + sizeof(std::int32_t);

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string formattedStamp(double value) {
    char text[FormatFloatMaxChars];
    return std::string(text, FormatFloatTo(text, text + sizeof text, 4, value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t input[InputSize] = {};
    std::memcpy(input, data, size < InputSize ? size : InputSize);

    std::unique_ptr<DeviceMessage> record(new DeviceMessage);
    static_assert(sizeof(DeviceMessage) == 64);
    std::memcpy(record.get(), input, sizeof(DeviceMessage));
    double timeStamp;
    std::memcpy(&timeStamp, input + sizeof(DeviceMessage), sizeof timeStamp);
    std::int32_t number;
    std::memcpy(&number, input + sizeof(DeviceMessage) + sizeof timeStamp, sizeof number);

    std::unique_ptr<char[]> out(new char[MessageLineMaxChars]);
    const char* end = FormatMessageLine(out.get(), number, timeStamp, *record);
    FUZZ_CHECK(end >= out.get() && end <= out.get() + MessageLineMaxChars);
    const std::string_view line(out.get(), static_cast<std::size_t>(end - out.get()));

    // One line of printable text: no control characters, no CR or LF, no NUL,
    // nothing above 7 bits.
    for (char c : line) FUZZ_CHECK(c >= 0x20 && c <= 0x7E);

    // The number in decimal and a space come first.
    char numberText[16];
    char* numberEnd = std::to_chars(numberText, numberText + sizeof numberText, number).ptr;
    *numberEnd++ = ' ';
    FUZZ_CHECK(startsWith(line, std::string_view(numberText, static_cast<std::size_t>(numberEnd - numberText))));

    // Then the time stamp, to four places, rounded by its exact value with
    // exact ties away from zero; NaN and the infinities by name.
    std::string_view rest = line.substr(static_cast<std::size_t>(numberEnd - numberText));
    const std::size_t stampLength = rest.find(' ');
    FUZZ_CHECK(stampLength != std::string_view::npos);
    const std::string_view stamp = rest.substr(0, stampLength);
    if (std::isnan(timeStamp)) {
        FUZZ_CHECK(stamp == "NAN");
    } else if (std::isinf(timeStamp)) {
        FUZZ_CHECK(stamp == (timeStamp < 0 ? "-INF" : "INF"));
    } else {
        FUZZ_CHECK(stamp == ExactlyRounded(timeStamp, 4));
        // A fuzzed double is seldom a tie: the odd multiple of 1/32 nearest
        // to it (when there is one that a double holds exactly), and the
        // doubles on each side of that, are formatted as well.
        if (std::fabs(timeStamp) < 0x1p48) {
            const double tie = (2 * std::floor(timeStamp * 16) + 1) / 32;
            for (const double near : {tie, std::nextafter(tie, -INFINITY), std::nextafter(tie, INFINITY)})
                FUZZ_CHECK(formattedStamp(near) == ExactlyRounded(near, 4));
        }
    }

    // " Transmit" for exactly the records the device sent itself, then the
    // network's name.
    rest = rest.substr(stampLength);
    const bool transmitted = (record->StatusFlags & StatusTransmitted) != 0;
    FUZZ_CHECK(startsWith(rest, " Transmit ") == transmitted);
    if (transmitted) rest = rest.substr(9);
    const char* name = ReceiveNetworkName(record->Network);
    FUZZ_CHECK(startsWith(rest.substr(1), name));

    // The same record, stamp and number give the same line.
    std::unique_ptr<char[]> again(new char[MessageLineMaxChars]);
    const char* againEnd = FormatMessageLine(again.get(), number, timeStamp, *record);
    FUZZ_CHECK(std::string_view(again.get(), static_cast<std::size_t>(againEnd - again.get())) == line);
    return 0;
}
