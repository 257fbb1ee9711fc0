// The soak's check of the receive list's numbering after one read, on its
// own so that a test can call it: the window's message count is a signed
// 32-bit number that wraps from 2147483647 to -2147483648, and the lines show
// it as it is, sign included.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/vcl/controls.h"

// The message number that leads a receive line: a decimal 32-bit number, a
// '-' first once the count has wrapped, followed by a space. False when the
// line does not start with one.
inline bool LeadingMessageNumber(std::string_view line, std::int32_t& number) {
    const char* const end = line.data() + line.size();
    const auto [after, error] = std::from_chars(line.data(), end, number);
    return error == std::errc() && after != end && *after == ' ';
}

// The number that comes steps after first in the window's count (steps may
// be negative), wrapping at the 32-bit limit as the count does.
inline std::int32_t NumberAfter(std::int32_t first, std::int64_t steps) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(steps));
}

// The list after one read that moved the count from before to after holds
// as many lines as the read numbered, and line i carries the number after
// less i. Counts one gap when the number of lines differs and one when a
// line's number does (0, 1 or 2).
inline int NumberingGaps(const TStrings& lines, std::int32_t before, std::int32_t after) {
    int gaps = 0;
    const int count = lines.Count();
    if (NumberAfter(before, count) != after) ++gaps;
    for (int i = 0; i < count; ++i) {
        std::int32_t number = 0;
        if (!LeadingMessageNumber(lines.Strings(i), number) || number != NumberAfter(after, -i)) {
            ++gaps;
            break;
        }
    }
    return gaps;
}
