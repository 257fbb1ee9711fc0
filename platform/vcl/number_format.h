// Numbers to text for the framework layer: IntToStr, FormatFloat and its
// allocation-free form, and the decimal separator they use. No Qt: the
// system's Qt-free core formats with them too.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

// Decimal separator used by FormatFloat. Taken from the system's number
// format when the application starts; '.' until then.
extern char DecimalSeparator;

// Signed decimal, no leading zeros.
std::string IntToStr(int value);

// "00" to "99", the pair of digits of each value below 100.
inline constexpr char DecimalDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// 10^0 to 10^19.
inline constexpr std::uint64_t DecimalPowers[20] = {1ull,
                                                    10ull,
                                                    100ull,
                                                    1000ull,
                                                    10000ull,
                                                    100000ull,
                                                    1000000ull,
                                                    10000000ull,
                                                    100000000ull,
                                                    1000000000ull,
                                                    10000000000ull,
                                                    100000000000ull,
                                                    1000000000000ull,
                                                    10000000000000ull,
                                                    100000000000000ull,
                                                    1000000000000000ull,
                                                    10000000000000000ull,
                                                    100000000000000000ull,
                                                    1000000000000000000ull,
                                                    10000000000000000000ull};

// The number of decimal digits of value, 1 for 0: from its length in bits
// (times log10 2, as 1233 / 4096, gives the count or one more), with one
// comparison against a power of ten; 0 is counted as 1.
inline int DecimalDigitCount(std::uint64_t value) {
    const std::uint64_t v = value | 1;
    const int bits = 64 - std::countl_zero(v);
    const int guess = (bits * 1233) >> 12;
    return guess + (v >= DecimalPowers[guess] ? 1 : 0);
}

// Writes the decimal digits of value (no leading zeros, up to 20 digits)
// at out and returns their end. Inline and two digits at a time: the
// receive line writes three numbers per line, 20000 lines a read, where
// std::to_chars is a call at -O2.
inline char* AppendDecimal(char* out, std::uint64_t value) {
    char* const end = out + DecimalDigitCount(value);
    char* p = end;
    while (value >= 100) {
        const std::uint64_t pair = value % 100;
        value /= 100;
        p -= 2;
        p[0] = DecimalDigitPairs[2 * pair];
        p[1] = DecimalDigitPairs[2 * pair + 1];
    }
    if (value >= 10) {
        p[-2] = DecimalDigitPairs[2 * value];
        p[-1] = DecimalDigitPairs[2 * value + 1];
    } else {
        p[-1] = static_cast<char>('0' + value);
    }
    return end;
}

// Formats a value with a pattern of the form "0" or "0." followed by up to
// 20 zeros: at least one digit before the separator, exactly as many digits
// after it as the pattern has zeros, no grouping, a leading '-' for a
// negative value that does not round to zero. Rounds by the exact value of
// the double, a value exactly halfway away from zero: 1.40625 gives
// "1.4063", 2.00005 (as a double a little below 2.00005) "2.0000".
// Not-a-number and infinities give "NAN", "INF" and "-INF". Any other
// pattern raises Exception.
std::string FormatFloat(std::string_view pattern, double value);

// The same formatting for a fixed number of decimals (0 to 20; others are
// taken as the nearer of those), written into [first, last) without
// allocating. Returns the end of the text. The room needed is at most
// FormatFloatMaxChars; in less room a text that does not fit is written as
// "?" (nothing at all in no room), and nothing is written past last.
inline constexpr int FormatFloatMaxDecimals = 20;
inline constexpr int FormatFloatMaxChars = 340;
char* FormatFloatTo(char* first, char* last, int decimals, double value);
