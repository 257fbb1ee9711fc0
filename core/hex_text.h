// Hexadecimal text to number, for every hexadecimal field of the window.
#pragma once

#include <string_view>

// Reads up to the first 10 characters of text as hexadecimal digits, the
// last character being the least significant digit. The text is UTF-8: a
// character is one code point, whatever its byte count, and a byte that is
// not part of a valid UTF-8 character counts as one character. Digits are
// 0-9, A-F and a-f; any other character keeps its place but adds nothing,
// as if it were "0". Digits above the eighth from the right fall outside the 32 bits and
// add nothing either. No sign, prefix or blank is interpreted, and no text
// is an error: the empty text gives 0, "FFFFFFFF" gives -1.
int HexTextToInt(std::string_view text);
