// String helpers of the framework layer; its exceptions
// (platform/vcl/exception.h) and its number formatting
// (platform/vcl/number_format.h) come with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vcl/exception.h"
#include "platform/vcl/number_format.h"

// Text to a signed 32-bit integer. Accepts an optional '+' or '-' followed by
// one or more decimal digits, nothing else (no blanks, no prefixes), and a
// value within the 32-bit signed range. Anything else raises EConvertError
// with the message "'<text>' is not a valid integer value"; the text is
// quoted as far as it can be read in a message box: its first 32 characters
// and "…" when it is longer, control, format and line-separator characters
// shown as U+FFFD.
int StrToInt(std::string_view text);
