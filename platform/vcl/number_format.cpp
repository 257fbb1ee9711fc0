#include "platform/vcl/number_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/vcl/exception.h"

char DecimalSeparator = '.';

std::string IntToStr(int value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

// Formatting a double to a fixed number of places rounds the value the
// double holds exactly, not its shortest decimal form: 2.00005 is stored as
// 2.0000499999999998835..., so it shows as "2.0000". Only a value that lies
// exactly halfway between two results is a tie, and a tie rounds away from
// zero: 1.40625 shows as "1.4063". At four places the ties are the odd
// multiples of 1/32; at n places, the doubles whose value times 2^(n+1) is
// an odd whole number.

constexpr std::uint64_t PowersOfTen[] = {1,         10,         100,         1000,         10000,
                                         100000,    1000000,    10000000,    100000000,    1000000000};
constexpr int FastMaxDecimals = 9;
constexpr double FastBound = 4294967296.0;  // 2^32
// The longest text of the fast way: a sign, ten digits, the separator and
// nine places.
constexpr std::ptrdiff_t FastMaxChars = 1 + 10 + 1 + FastMaxDecimals;

// A finite double as mantissa / 2^shift.
struct Binary {
    bool negative;
    std::uint64_t mantissa;
    int shift;
};

Binary decompose(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) mantissa |= std::uint64_t{1} << 52;
    return {(bits >> 63) != 0, mantissa, biased == 0 ? 1074 : 1075 - biased};
}

// |value| < 2^32 and at most 9 places: the rounding done exactly in whole
// numbers, for every value, so that no value needs a slower way to be
// right. |value| times 10^decimals is mantissa * 10^decimals / 2^shift;
// with half of 2^shift added first, the quotient is the result rounded, a
// tie up. The time stamp of every line of the receive list takes this way.
inline char* formatSmall(char* out, int decimals, double value) {
    const Binary b = decompose(value);
    std::uint64_t units = 0;
    // Below 2^32, shift is at least 21; the product is below 2^83, so from
    // a shift of 84 on the value is less than half a unit and rounds to 0.
    if (b.shift < 84) {
        using Wide = unsigned __int128;
        const Wide scaled = static_cast<Wide>(b.mantissa) * PowersOfTen[decimals];
        units = static_cast<std::uint64_t>((scaled + (Wide{1} << (b.shift - 1))) >> b.shift);
    }
    if (b.negative && units != 0) *out++ = '-';
    std::uint64_t fraction = units % PowersOfTen[decimals];
    out = AppendDecimal(out, units / PowersOfTen[decimals]);
    if (decimals > 0) {
        *out++ = DecimalSeparator;
        // Two digits at a time from the last place.
        int i = decimals;
        for (; i >= 2; i -= 2) {
            const char* pair = DecimalDigitPairs + 2 * (fraction % 100);
            out[i - 2] = pair[0];
            out[i - 1] = pair[1];
            fraction /= 100;
        }
        if (i == 1) out[0] = static_cast<char>('0' + fraction);
        out += decimals;
    }
    return out;
}

// value times 2^(decimals + 1) is an odd whole number.
bool isTie(double value, int decimals) {
    const Binary b = decompose(value);
    const int k = b.shift - decimals - 1;
    return b.mantissa != 0 && k >= 0 && std::countr_zero(b.mantissa) == k;
}

// Less room than FormatFloatMaxChars: "?" where it fits.
char* tooShort(char* first, char* last) {
    if (first != last) *first++ = '?';
    return first;
}

// Any finite value and count of places. std::to_chars rounds by the exact
// value too, but a tie to the even digit; a tie is written with one place
// more (exactly: it ends in 5), and that 5 is turned into one unit more in
// the last place kept.
char* formatAny(char* first, char* last, int decimals, double value) {
    char* end = first;
    if (isTie(value, decimals)) {
        const auto longer = std::to_chars(first, last, value, std::chars_format::fixed, decimals + 1);
        if (longer.ec != std::errc()) return tooShort(first, last);
        end = longer.ptr - 1;
        if (decimals == 0) --end;  // the point
        char* const digits = first + (*first == '-' ? 1 : 0);
        char* p = end;
        for (;;) {
            if (p == digits) {
                std::memmove(digits + 1, digits, static_cast<std::size_t>(end - digits));
                *digits = '1';
                ++end;
                break;
            }
            --p;
            if (*p == '.') continue;
            if (*p != '9') {
                ++*p;
                break;
            }
            *p = '0';
        }
    } else {
        auto result = std::to_chars(first, last, value, std::chars_format::fixed, decimals);
        if (result.ec != std::errc()) return tooShort(first, last);
        end = result.ptr;
        if (*first == '-') {
            // A negative value that rounds to zero is shown without its sign.
            bool allZero = true;
            for (char* p = first + 1; p != end; ++p)
                if (*p != '0' && *p != '.') {
                    allZero = false;
                    break;
                }
            if (allZero) {
                std::memmove(first, first + 1, static_cast<std::size_t>(end - first - 1));
                --end;
            }
        }
    }
    if (DecimalSeparator != '.' && decimals > 0) {
        for (char* p = first; p != end; ++p)
            if (*p == '.') {
                *p = DecimalSeparator;
                break;
            }
    }
    return end;
}

}  // namespace

char* FormatFloatTo(char* first, char* last, int decimals, double value) {
    const std::ptrdiff_t room = last - first;
    // A text that may not fit is made in a buffer of its own first.
    auto copied = [&](const char* text, const char* end) {
        const std::ptrdiff_t n = end - text;
        if (n > room) return tooShort(first, last);
        std::memcpy(first, text, static_cast<std::size_t>(n));
        return first + n;
    };
    // The receive line's four places first, with a copy of their own in
    // which the divisions by 10^4 are by a constant. NaN fails every
    // comparison.
    if (std::fabs(value) < FastBound && decimals >= 0 && decimals <= FastMaxDecimals) {
        if (room >= FastMaxChars)
            return decimals == 4 ? formatSmall(first, 4, value) : formatSmall(first, decimals, value);
        char text[FastMaxChars];
        return copied(text, formatSmall(text, decimals, value));
    }
    auto put = [&](const char* text) { return copied(text, text + std::strlen(text)); };
    if (std::isnan(value)) return put("NAN");
    if (std::isinf(value)) return put(value < 0 ? "-INF" : "INF");
    return formatAny(first, last, std::clamp(decimals, 0, FormatFloatMaxDecimals), value);
}

std::string FormatFloat(std::string_view pattern, double value) {
    int decimals = -1;
    if (pattern == "0") {
        decimals = 0;
    } else if (pattern.size() >= 3 && pattern.substr(0, 2) == "0." &&
               pattern.find_first_not_of('0', 2) == std::string_view::npos) {
        decimals = static_cast<int>(pattern.size() - 2);
    }
    if (decimals < 0 || decimals > FormatFloatMaxDecimals)
        throw Exception("Unsupported number format '" + std::string(pattern) + "'");
    char buffer[FormatFloatMaxChars];
    char* end = FormatFloatTo(buffer, buffer + sizeof buffer, decimals, value);
    return std::string(buffer, end);
}
