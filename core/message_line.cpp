#include "core/message_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {
// Indexed by a value of 0 to 15, so every use first reduces its number to four bits.
constexpr char hexDigits[] = "0123456789ABCDEF";

// Copies exactly length bytes and adds no closing null.
char* append(char* out, const char* text, std::size_t length) {
    std::memcpy(out, text, length);
    return out + length;
}
template <std::size_t N>
char* append(char* out, const char (&text)[N]) {
    // N counts the closing null of the literal, which must not land in the line: " Xtd" is an
    // array of 5 and 4 characters are copied.
    return append(out, text, N - 1);
}

// " XX" for each byte value, in four bytes: a byte is written with one copy
// of all four (the line has room for the one after it) and the end put
// after its three.
constexpr auto spacedBytes = [] {
    std::array<std::array<char, 4>, 256> bytes{};
    for (std::size_t v = 0; v < bytes.size(); ++v) bytes[v] = {' ', hexDigits[v >> 4], hexDigits[v & 0x0F], ' '};
    return bytes;
}();

// " XX" for one byte.
char* appendSpacedByte(char* out, std::uint8_t value) {
    std::memcpy(out, spacedBytes[value].data(), 4);
    return out + 3;
}

// A 32-bit value in upper-case hexadecimal, two digits at least.
char* appendHex(char* out, std::uint32_t value) {
    const int digits = std::max(2, (35 - std::countl_zero(value)) / 4);
    for (int i = digits - 1; i >= 0; --i) *out++ = hexDigits[(value >> (4 * i)) & 0x0F];
    return out;
}

// The receive list's network names, each in 16 bytes: written with one
// copy of all 16 (the line has room for them) and the end put after the
// name.
struct PaddedName {
    char text[16];
    std::size_t length;
};
constexpr auto paddedNames = [] {
    std::array<PaddedName, receiveNetworkNames.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = receiveNetworkNames[i];
        for (std::size_t j = 0; j < name.size() && j < sizeof names[i].text; ++j) names[i].text[j] = name[j];
        names[i].length = name.size();
    }
    return names;
}();
static_assert(
    [] {
        for (const std::string_view name : receiveNetworkNames)
            if (name.size() > sizeof(PaddedName::text)) return false;
        return true;
    }(),
    "every receive network name fits its 16 bytes");

char* appendNetworkName(char* out, std::uint8_t network) {
    if (network >= paddedNames.size()) return out;
    const PaddedName& name = paddedNames[network];
    std::memcpy(out, name.text, sizeof name.text);
    return out + name.length;
}

}  // namespace

char* FormatMessageLine(char* out, std::int32_t number, double timeStamp, const DeviceMessage& message) {
    if (number < 0) *out++ = '-';
    // The magnitude as unsigned: right for the most negative number too.
    const std::uint32_t magnitude = number < 0 ? 0u - static_cast<std::uint32_t>(number) : static_cast<std::uint32_t>(number);
    out = AppendDecimal(out, magnitude);
    *out++ = ' ';
    out = FormatFloatTo(out, out + FormatFloatMaxChars, 4, timeStamp);
    if (message.StatusFlags & StatusTransmitted) out = append(out, " Transmit");
    *out++ = ' ';
    out = appendNetworkName(out, message.Network);
    *out++ = ' ';

    const bool canForm = IsReceivedCanForm(message.Network);
    if (canForm) {
        out = append(out, "Arb ID : 0x");
        out = appendHex(out, message.ArbitrationId);
        if (message.StatusFlags & StatusExtendedId) out = append(out, " Xtd");
        out = append(out, " DLC: ");
        out = AppendDecimal(out, message.DataLength);
    } else {
        const int headerBytes = std::min<int>(message.HeaderLength, 4);
        for (int i = 0; i < headerBytes; ++i) out = appendSpacedByte(out, message.HeaderBytes[i]);
    }
    *out++ = ' ';

    if (canForm && (message.StatusFlags & StatusRemoteFrame)) {
        out = append(out, "Remote Frame");
    } else {
        const int dataBytes = std::min<int>(message.DataLength, 8);
        for (int i = 0; i < dataBytes; ++i) out = appendSpacedByte(out, message.DataBytes[i]);
    }
    return out;
}
