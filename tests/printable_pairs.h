// Every printable character followed by every printable character, as the
// tests of the receive list's drawing draw them: for each first character,
// "f" then "sf" for every second s, cut into lines of at most longest
// characters (a line for each first character when longest is larger).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline std::vector<std::string> PrintablePairLines(std::size_t longest) {
    std::vector<std::string> lines;
    for (char first = ' '; first <= '~'; ++first) {
        std::string line(1, first);
        for (char second = ' '; second <= '~'; ++second) {
            line += second;
            line += first;
            if (line.size() < longest && second != '~') continue;
            lines.push_back(line);
            line.assign(1, first);
        }
    }
    return lines;
}
