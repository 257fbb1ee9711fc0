#include "core/message_line.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char hexDigits[] = "0123456789ABCDEF";

char* append(char* out, const char* text, std::size_t length) {
    std::memcpy(out, text, length);
    return out + length;
}
template <std::size_t N>
char* append(char* out, const char (&text)[N]) {
    return append(out, text, N - 1);
}

// " XX" for one byte.
char* appendSpacedByte(char* out, std::uint8_t value) {
    out[0] = ' ';
    out[1] = hexDigits[value >> 4];
    out[2] = hexDigits[value & 0x0F];
    return out + 3;
}

// A 32-bit value in upper-case hexadecimal, two digits at least.
char* appendHex(char* out, std::uint32_t value) {
    int digits = 2;
    while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
    for (int i = digits - 1; i >= 0; --i) *out++ = hexDigits[(value >> (4 * i)) & 0x0F];
    return out;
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
    const std::string_view name = ReceiveNetworkNameView(message.Network);
    out = append(out, name.data(), name.size());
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
