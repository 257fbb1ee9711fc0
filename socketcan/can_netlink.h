// The bit timing of a CAN interface through the kernel's route netlink:
// read it, set it, take the interface down and up. Setting needs
// CAP_NET_ADMIN and an interface that is down. Every call returns 0 or the
// kernel's errno.
//
// The replies are parsed from the bytes of each datagram received, so that
// the parser can be tried on any bytes (tests/, fuzz/): every length is
// checked against what is left, and only the kernel's replies to the
// request itself (its sequence number, this socket's port) count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // The controller's modes (CAN_CTRLMODE_*): those on now, and those it
    // supports where the kernel reports them (5.19 and later).
    bool hasControlMode = false;
    std::uint32_t controlMode = 0;
    bool hasSupportedModes = false;
    std::uint32_t supportedModes = 0;
};

// Whether the controller may take the mode: false only where the kernel
// reports the modes it supports and that one is not among them.
bool MaySupportMode(const LinkInfo& info, std::uint32_t mode);

int ReadLink(int ifindex, LinkInfo& info);
// Sets the bit timing; the controller's modes stay as they are.
int SetBitTiming(int ifindex, const can_bittiming& timing);
// Sets the bit timing and, in the same request, triple sampling
// (CAN_CTRLMODE_3_SAMPLES) on or off; the other modes stay as they are.
// EOPNOTSUPP when triple sampling is asked of a controller that cannot
// sample three times (nothing is changed then).
int SetBitTiming(int ifindex, const can_bittiming& timing, bool tripleSampling);
int SetLinkUp(int ifindex, bool up);

// --- the replies, as bytes ------------------------------------------------

// One datagram read from the netlink socket.
struct ReplyDatagram {
    const void* bytes;
    std::size_t length;
    std::uint32_t senderPort;  // nl_pid of the sender's address: 0 is the kernel
};

// The request the replies must answer.
struct RequestId {
    std::uint32_t port;      // this socket's nl_pid, which the kernel's replies carry
    std::uint32_t sequence;  // the request's nlmsg_seq
    bool acknowledged;       // the request asked for an acknowledgement (NLM_F_ACK)
};

struct ReplyOutcome {
    bool complete = false;  // the request is answered: no datagram more to read
    int error = 0;          // once complete: 0, the kernel's errno, or EBADMSG for a malformed datagram
};

// Sees the type (NLMSG_MIN_TYPE or above) and payload of each reply.
using ReplyHandler = std::function<void(std::uint16_t type, const std::uint8_t* payload, std::size_t length)>;

// Walks the messages of one datagram. A datagram not from the kernel,
// messages for another request, and control messages of other types than
// those below, are passed over. The request is complete
// at its acknowledgement or error (NLMSG_ERROR), the end of a multi-part
// answer (NLMSG_DONE), a single reply when no acknowledgement was asked
// for, or a malformed datagram (a message length shorter than its header
// or longer than what is left, an error message too short for its
// payload, an error number out of range), which gives EBADMSG.
ReplyOutcome ParseReplies(const ReplyDatagram& datagram, const RequestId& request, const ReplyHandler& onReply);

// Reads the payload of an RTM_NEWLINK reply into info when it describes the
// interface ifindex (false otherwise, or when it is too short for its
// ifinfomsg). Attributes that do not fit what is left end the walk.
bool ParseLink(const std::uint8_t* payload, std::size_t length, int ifindex, LinkInfo& info);

}  // namespace zarbus
