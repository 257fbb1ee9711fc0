// The kernel's netlink replies as the real-bus library parses them: from the
// bytes of a datagram, with every length checked, only the kernel's replies
// to the request itself counted, and a link's attributes read within their
// bounds. Each datagram here lies in a larger buffer whose bytes beyond its
// length would give another answer if they were read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include "socketcan/can_netlink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t Port = 4242;
constexpr std::uint32_t Sequence = 7;
constexpr int Interface = 3;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void pad(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

template <class T>
Bytes bytesOf(const T& value) {
    Bytes b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes attribute(std::uint16_t type, const Bytes& payload) {
    rtattr header{};
    header.rta_type = type;
    header.rta_len = static_cast<unsigned short>(sizeof header + payload.size());
    Bytes b = bytesOf(header) + payload;
    pad(b);
    return b;
}

// A message; `length` replaces the true nlmsg_len.
Bytes message(std::uint16_t type, const Bytes& payload, std::uint32_t sequence = Sequence, std::uint32_t port = Port,
              std::uint16_t flags = 0, std::optional<std::uint32_t> length = std::nullopt) {
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    header.nlmsg_pid = port;
    header.nlmsg_len = length.value_or(static_cast<std::uint32_t>(sizeof header + payload.size()));
    Bytes b = bytesOf(header) + payload;
    pad(b);
    return b;
}

Bytes errorMessage(int error, std::uint32_t sequence = Sequence, std::uint32_t port = Port) {
    nlmsgerr e{};
    e.error = error;
    return message(NLMSG_ERROR, bytesOf(e), sequence, port);
}

Bytes linkPayload(int ifindex, unsigned flags, const Bytes& attributes) {
    ifinfomsg link{};
    link.ifi_index = ifindex;
    link.ifi_flags = flags;
    return bytesOf(link) + attributes;
}

struct Parsed {
    zarbus::ReplyOutcome outcome;
    std::vector<std::uint16_t> replies;  // the types handed on
};

// Parses the first `length` bytes of the buffer as one datagram.
Parsed parse(const Bytes& buffer, std::size_t length, std::uint32_t sender = 0, bool acknowledged = true) {
    Parsed p;
    p.outcome = zarbus::ParseReplies({buffer.data(), length, sender}, {Port, Sequence, acknowledged},
                                     [&](std::uint16_t type, const std::uint8_t*, std::size_t) { p.replies.push_back(type); });
    return p;
}

}  // namespace

TEST(SocketCanNetlink, RepliesEndTheRequestOnlyWhenTheyAnswerIt) {
    const Bytes ack = errorMessage(0);
    const Bytes link = message(RTM_NEWLINK, linkPayload(Interface, 0, {}));
    struct Case {
        const char* what;
        Bytes datagram;
        std::uint32_t sender;
        bool acknowledged;
        bool complete;
        int error;
        std::vector<std::uint16_t> replies;
    };
    const Case cases[] = {
        {"acknowledgement", ack, 0, true, true, 0, {}},
        {"kernel's error", errorMessage(-EOPNOTSUPP), 0, true, true, EOPNOTSUPP, {}},
        {"reply, then acknowledgement", link + ack, 0, true, true, 0, {RTM_NEWLINK}},
        {"single reply without acknowledgement asked", link, 0, false, true, 0, {RTM_NEWLINK}},
        {"single reply, acknowledgement still to come", link, 0, true, false, 0, {RTM_NEWLINK}},
        {"multi-part, then done", message(RTM_NEWLINK, linkPayload(Interface, 0, {}), Sequence, Port, NLM_F_MULTI) +
                                      message(NLMSG_DONE, bytesOf(0)),
         0, false, true, 0, {RTM_NEWLINK}},
        {"no-op", message(NLMSG_NOOP, {}), 0, true, false, 0, {}},
        {"control messages of no meaning here", message(0, {}) + message(NLMSG_MIN_TYPE - 1, Bytes(4, 0)), 0,
         false, false, 0, {}},
        // Not the kernel: a process may send to this port too.
        {"another process's acknowledgement", ack, 1234, true, false, 0, {}},
        {"another process's error", errorMessage(-EPERM), 77, true, false, 0, {}},
        // Another request's replies are passed over.
        {"another sequence number", errorMessage(-EPERM, Sequence + 1), 0, true, false, 0, {}},
        {"another port", errorMessage(-EPERM, Sequence, Port + 1), 0, true, false, 0, {}},
        {"another request's error, then this one's", errorMessage(-EPERM, Sequence - 1) + errorMessage(-EBUSY), 0,
         true, true, EBUSY, {}},
        // Malformed.
        {"error message without its payload", message(NLMSG_ERROR, {}), 0, true, true, EBADMSG, {}},
        {"error message with the error only", message(NLMSG_ERROR, bytesOf(-EPERM)), 0, true, true, EBADMSG, {}},
        {"positive error number", errorMessage(5), 0, true, true, EBADMSG, {}},
        {"error number beyond the kernel's", errorMessage(-5000), 0, true, true, EBADMSG, {}},
        {"lowest int as the error", errorMessage(-2147483647 - 1), 0, true, true, EBADMSG, {}},
        {"length shorter than the header", message(NLMSG_ERROR, bytesOf(nlmsgerr{}), Sequence, Port, 0, 15), 0, true,
         true, EBADMSG, {}},
        {"length beyond the datagram", message(NLMSG_ERROR, bytesOf(nlmsgerr{}), Sequence, Port, 0, 200), 0, true,
         true, EBADMSG, {}},
        {"nothing", {}, 0, true, false, 0, {}},
        {"less than a header", Bytes(15, 0xFF), 0, true, false, 0, {}},
    };
    // Beyond each datagram: an acknowledgement with an error of its own, so
    // that a parser reading past the datagram's length answers EPERM.
    const Bytes beyond = errorMessage(-EPERM);
    for (const Case& c : cases) {
        const Parsed p = parse(c.datagram + beyond, c.datagram.size(), c.sender, c.acknowledged);
        EXPECT_EQ(p.outcome.complete, c.complete) << c.what;
        EXPECT_EQ(p.outcome.error, c.error) << c.what;
        EXPECT_EQ(p.replies, c.replies) << c.what;
    }
}

// The last message's length need not be a multiple of 4: the walk stops at
// the datagram's end instead of stepping past it.
TEST(SocketCanNetlink, UnalignedLastLengthEndsTheWalk) {
    const Bytes link = message(RTM_NEWLINK, linkPayload(Interface, 0, text("x")));  // 16 + 16 + 1 bytes
    const std::size_t unaligned = sizeof(nlmsghdr) + sizeof(ifinfomsg) + 1;
    ASSERT_EQ(link.size(), unaligned + 3);
    for (const std::size_t length : {unaligned, unaligned + 1, unaligned + 2}) {
        // Bytes 0 and 1 beyond the datagram, then an error of this request
        // at the next aligned offset, which only a walk past the end reaches.
        Bytes buffer(link.begin(), link.begin() + static_cast<std::ptrdiff_t>(length));
        pad(buffer);
        buffer = buffer + errorMessage(-EPERM);
        const Parsed p = parse(buffer, length);
        EXPECT_FALSE(p.outcome.complete) << length;
        EXPECT_EQ(p.outcome.error, 0) << length;
        EXPECT_EQ(p.replies, std::vector<std::uint16_t>{RTM_NEWLINK}) << length;
    }
    // An error message cut in the middle of its payload.
    const Bytes cut = message(NLMSG_ERROR, bytesOf(-EBUSY), Sequence, Port, 0, sizeof(nlmsghdr) + 2);
    const Parsed p = parse(cut + errorMessage(-EPERM), sizeof(nlmsghdr) + 2);
    EXPECT_TRUE(p.outcome.complete);
    EXPECT_EQ(p.outcome.error, EBADMSG);
}

namespace {

can_bittiming timing500k() {
    can_bittiming t{};
    t.bitrate = 500000;
    t.sample_point = 875;
    t.tq = 125;
    t.prop_seg = 6;
    t.phase_seg1 = 7;
    t.phase_seg2 = 2;
    t.sjw = 1;
    t.brp = 1;
    return t;
}

// The attributes of an SJA1000 card at 8 MHz as the kernel reports them.
Bytes canLinkInfo(const Bytes& extraData = {}) {
    can_bittiming_const limits{};
    std::memcpy(limits.name, "sja1000", 8);
    limits.tseg1_max = 16;
    limits.brp_max = 64;
    can_ctrlmode mode{};
    mode.flags = CAN_CTRLMODE_3_SAMPLES | CAN_CTRLMODE_BERR_REPORTING;
    const Bytes data = attribute(IFLA_CAN_BITTIMING, bytesOf(timing500k())) +
                       attribute(IFLA_CAN_BITTIMING_CONST, bytesOf(limits)) +
                       attribute(IFLA_CAN_CLOCK, bytesOf(can_clock{8000000})) +
                       attribute(IFLA_CAN_CTRLMODE, bytesOf(mode)) +
                       attribute(IFLA_CAN_CTRLMODE_EXT,
                                 attribute(IFLA_CAN_CTRLMODE_SUPPORTED,
                                           bytesOf(std::uint32_t{CAN_CTRLMODE_3_SAMPLES | CAN_CTRLMODE_LOOPBACK}))) +
                       extraData;
    return attribute(IFLA_LINKINFO, attribute(IFLA_INFO_KIND, text("can")) + attribute(IFLA_INFO_DATA, data));
}

}  // namespace

TEST(SocketCanNetlink, LinkOfACanController) {
    const Bytes payload = linkPayload(Interface, IFF_UP, attribute(IFLA_IFNAME, text("can0") + Bytes{0}) +
                                                              attribute(IFLA_MTU, bytesOf(16u)) + canLinkInfo());
    zarbus::LinkInfo info;
    ASSERT_TRUE(zarbus::ParseLink(payload.data(), payload.size(), Interface, info));
    EXPECT_EQ(info.kind, "can");
    EXPECT_TRUE(info.up);
    ASSERT_TRUE(info.hasBitTiming);
    EXPECT_EQ(info.bitTiming.bitrate, 500000u);
    EXPECT_EQ(info.bitTiming.phase_seg2, 2u);
    ASSERT_TRUE(info.hasTimingLimits);
    EXPECT_STREQ(info.timingLimits.name, "sja1000");
    EXPECT_EQ(info.clockHz, 8000000u);
    ASSERT_TRUE(info.hasControlMode);
    EXPECT_EQ(info.controlMode, unsigned{CAN_CTRLMODE_3_SAMPLES | CAN_CTRLMODE_BERR_REPORTING});
    ASSERT_TRUE(info.hasSupportedModes);
    EXPECT_TRUE(zarbus::MaySupportMode(info, CAN_CTRLMODE_3_SAMPLES));
    EXPECT_FALSE(zarbus::MaySupportMode(info, CAN_CTRLMODE_FD));

    // Another interface's link, and one too short for its ifinfomsg.
    zarbus::LinkInfo other;
    EXPECT_FALSE(zarbus::ParseLink(payload.data(), payload.size(), Interface + 1, other));
    EXPECT_FALSE(zarbus::ParseLink(payload.data(), sizeof(ifinfomsg) - 1, Interface, other));
    // A kernel that reports no supported modes may support any.
    EXPECT_TRUE(zarbus::MaySupportMode(zarbus::LinkInfo{}, CAN_CTRLMODE_3_SAMPLES));
}

// Attributes are read within their own length and that of what holds them;
// the walk ends at the first one that does not fit.
TEST(SocketCanNetlink, LinkAttributesStayWithinTheirBounds) {
    struct Case {
        const char* what;
        Bytes attributes;
        std::size_t cut;  // bytes taken off the payload's end
        std::string kind;
        bool timing;
        std::uint32_t clock;
    };
    const Bytes vcan = attribute(IFLA_LINKINFO, attribute(IFLA_INFO_KIND, text("vcan")));
    Bytes overlong = attribute(IFLA_LINKINFO, attribute(IFLA_INFO_KIND, text("vcan")));
    overlong[0] = 200;  // the link info's length beyond the payload
    Bytes shortTiming = attribute(IFLA_LINKINFO, attribute(IFLA_INFO_KIND, text("can")) +
                                                     attribute(IFLA_INFO_DATA, attribute(IFLA_CAN_BITTIMING, Bytes(8, 1)) +
                                                                                   attribute(IFLA_CAN_CLOCK, Bytes(2, 1))));
    Bytes zeroLength = attribute(IFLA_MTU, bytesOf(16u)) + vcan;
    zeroLength[0] = 0;
    zeroLength[1] = 0;
    const Case cases[] = {
        {"a whole CAN link", canLinkInfo(), 0, "can", true, 8000000},
        {"kind without its terminating zero", vcan, 0, "vcan", false, 0},
        {"kind cut short by the payload's end", attribute(IFLA_LINKINFO, attribute(IFLA_INFO_KIND, text("vcan"))), 2,
         "", false, 0},
        {"link info longer than the payload", overlong, 0, "", false, 0},
        {"timing and clock shorter than their structures", shortTiming, 0, "can", false, 0},
        {"an attribute of length 0 before the link info", zeroLength, 0, "", false, 0},
        {"a CAN link cut in its clock", canLinkInfo(), 60, "", false, 0},
        {"nothing after the ifinfomsg", {}, 0, "", false, 0},
    };
    for (const Case& c : cases) {
        const Bytes payload = linkPayload(Interface, 0, c.attributes);
        const std::size_t length = payload.size() - c.cut;
        // The payload's own copy, of exactly its length.
        const Bytes exact(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
        zarbus::LinkInfo info;
        ASSERT_TRUE(zarbus::ParseLink(exact.data(), exact.size(), Interface, info)) << c.what;
        EXPECT_EQ(info.kind, c.kind) << c.what;
        EXPECT_EQ(info.hasBitTiming, c.timing) << c.what;
        EXPECT_EQ(info.clockHz, c.clock) << c.what;
    }
}

// What ReadLink does with a datagram: the reply of its interface, read
// through the same two parsers.
TEST(SocketCanNetlink, ReplyOfALinkRequest) {
    const Bytes datagram = message(RTM_NEWLINK, linkPayload(Interface, IFF_UP, canLinkInfo()));
    zarbus::LinkInfo info;
    bool seen = false;
    const zarbus::ReplyOutcome outcome = zarbus::ParseReplies(
        {datagram.data(), datagram.size(), 0}, {Port, Sequence, false},
        [&](std::uint16_t type, const std::uint8_t* payload, std::size_t size) {
            if (type == RTM_NEWLINK && zarbus::ParseLink(payload, size, Interface, info)) seen = true;
        });
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.error, 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(info.kind, "can");
    EXPECT_EQ(info.controlMode & CAN_CTRLMODE_3_SAMPLES, unsigned{CAN_CTRLMODE_3_SAMPLES});
}
