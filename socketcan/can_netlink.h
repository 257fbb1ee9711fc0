// The bit timing of a CAN interface through the kernel's route netlink:
// read it, set it, take the interface down and up. Setting needs
// CAP_NET_ADMIN and an interface that is down. Every call returns 0 or the
// kernel's errno.
#pragma once

#include <cstdint>
#include <string>

#include <linux/can/netlink.h>

namespace zarbus {

struct LinkInfo {
    std::string kind;  // "can" for a CAN controller, "vcan", "vxcan"...
    bool up = false;
    bool hasBitTiming = false;  // the kernel reports timing only once a bit rate is set
    can_bittiming bitTiming{};
    bool hasTimingLimits = false;  // controllers with free timing (not fixed rates only)
    can_bittiming_const timingLimits{};
    std::uint32_t clockHz = 0;
};

int ReadLink(int ifindex, LinkInfo& info);
int SetBitTiming(int ifindex, const can_bittiming& timing);
int SetLinkUp(int ifindex, bool up);

}  // namespace zarbus
