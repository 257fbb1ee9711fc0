// The serial ports an ELM327 adapter appears as, for a find with no port
// given: the stable names of /dev/serial/by-id/ first, then the USB serial
// converters (/dev/ttyUSB*), the USB modems' class (/dev/ttyACM*: some
// adapters with their own USB chip), and the Bluetooth ports (/dev/rfcomm*,
// last: a Bluetooth link may take its time). Each group in natural order
// (ttyUSB2 before ttyUSB10); a port reached by two names is tried once,
// under the first.
#pragma once

#include <string>
#include <vector>

namespace elm {

// The patterns, in the order they are tried.
inline const std::vector<std::string>& AdapterPortPatterns() {
    static const std::vector<std::string> patterns = {"/dev/serial/by-id/*", "/dev/ttyUSB*", "/dev/ttyACM*",
                                                      "/dev/rfcomm*"};
    return patterns;
}

// The ports that exist now for the patterns, in that order.
std::vector<std::string> AdapterPortCandidates(const std::vector<std::string>& patterns);

// "A, B and C": the patterns for a sentence.
std::string PatternList(const std::vector<std::string>& patterns);

}  // namespace elm
