#include "socketcan/bus_config.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/if_arp.h>

#include "device/device_message.h"

namespace zarbus {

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
    if (!zarlib::IsInterfaceName(name)) return InterfaceState::Missing;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return if_nametoindex(name.c_str()) ? InterfaceState::NotCan : InterfaceState::Missing;
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    const int result = ioctl(fd, SIOCGIFHWADDR, &request);
    const int error = errno;
    close(fd);
    if (result < 0) return error == ENODEV ? InterfaceState::Missing : InterfaceState::NotCan;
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

bool ResolveChannels(const char* setting, std::vector<Channel>& channels, std::string& error, std::string& absent) {
    channels.clear();
    error.clear();
    absent.clear();
    std::vector<Channel> parsed;
    if (!zarlib::ParseChannelList(setting ? setting : "", parsed, error)) {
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
