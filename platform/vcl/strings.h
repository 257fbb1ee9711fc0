// String helpers and the exception classes of the framework layer; the
// number formatting of platform/vcl/number_format.h comes with them.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/vcl/number_format.h"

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

// Text to a signed 32-bit integer. Accepts an optional '+' or '-' followed by
// one or more decimal digits, nothing else (no blanks, no prefixes), and a
// value within the 32-bit signed range. Anything else raises EConvertError
// with the message "'<text>' is not a valid integer value"; the text is
// quoted as far as it can be read in a message box: its first 32 characters
// and "…" when it is longer, control, format and line-separator characters
// shown as U+FFFD.
int StrToInt(std::string_view text);
