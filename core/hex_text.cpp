#include "core/hex_text.h"

#include <cstddef>
#include <cstdint>

namespace {
// The byte count of the UTF-8 character that starts at text[at], or 1 when
// no valid one starts there (a stray, overlong, surrogate or cut-short
// sequence): such a byte is a character of its own.
std::size_t characterLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 1;
    }
    if (text.size() - at < length) return 1;
    if (byte(1) < low || byte(1) > high) return 1;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 1;
    return length;
}
}  // namespace

int HexTextToInt(std::string_view text) {
    // The first 10 characters, each by its byte when it is one byte long; a
    // longer character is no digit.
    unsigned char characters[10];
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size() && n < 10;) {
        const std::size_t length = characterLength(text, at);
        characters[n++] = length == 1 ? static_cast<unsigned char>(text[at]) : 0;
        at += length;
    }
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = characters[i];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = c & 0x0Fu;
        else if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
            digit = (c & 0x0Fu) + 9u;
        const std::size_t shift = 4 * (n - 1 - i);
        if (shift < 32) result |= digit << shift;
    }
    return static_cast<int>(result);
}
