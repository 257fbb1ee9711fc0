/*
 * Expands glob patterns into the ports that exist now and words the pattern list for a message.
 * Each pattern's matches are sorted by themselves, so the order of the patterns outranks the order
 * of the names. One set of resolved paths spans all patterns, so a device keeps the first name
 * that reached it.
 */
#include "elm327/port_search.h"

#include <glob.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace elm {

namespace {

// Natural order: runs of digits compare by their value.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Leading zeros are dropped and the longer run is the larger, so no number can
            // overflow: "2" sorts before "10" by length. A run of zeros becomes empty, below any
            // other value; "01" and "1" tie and the scan goes on.
            const std::size_t za = na.find_first_not_of('0'), zb = nb.find_first_not_of('0');
            const std::string va = za == std::string::npos ? "" : na.substr(za);
            const std::string vb = zb == std::string::npos ? "" : nb.substr(zb);
            if (va.size() != vb.size()) return va.size() < vb.size();
            if (va != vb) return va < vb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// A path that does not resolve stands for itself, so it is still listed.
std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string out(resolved);
    ::free(resolved);
    return out;
}

}  // namespace

std::vector<std::string> AdapterPortCandidates(const std::vector<std::string>& patterns) {
    std::vector<std::string> ports;
    std::set<std::string> seen;
    for (const std::string& pattern : patterns) {
        // Zeroed so that globfree has valid fields even when glob fails; a pattern without matches
        // adds nothing.
        glob_t found{};
        std::vector<std::string> group;
        if (::glob(pattern.c_str(), 0, nullptr, &found) == 0)
            for (std::size_t i = 0; i < found.gl_pathc; ++i) group.emplace_back(found.gl_pathv[i]);
        ::globfree(&found);
        std::sort(group.begin(), group.end(), naturalLess);
        for (const std::string& port : group)
            if (seen.insert(realPath(port)).second) ports.push_back(port);
    }
    return ports;
}

std::string PatternList(const std::vector<std::string>& patterns) {
    std::string text;
    // Testing i == 0 first keeps " and " away from a single pattern.
    for (std::size_t i = 0; i < patterns.size(); ++i)
        text += (i == 0 ? "" : i + 1 == patterns.size() ? " and " : ", ") + patterns[i];
    return text;
}

}  // namespace elm
