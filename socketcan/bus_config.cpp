/*
 * Turns the text of the bus setting into a list of CAN networks with their interfaces, and checks
 * those interfaces against the running system. Parsing works on the text alone; resolving adds the
 * system's answer and, for an empty setting, picks an interface itself. Parsed channels are unique
 * and sorted by network, and the serial number derived from them depends on that order. A value
 * that does not parse is an error, while an interface that is missing or of the wrong kind just
 * means that there is no device.
 */
#include "socketcan/bus_config.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include <linux/if_arp.h>

#include "device/device_message.h"

namespace zarbus {

namespace {

// ASCII white space, whatever the locale of the program.
bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns a view into the caller's text, which must outlive it; text of white space alone comes
// back empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && asciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && asciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool sameText(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter too: toupper is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// White space as the kernel counts it in an interface name, whatever the
// locale: tab to carriage return, the space, and 0xA0, which its character
// table takes for a no-break space.
bool kernelSpace(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return asciiSpace(c) || byte == 0xA0;
}

// A name the kernel accepts for an interface: 1 to 15 bytes, no '/', ':' or
// white space, not "." or "..".
bool validInterfaceName(std::string_view name) {
    // IFNAMSIZ counts the closing zero, hence >= and not >. InspectInterface relies on this limit
    // when it copies the name into a fixed array.
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == ':' || c == '\0' || kernelSpace(c); });
}

// The text in double quotes, a byte outside printable ASCII as \xNN, so
// that the line on standard error shows what the variable holds.
std::string quoted(std::string_view s) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "\"";
    for (char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            text += "\\x";
            // High half first: byte 0xA0 gives digits[10] and digits[0], so it reads \xA0. A quote
            // or backslash inside the text is printable and stays as it is.
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        }
    }
    return text + "\"";
}

// Prefers the transmit text, falls back to the general name, and shows an id that is not in the
// table as a decimal number.
std::string networkText(std::uint8_t network) {
    for (const NetworkNames& n : networkNames)
        if (n.id == network) return n.transmitText ? n.transmitText : n.name;
    return std::to_string(network);
}

}  // namespace

bool IsBusNetwork(std::uint32_t network) {
    return std::find(std::begin(BusNetworks), std::end(BusNetworks), network) != std::end(BusNetworks);
}

// Accepts a decimal id or one of the table's texts in either letter case; the id has to be in the
// table too.
std::optional<std::uint8_t> NetworkByName(std::string_view name) {
    name = trimmed(name);
    if (name.empty()) return std::nullopt;
    if (std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // The length limit keeps std::stoi from throwing on a huge number. It counts leading
        // zeros: 005 is read as 5, but 0005 is refused.
        if (name.size() > 3) return std::nullopt;
        const int value = std::stoi(std::string(name));
        if (value > 255) return std::nullopt;
        for (const NetworkNames& n : networkNames)
            if (n.id == value) return n.id;
        return std::nullopt;
    }
    for (const NetworkNames& n : networkNames) {
        // The transmit and bit rate texts may be null and are tested before use; name is read
        // directly, so each table row needs one, if only an empty one.
        if ((n.transmitText && sameText(name, n.transmitText)) || (n.bitRateText && sameText(name, n.bitRateText)) ||
            (*n.name && sameText(name, n.name)))
            return n.id;
    }
    return std::nullopt;
}

// Blank text is valid and gives no channels. After a false return, channels may still hold the
// items read before the bad one, so use it only when the result is true.
bool ParseBusSetting(std::string_view text, std::vector<Channel>& channels, std::string& error) {
    channels.clear();
    error.clear();
    text = trimmed(text);
    if (text.empty()) return true;

    std::vector<std::string_view> items;
    // Splits at each comma and keeps empty pieces, so that "can0,,can1" and "can0," are refused
    // below and not quietly shortened. The piece after the last comma runs to the end of the text.
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        items.push_back(trimmed(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }

    bool named = false, bare = false;
    std::size_t nextBare = 0;
    for (std::string_view item : items) {
        if (item.empty()) {
            error = "an empty item in " + quoted(text);
            return false;
        }
        Channel channel{};
        // The first equals sign divides the item; a later one belongs to the interface name, where
        // it is allowed.
        const std::size_t equals = item.find('=');
        std::string_view interface = item;
        if (equals != std::string_view::npos) {
            named = true;
            const std::string_view name = trimmed(item.substr(0, equals));
            interface = trimmed(item.substr(equals + 1));
            const std::optional<std::uint8_t> network = NetworkByName(name);
            if (!network) {
                error = quoted(name) + " is not a network name (HSCAN, MSCAN, SWCAN, LSFTCAN, HSCAN2, HSCAN3, "
                                       "TESK_MSCAN1)";
                return false;
            }
            if (!IsBusNetwork(*network)) {
                error = quoted(name) + " is not a CAN network";
                return false;
            }
            channel.network = *network;
        } else {
            bare = true;
            if (nextBare >= std::size(BusNetworks)) {
                error = "more interfaces than CAN networks in " + quoted(text);
                return false;
            }
            // A bare interface takes the next network in BusNetworks order, so its position in the
            // list decides what it carries.
            channel.network = BusNetworks[nextBare++];
        }
        // Both flags stay set from item to item, so the mix is caught at the first item of the
        // second kind, in whichever order they come.
        if (named && bare) {
            error = "interface names alone and NETWORK=interface items cannot be mixed in " + quoted(text);
            return false;
        }
        if (!validInterfaceName(interface)) {
            error = quoted(interface) + " is not an interface name";
            return false;
        }
        channel.interface = std::string(interface);
        // Neither a network nor an interface may occur twice. Interface names are compared
        // exactly, so can0 and CAN0 are two different ones.
        for (const Channel& other : channels) {
            if (other.network == channel.network) {
                error = networkText(channel.network) + " is given twice";
                return false;
            }
            if (other.interface == channel.interface) {
                error = "interface " + channel.interface + " is given twice";
                return false;
            }
        }
        channels.push_back(std::move(channel));
    }
    // Makes the order in the value irrelevant: "MSCAN=can1,HSCAN=can0" gives the same list, and so
    // the same serial number, as the items the other way round.
    std::sort(channels.begin(), channels.end(),
              [](const Channel& a, const Channel& b) { return a.network < b.network; });
    return true;
}

std::uint32_t FingerprintOf(const std::vector<Channel>& channels) {
    // FNV-1a over "network=interface;" of each channel.
    std::uint32_t hash = 2166136261u;
    // The exclusive-or comes before the multiplication, as FNV-1a demands, and the product wraps
    // at 32 bits. Changing the steps or the bytes fed in would change the serial numbers.
    auto mix = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    for (const Channel& c : channels) {
        mix(c.network);
        mix('=');
        for (char ch : c.interface) mix(static_cast<unsigned char>(ch));
        mix(';');
    }
    return hash;
}

// The remainder is 0 to 899999, so the number always has six digits, 100000 to 999999. An empty
// list hashes to 2166136261, whose remainder 736261 gives 836261. Different lists can share a
// number.
std::int32_t SerialNumberOf(const std::vector<Channel>& channels) {
    return static_cast<std::int32_t>(100000 + FingerprintOf(channels) % 900000);
}

InterfaceState InspectInterface(const std::string& name) {
    if (!validInterfaceName(name)) return InterfaceState::Missing;
    // The socket carries no data; it is only the handle that the ioctl needs.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Without a socket the hardware type cannot be read, so all that can be told is whether the
    // name exists.
    if (fd < 0) return if_nametoindex(name.c_str()) ? InterfaceState::NotCan : InterfaceState::Missing;
    ifreq request{};
    // The request is zeroed and the name has at most 15 bytes, so a closing zero is always left.
    std::memcpy(request.ifr_name, name.data(), name.size());
    const int result = ioctl(fd, SIOCGIFHWADDR, &request);
    // Saved before close, which may set errno itself.
    const int error = errno;
    close(fd);
    if (result < 0) return error == ENODEV ? InterfaceState::Missing : InterfaceState::NotCan;
    // Virtual CAN interfaces have this hardware type as well, so they count as CAN.
    return request.ifr_hwaddr.sa_family == ARPHRD_CAN ? InterfaceState::Can : InterfaceState::NotCan;
}

std::vector<std::string> CanInterfaces() {
    std::vector<std::pair<unsigned, std::string>> found;
    if (struct if_nameindex* list = if_nameindex()) {
        // The list ends with an entry of index 0. An interface that vanishes after the listing is
        // inspected as Missing and left out.
        for (struct if_nameindex* i = list; i->if_index != 0; ++i)
            if (InspectInterface(i->if_name) == InterfaceState::Can) found.emplace_back(i->if_index, i->if_name);
        if_freenameindex(list);
    }
    // Pairs sort by interface index first: vcan0 with index 3 comes before can0 with index 5.
    // ResolveChannels takes the front one.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found) names.push_back(std::move(f.second));
    return names;
}

// Has three outcomes: false with error set for a bad value; true with no channels and the reason
// in absent; true with the channels to use. Callers must therefore check for an empty list even
// after true.
bool ResolveChannels(const char* setting, std::vector<Channel>& channels, std::string& error, std::string& absent) {
    channels.clear();
    error.clear();
    absent.clear();
    std::vector<Channel> parsed;
    if (!ParseBusSetting(setting ? setting : "", parsed, error)) {
        error = std::string(BusVariable) + ": " + error;
        return false;
    }
    if (parsed.empty()) {
        const std::vector<std::string> found = CanInterfaces();
        if (found.empty()) {
            absent = "no CAN interface is present and ZARVO_BUS is not set";
            return true;
        }
        channels.push_back({NETID_HSCAN, found.front()});
        return true;
    }
    // The first unusable interface ends the search with channels still empty, so a device never
    // comes up on only some of its interfaces.
    for (const Channel& c : parsed) {
        switch (InspectInterface(c.interface)) {
            case InterfaceState::Missing: absent = "interface " + c.interface + " does not exist"; return true;
            case InterfaceState::NotCan: absent = "interface " + c.interface + " is not a CAN interface"; return true;
            case InterfaceState::Can: break;
        }
    }
    channels = std::move(parsed);
    return true;
}

}  // namespace zarbus
