// Numbers to text for the framework layer: IntToStr, FormatFloat and its
// allocation-free form, and the decimal separator they use. No Qt: the
// system's Qt-free core formats with them too.
#pragma once

#include <string>
#include <string_view>

// Decimal separator used by FormatFloat. Taken from the system's number
// format when the application starts; '.' until then.
extern char DecimalSeparator;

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
// FormatFloatMaxChars; in less room a text that does not fit is written as
// "?" (nothing at all in no room), and nothing is written past last.
inline constexpr int FormatFloatMaxDecimals = 20;
inline constexpr int FormatFloatMaxChars = 340;
char* FormatFloatTo(char* first, char* last, int decimals, double value);
