#include "platform/vcl/strings.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/vcl/qt_text.h"

char DecimalSeparator = '.';

namespace {

// The conversion error quotes the user's text, and its box is where the user
// reads it. A megabyte pasted into a box would make that box a megabyte of
// text that nobody can read, and a tab, a line break, a NUL, an escape or a
// zero-width mark either vanishes or bends the message out of shape, so that
// the user cannot see what is wrong with the text. So the quote is the
// text's first 32 characters, with "…" after them when there are more, and
// each control, format or line-separator character in it is shown as U+FFFD.
// It counts and replaces whole characters, never bytes of one.
constexpr int QuotedCharacters = 32;

std::string quotedForMessage(std::string_view text) {
    const QString decoded = QStringFromUtf8(text);
    QString quote;
    int characters = 0;
    for (qsizetype i = 0; i < decoded.size();) {
        if (characters == QuotedCharacters) {
            quote += QChar(0x2026);  // …
            break;
        }
        char32_t c = decoded[i].unicode();
        qsizetype units = 1;
        if (decoded[i].isHighSurrogate() && i + 1 < decoded.size() && decoded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decoded[i], decoded[i + 1]);
            units = 2;
        }
        switch (QChar::category(c)) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph: quote += QChar(QChar::ReplacementCharacter); break;
            default: quote += QStringView(decoded).sliced(i, units); break;
        }
        i += units;
        ++characters;
    }
    return Utf8FromQString(quote);
}

}  // namespace

int StrToInt(std::string_view text) {
    auto fail = [&]() -> int {
        throw EConvertError("'" + quotedForMessage(text) + "' is not a valid integer value");
    };
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return fail();
    // Accumulate as a negative number so that INT32_MIN fits.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return fail();
        value = value * 10 - (c - '0');
        if (value < std::numeric_limits<std::int32_t>::min()) return fail();
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<std::int32_t>::max()) return fail();
    }
    return static_cast<int>(value);
}

std::string IntToStr(int value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

char* FormatFloatTo(char* first, char* last, int decimals, double value) {
    auto put = [&](const char* text) {
        const std::size_t n = std::strlen(text);
        std::memcpy(first, text, n);
        return first + n;
    };
    if (std::isnan(value)) return put("NAN");
    if (std::isinf(value)) return put(value < 0 ? "-INF" : "INF");
    auto result = std::to_chars(first, last, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return put("?");
    char* end = result.ptr;
    if (*first == '-') {
        // A negative value that rounds to zero is shown without its sign.
        bool allZero = true;
        for (char* p = first + 1; p != end; ++p)
            if (*p != '0' && *p != '.') { allZero = false; break; }
        if (allZero) {
            std::memmove(first, first + 1, static_cast<std::size_t>(end - first - 1));
            --end;
        }
    }
    if (DecimalSeparator != '.' && decimals > 0) {
        for (char* p = first; p != end; ++p)
            if (*p == '.') { *p = DecimalSeparator; break; }
    }
    return end;
}

std::string FormatFloat(std::string_view pattern, double value) {
    int decimals = -1;
    if (pattern == "0") {
        decimals = 0;
    } else if (pattern.size() >= 3 && pattern.substr(0, 2) == "0." &&
               pattern.find_first_not_of('0', 2) == std::string_view::npos) {
        decimals = static_cast<int>(pattern.size() - 2);
    }
    if (decimals < 0 || decimals > 20)
        throw Exception("Unsupported number format '" + std::string(pattern) + "'");
    char buffer[FormatFloatMaxChars];
    char* end = FormatFloatTo(buffer, buffer + sizeof buffer, decimals, value);
    return std::string(buffer, end);
}
