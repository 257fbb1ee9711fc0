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

#include "fuzz/check.h"
#include "handlers/transmission.h"

namespace {

// The conversion of a heap copy of exactly these bytes.
std::uint32_t convert(const char* bytes, std::size_t size) {
    std::unique_ptr<char[]> copy(new char[size]);
    if (size) std::memcpy(copy.get(), bytes, size);
    return static_cast<std::uint32_t>(HexTextToInt(std::string_view(copy.get(), size)));
}
std::uint32_t convert(const std::string& text) { return convert(text.data(), text.size()); }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::uint32_t value = convert(bytes, size);

    // The same text gives the same number.
    FUZZ_CHECK(convert(bytes, size) == value);
    if (size == 0) FUZZ_CHECK(value == 0);

    // Only the first 10 characters count: whatever follows them changes nothing.
    const std::size_t counted = size < 10 ? size : 10;
    const std::string first(bytes, counted);
    FUZZ_CHECK(convert(first) == value);
    if (counted == 10) {
        FUZZ_CHECK(convert(first + "0") == value);
        FUZZ_CHECK(convert(first + std::string(bytes, size) + "F") == value);
    }

    // Of those, only the last eight: the higher digits fall outside 32 bits.
    if (counted > 8) FUZZ_CHECK(convert(first.substr(counted - 8)) == value);

    // Upper- and lower-case digits are the same digit, and every character
    // that is no digit counts as "0".
    std::string upper = first, lower = first, zeroed = first;
    for (std::size_t i = 0; i < counted; ++i) {
        const char c = first[i];
        if (c >= 'a' && c <= 'z') upper[i] = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') lower[i] = static_cast<char>(c - 'A' + 'a');
        if (!isHexDigit(c)) zeroed[i] = '0';
    }
    FUZZ_CHECK(convert(upper) == value);
    FUZZ_CHECK(convert(lower) == value);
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
        for (char c : first) allDigits = allDigits && isHexDigit(c);
        if (allDigits) {
            std::uint32_t expected = 0;
            const auto result = std::from_chars(first.data(), first.data() + counted, expected, 16);
            FUZZ_CHECK(result.ec == std::errc() && result.ptr == first.data() + counted);
            FUZZ_CHECK(value == expected);
        }
    }
    return 0;
}
