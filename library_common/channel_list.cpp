#include "library_common/channel_list.h"

#include <net/if.h>

#include <algorithm>
#include <cctype>
#include <iterator>

#include "device/networks.h"

namespace zarlib {

namespace {

// ASCII white space, whatever the locale of the program.
bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && asciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && asciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool sameText(std::string_view a, std::string_view b) {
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

// The text in double quotes, a byte outside printable ASCII as \xNN, so
// that the line on standard error shows what the setting holds.
std::string quoted(std::string_view s) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "\"";
    for (char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        }
    }
    return text + "\"";
}

std::string networkText(std::uint8_t network) {
    for (const NetworkNames& n : networkNames)
        if (n.id == network) return n.transmitText ? n.transmitText : n.name;
    return std::to_string(network);
}

}  // namespace

bool IsChannelNetwork(std::uint32_t network) {
    return std::find(std::begin(ChannelNetworks), std::end(ChannelNetworks), network) != std::end(ChannelNetworks);
}

std::optional<std::uint8_t> NetworkByName(std::string_view name) {
    name = trimmed(name);
    if (name.empty()) return std::nullopt;
    if (std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        if (name.size() > 3) return std::nullopt;
        const int value = std::stoi(std::string(name));
        if (value > 255) return std::nullopt;
        for (const NetworkNames& n : networkNames)
            if (n.id == value) return n.id;
        return std::nullopt;
    }
    for (const NetworkNames& n : networkNames) {
        if ((n.transmitText && sameText(name, n.transmitText)) || (n.bitRateText && sameText(name, n.bitRateText)) ||
            (*n.name && sameText(name, n.name)))
            return n.id;
    }
    return std::nullopt;
}

bool IsInterfaceName(std::string_view name) {
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == ':' || c == '\0' || kernelSpace(c); });
}

bool ParseChannelList(std::string_view text, std::vector<Channel>& channels, std::string& error) {
    channels.clear();
    error.clear();
    text = trimmed(text);
    if (text.empty()) return true;

    std::vector<std::string_view> items;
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
            if (!IsChannelNetwork(*network)) {
                error = quoted(name) + " is not a CAN network";
                return false;
            }
            channel.network = *network;
        } else {
            bare = true;
            if (nextBare >= std::size(ChannelNetworks)) {
                error = "more interfaces than CAN networks in " + quoted(text);
                return false;
            }
            channel.network = ChannelNetworks[nextBare++];
        }
        if (named && bare) {
            error = "interface names alone and NETWORK=interface items cannot be mixed in " + quoted(text);
            return false;
        }
        if (!IsInterfaceName(interface)) {
            error = quoted(interface) + " is not an interface name";
            return false;
        }
        channel.interface = std::string(interface);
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
    std::sort(channels.begin(), channels.end(),
              [](const Channel& a, const Channel& b) { return a.network < b.network; });
    return true;
}

}  // namespace zarlib
