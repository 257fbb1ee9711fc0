// HexTextToInt on arbitrary bytes. Every text is handed over as a heap block
// of exactly its own length, so that a read past the text is an
// AddressSanitizer finding. The checks are properties of the conversion, not
// a second implementation of it.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/hex_text.h"
#include "fuzz/check.h"

namespace {

// The conversion of a heap copy of exactly these bytes.
std::uint32_t convert(const char* bytes, std::size_t size) {
    std::unique_ptr<char[]> copy(new char[size]);
    if (size) std::memcpy(copy.get(), bytes, size);
    return static_cast<std::uint32_t>(HexTextToInt(std::string_view(copy.get(), size)));
}
std::uint32_t convert(const std::string& text) { return convert(text.data(), text.size()); }

bool isHexDigit(const std::string& c) {
    return c.size() == 1 && ((c[0] >= '0' && c[0] <= '9') || (c[0] >= 'A' && c[0] <= 'F') || (c[0] >= 'a' && c[0] <= 'f'));
}

// The characters of the text as the user typed them: each well-formed UTF-8
// sequence (decoded, then checked for an overlong form, a surrogate and the
// U+10FFFF limit) is one character; any other byte is one by itself.
std::vector<std::string> characters(const char* bytes, std::size_t size) {
    std::vector<std::string> list;
    for (std::size_t i = 0; i < size;) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
        std::size_t length = b(0) < 0x80 ? 1 : (b(0) >> 5) == 0x6 ? 2 : (b(0) >> 4) == 0xE ? 3 : (b(0) >> 3) == 0x1E ? 4 : 0;
        if (length > 1) {
            bool wellFormed = i + length <= size;
            std::uint32_t codePoint = wellFormed ? b(0) & (0x7Fu >> length) : 0;
            for (std::size_t k = 1; wellFormed && k < length; ++k) {
                wellFormed = (b(k) & 0xC0) == 0x80;
                codePoint = (codePoint << 6) | (b(k) & 0x3Fu);
            }
            const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            wellFormed = wellFormed && codePoint >= smallest[length] && codePoint <= 0x10FFFF &&
                         !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
            if (!wellFormed) length = 1;
        }
        if (length == 0) length = 1;
        list.emplace_back(bytes + i, length);
        i += length;
    }
    return list;
}

std::string joined(const std::vector<std::string>& list, std::size_t from = 0) {
    std::string text;
    for (std::size_t i = from; i < list.size(); ++i) text += list[i];
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::uint32_t value = convert(bytes, size);

    // The same text gives the same number.
    FUZZ_CHECK(convert(bytes, size) == value);
    if (size == 0) FUZZ_CHECK(value == 0);

    // Only the first 10 characters count (a character being one code point,
    // or one byte that is not valid UTF-8): whatever follows them changes
    // nothing.
    std::vector<std::string> chars = characters(bytes, size);
    if (chars.size() > 10) chars.resize(10);
    const std::size_t counted = chars.size();
    const std::string first = joined(chars);
    FUZZ_CHECK(convert(first) == value);
    if (counted == 10) {
        FUZZ_CHECK(convert(first + "0") == value);
        FUZZ_CHECK(convert(first + "0" + std::string(bytes, size) + "F") == value);
    }

    // Of those, only the last eight: the higher digits fall outside 32 bits.
    if (counted > 8) FUZZ_CHECK(convert(joined(chars, counted - 8)) == value);

    // Upper- and lower-case digits are the same digit, and every character
    // that is no digit, however many bytes it takes, counts as one "0".
    std::string upper, lower, zeroed;
    for (const std::string& c : chars) {
        std::string up = c, low = c;
        if (c.size() == 1 && c[0] >= 'a' && c[0] <= 'z') up[0] = static_cast<char>(c[0] - 'a' + 'A');
        if (c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z') low[0] = static_cast<char>(c[0] - 'A' + 'a');
        upper += up;
        lower += low;
        zeroed += isHexDigit(c) ? c : "0";
    }
    FUZZ_CHECK(convert(upper) == value);
    FUZZ_CHECK(convert(lower) == value);
    FUZZ_CHECK(zeroed.size() == counted);
    FUZZ_CHECK(convert(zeroed) == value);

    // One more digit on the right shifts the rest up by one place, as long as
    // it still lies within the first 10 characters.
    if (counted < 10) {
        FUZZ_CHECK(convert(first + "0") == static_cast<std::uint32_t>(value << 4));
        FUZZ_CHECK(convert(first + "f") == (static_cast<std::uint32_t>(value << 4) | 0xFu));
    }

    // Up to eight plain digits are the hexadecimal number they spell.
    if (counted > 0 && counted <= 8) {
        bool allDigits = true;
        for (const std::string& c : chars) allDigits = allDigits && isHexDigit(c);
        if (allDigits) {
            std::uint32_t expected = 0;
            const auto result = std::from_chars(first.data(), first.data() + first.size(), expected, 16);
            FUZZ_CHECK(result.ec == std::errc() && result.ptr == first.data() + first.size());
            FUZZ_CHECK(value == expected);
        }
    }
    return 0;
}
