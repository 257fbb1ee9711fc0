/*
 * Turns three environment variables into settings for the simulated devices: which devices are
 * attached, how long the flood frames are, and which hostile behaviours are on. Each
 * FromEnvironment function reads its variable and hands the text to the matching parser; if that
 * fails, it reports the value on standard error and falls back to the default. The parsers read no
 * environment and print nothing, so they also work on text from elsewhere, and they explain a
 * failure through problem. The set of values already reported is the one piece of state kept
 * between calls.
 */
#include "simulator/device_list.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

#include "device/zar_device.h"
#include "simulator/simulator_control.h"

namespace zarsim {

namespace {

// Text made only of blanks moves b up to e and comes back empty, which the callers test for. The
// casts to unsigned char, here and in the helpers below, are needed because the ctype functions
// are undefined for negative values other than EOF.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole decimal number within [min, max].
bool parseInteger(const std::string& text, long long min, long long max, long long& value) {
    if (text.empty()) return false;
    // A minus sign alone is refused: i is then 1, which equals the size.
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    // strtoll would by itself skip leading blanks, take a plus sign and stop at the first stray
    // character, so "+5", " 5" and "5x" must be turned away here.
    for (std::size_t j = i; j < text.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(text[j]))) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // value is written only after every check has passed, so a failed call leaves it as it was.
    if (errno == ERANGE || *end != '\0' || v < min || v > max) return false;
    value = v;
    return true;
}

bool parseType(const std::string& text, std::int32_t& type) {
    const std::string name = lower(text);
    // Names are tried first, then a plain number. Any code from 0 to the 32-bit maximum is
    // accepted, including codes that have no name here.
    if (name == "osko") type = DeviceTypeOsko;
    else if (name == "quibcan2") type = DeviceTypeQuibCan2;
    else if (name == "tesk") type = DeviceTypeTesk;
    else if (name == "quibcan3" || name == "qcan3") type = DeviceTypeQuibCan3;
    else {
        long long v = 0;
        if (!parseInteger(text, 0, std::numeric_limits<std::int32_t>::max(), v)) return false;
        type = static_cast<std::int32_t>(v);
    }
    return true;
}

// The entries of a comma-separated list, each trimmed; false when one is
// empty.
bool splitEntries(const std::string& text, std::vector<std::string>& entries, std::string& problem) {
    entries.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // For "8:1, osko:2" the first comma is at 3, giving "8:1"; the next search starts at 4 and
        // yields " osko:2", trimmed to "osko:2". For "8:1," the second entry starts at the very
        // end of the text, is empty, and fails the list.
        entries.push_back(trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (entries.back().empty()) {
            problem = "an empty entry (two commas, or a comma at an end)";
            return false;
        }
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Reports a malformed variable once per value, however often it is read.
void reportOnce(const char* variable, const std::string& value, const std::string& problem) {
    // The key joins variable and value, so the same variable is reported again once it holds a
    // different malformed value.
    static std::set<std::string> reported;
    const std::string key = std::string(variable) + "=" + value;
    if (!reported.insert(key).second) return;
    std::fprintf(stderr, "qelzar40.dll (simulated device): ignoring %s=\"%s\": %s\n", variable, value.c_str(),
                 problem.c_str());
}

}  // namespace

std::vector<DeviceEntry> DefaultDevices() { return {{DeviceTypeTesk, DefaultSerialNumber}}; }

bool ParseDeviceList(const std::string& text, std::vector<DeviceEntry>& devices, std::string& problem) {
    devices.clear();
    // Blank text is a valid list of no devices. It has to be caught before splitEntries, which
    // would refuse it as an empty entry.
    if (trim(text).empty()) return true;
    std::vector<std::string> entries;
    if (!splitEntries(text, entries, problem)) return false;
    for (const std::string& entry : entries) {
        // The first colon divides the entry: "4 : -7" gives type 4 and serial -7, while "tesk:1:2"
        // leaves "1:2" as the serial and is refused. After a failure devices may still hold the
        // entries before the bad one, so callers must not use it.
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos) {
            problem = "entry \"" + entry + "\" is not TYPE:SERIAL";
            return false;
        }
        DeviceEntry d{};
        const std::string type = trim(entry.substr(0, colon)), serial = trim(entry.substr(colon + 1));
        if (!parseType(type, d.type)) {
            problem = "\"" + type + "\" is not a device type (a number, or osko, quibcan2, tesk, quibcan3)";
            return false;
        }
        long long s = 0;
        if (!parseInteger(serial, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                          s)) {
            problem = "\"" + serial + "\" is not a 32-bit decimal serial number";
            return false;
        }
        d.serial = static_cast<std::int32_t>(s);
        // Tested before the push, so the list can reach the limit but not pass it.
        if (devices.size() == MaxAttachedDevices) {
            problem = "more than " + std::to_string(MaxAttachedDevices) + " devices";
            return false;
        }
        devices.push_back(d);
    }
    return true;
}

bool ParseFloodSetting(const std::string& text, int& dataLength, std::string& problem) {
    const std::string value = lower(trim(text));
    // Off is stored as -1 because 0 is a real setting: a flood of frames without data bytes.
    if (value.empty() || value == "off") {
        dataLength = -1;
        return true;
    }
    long long n = 0;
    if (!parseInteger(value, 0, 8, n)) {
        problem = "expected the number of data bytes, 0 to 8, or off";
        return false;
    }
    dataLength = static_cast<int>(n);
    return true;
}

namespace {
struct HostileName {
    const char* name;
    std::int32_t bits;
};
// The names must stay in lower case, because the setting is lowered before it is compared with
// them.
constexpr HostileName hostileNames[] = {
    {"huge-counts", ZarsimHostileHugeCounts},
    {"negative-counts", ZarsimHostileNegativeCounts},
    {"unterminated-texts", ZarsimHostileUnterminatedTexts},
    {"nonfinite-stamps", ZarsimHostileNonFiniteStamps},
    {"oversized-lengths", ZarsimHostileOversizedLengths},
    {"huge-config-count", ZarsimHostileHugeConfigCount},
    {"find-overflow", ZarsimHostileFindOverflow},
    {"shifting-handles", ZarsimHostileShiftingHandles},
    {"all", ZarsimHostileAll},
};
}  // namespace

bool ParseHostileSetting(const std::string& text, std::int32_t& behaviours, std::string& problem) {
    behaviours = 0;
    const std::string value = lower(trim(text));
    if (value.empty() || value == "off") return true;
    std::vector<std::string> entries;
    if (!splitEntries(value, entries, problem)) return false;
    // Bits are gathered locally and handed over only when every entry is known, so one bad name
    // leaves behaviours at 0. "off" counts only when it stands alone; in a list it is an unknown
    // name.
    std::int32_t bits = 0;
    for (const std::string& entry : entries) {
        const HostileName* found = nullptr;
        for (const HostileName& h : hostileNames)
            if (entry == h.name) found = &h;
        if (!found) {
            problem = "\"" + entry + "\" is not a behaviour (";
            for (const HostileName& h : hostileNames) {
                // Comparing addresses spots the first table element, which gets no separator
                // before it.
                if (&h != hostileNames) problem += ", ";
                problem += h.name;
            }
            problem += ")";
            return false;
        }
        bits |= found->bits;
    }
    behaviours = bits;
    return true;
}

std::vector<DeviceEntry> DevicesFromEnvironment() {
    const char* value = std::getenv("ZARVO_SIM_DEVICES");
    // Unset and empty differ: a null pointer means the default device, while an empty value goes
    // through the parser and attaches none.
    if (!value) return DefaultDevices();
    std::vector<DeviceEntry> devices;
    std::string problem;
    if (ParseDeviceList(value, devices, problem)) return devices;
    reportOnce("ZARVO_SIM_DEVICES", value, problem + "; attaching the default device");
    return DefaultDevices();
}

int FloodFromEnvironment() {
    const char* value = std::getenv("ZARVO_SIM_FLOOD");
    if (!value) return -1;
    int length = -1;
    std::string problem;
    if (ParseFloodSetting(value, length, problem)) return length;
    reportOnce("ZARVO_SIM_FLOOD", value, problem + "; no flood");
    return -1;
}

std::int32_t HostileFromEnvironment() {
    const char* value = std::getenv("ZARVO_SIM_HOSTILE");
    if (!value) return 0;
    std::int32_t behaviours = 0;
    std::string problem;
    if (ParseHostileSetting(value, behaviours, problem)) return behaviours;
    reportOnce("ZARVO_SIM_HOSTILE", value, problem + "; no hostile behaviour");
    return 0;
}

}  // namespace zarsim
