// The reference that the time-stamp formatter is checked against, by the
// tests and by the fuzz target: the double's exact decimal expansion (every
// finite double has one, at most 1074 places long), cut to the places asked
// for and rounded up in magnitude when the rest is half a unit or more, so
// that an exact tie rounds away from zero; "-" only when the result is not
// zero. Slow and plainly right.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>

inline std::string ExactlyRounded(double value, int decimals) {
    char digits[2048];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1100);
    if (result.ec != std::errc()) return "(not expanded)";
    std::string text(digits, result.ptr);
    const bool negative = text[0] == '-';
    if (negative) text.erase(0, 1);
    const std::size_t point = text.find('.');
    const bool up = text[point + 1 + static_cast<std::size_t>(decimals)] >= '5';
    text.resize(decimals == 0 ? point : point + 1 + static_cast<std::size_t>(decimals));
    for (std::size_t i = text.size(); up && i-- > 0;) {
        if (text[i] == '.') continue;
        if (text[i] != '9') {
            ++text[i];
            break;
        }
        text[i] = '0';
        if (i == 0) text.insert(0, "1");
    }
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    return negative && !zero ? "-" + text : text;
}
