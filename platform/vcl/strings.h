// String helpers and the exception classes of the framework layer.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Base of every exception that the framework shows in its error box.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Raised when a text does not convert to a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal separator used by FormatFloat. Taken from the system's number
// format when the application starts; '.' until then.
extern char DecimalSeparator;

// Text to a signed 32-bit integer. Accepts an optional '+' or '-' followed by
// one or more decimal digits, nothing else (no blanks, no prefixes), and a
// value within the 32-bit signed range. Anything else raises EConvertError
// with the message "'<text>' is not a valid integer value"; the text is
// quoted as far as it can be read in a message box: its first 32 characters
// and "…" when it is longer, control, format and line-separator characters
// shown as U+FFFD.
int StrToInt(std::string_view text);

// Signed decimal, no leading zeros.
std::string IntToStr(int value);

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
// FormatFloatMaxChars.
inline constexpr int FormatFloatMaxDecimals = 20;
inline constexpr int FormatFloatMaxChars = 340;
char* FormatFloatTo(char* first, char* last, int decimals, double value);
