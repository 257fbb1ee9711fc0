#include "platform/vcl/strings.h"

#include <cstdint>
#include <limits>
#include <string>

#include "platform/vcl/qt_text.h"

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
