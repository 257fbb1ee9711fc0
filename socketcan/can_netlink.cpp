/*
 * Reads and changes the link settings of a CAN interface through the kernel's route netlink. Each
 * public operation opens a Netlink socket of its own, builds a Request, and lets Exchange send it
 * and read until ParseReplies declares it answered. When reading, the reply goes to ParseLink,
 * which descends through the nested attributes and fills a LinkInfo. Results are 0 or a positive
 * errno, and no state outlives a call.
 */
#include "socketcan/can_netlink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

namespace zarbus {

namespace {

// Netlink's 4-byte alignment of messages and attributes, on sizes.
constexpr std::size_t aligned(std::size_t size) { return (size + 3) & ~std::size_t{3}; }

// The rounded sizes are where a payload begins: 16 bytes into a message and 4 into an attribute.
constexpr std::size_t HeaderSize = aligned(sizeof(nlmsghdr));
constexpr std::size_t AttributeHeaderSize = aligned(sizeof(rtattr));
// The largest errno the kernel hands back (its MAX_ERRNO).
constexpr int LargestErrno = 4095;

// Copies because the bytes in a buffer need not be aligned for T, and a cast pointer would also
// break the aliasing rules. The caller must have checked that sizeof(T) bytes are there.
template <class T>
T readAt(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// One request message being built: header, ifinfomsg, attributes.
class Request {
public:
    // The buffer starts zeroed with room for the two fixed headers, 16 + 16 = 32 bytes, and
    // attributes are appended behind them. Length and sequence number stay 0 until Finish.
    Request(std::uint16_t type, std::uint16_t flags, int ifindex) : buffer_(HeaderSize + aligned(sizeof(ifinfomsg))) {
        nlmsghdr header{};
        header.nlmsg_type = type;
        header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
        std::memcpy(buffer_.data(), &header, sizeof header);
        ifinfomsg link{};
        link.ifi_family = AF_UNSPEC;
        link.ifi_index = ifindex;
        setLink(link);
    }

    // The kernel applies only the flag bits that are set in change. The link header is read back
    // first so that the interface index survives.
    void SetFlags(unsigned flags, unsigned change) {
        ifinfomsg link = readAt<ifinfomsg>(buffer_.data() + HeaderSize);
        link.ifi_flags = flags;
        link.ifi_change = change;
        setLink(link);
    }

    // Appends an attribute; returns its offset, for closing a nest.
    std::size_t Add(std::uint16_t type, const void* data, std::size_t size) {
        // An offset and not a pointer, since resize may move the buffer. The padding that resize
        // adds is zero and is not counted in rta_len: 3 bytes of data give a length of 7 while the
        // buffer grows by 8. Header and data together must fit the 16-bit length.
        const std::size_t at = buffer_.size();
        buffer_.resize(at + aligned(AttributeHeaderSize + size));
        rtattr attribute{};
        attribute.rta_type = type;
        attribute.rta_len = static_cast<unsigned short>(AttributeHeaderSize + size);
        std::memcpy(buffer_.data() + at, &attribute, sizeof attribute);
        // An empty attribute comes with a null pointer, which memcpy must not be given even for
        // size 0.
        if (size) std::memcpy(buffer_.data() + at + AttributeHeaderSize, data, size);
        return at;
    }
    // Starts a nest as an attribute without data. Whatever is added before the matching Close
    // becomes its content.
    std::size_t Open(std::uint16_t type) { return Add(type, nullptr, 0); }
    // Sets the nest's length to everything from its header to the present end of the buffer. Inner
    // nests are closed before outer ones, and nothing may be added between two Close calls that
    // belongs to neither.
    void Close(std::size_t nest) {
        const auto length = static_cast<unsigned short>(buffer_.size() - nest);
        std::memcpy(buffer_.data() + nest + offsetof(rtattr, rta_len), &length, sizeof length);
    }

    // The message as sent, with its length and sequence number.
    const std::vector<std::uint8_t>& Finish(std::uint32_t sequence) {
        // Called last, once the nests are closed, because the length is taken from the buffer as
        // it stands. The returned reference is valid only while the request lives unchanged.
        nlmsghdr header = readAt<nlmsghdr>(buffer_.data());
        header.nlmsg_len = static_cast<std::uint32_t>(buffer_.size());
        header.nlmsg_seq = sequence;
        std::memcpy(buffer_.data(), &header, sizeof header);
        return buffer_;
    }
    bool Acknowledged() const { return (readAt<nlmsghdr>(buffer_.data()).nlmsg_flags & NLM_F_ACK) != 0; }

private:
    void setLink(const ifinfomsg& link) { std::memcpy(buffer_.data() + HeaderSize, &link, sizeof link); }
    std::vector<std::uint8_t> buffer_;
};

// Owns one route socket. A constructor failure is kept in error_ and returned by Exchange, so
// callers need only check one result.
class Netlink {
public:
    Netlink() {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        // Limits each wait for a datagram to 5 seconds. When it runs out, recvmsg fails and
        // Exchange returns that errno instead of hanging on a lost reply.
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The kernel chooses the port; its replies carry it.
        sockaddr_nl self{};
        self.nl_family = AF_NETLINK;
        socklen_t size = sizeof self;
        // Binding with port 0 lets the kernel choose, and getsockname then fetches the choice.
        // Without it port_ would stay 0 and ParseReplies would skip the replies.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &size) != 0)
            error_ = errno ? errno : EIO;
        port_ = self.nl_pid;
    }
    ~Netlink() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor twice.
    Netlink(const Netlink&) = delete;
    Netlink& operator=(const Netlink&) = delete;

    // Sends the request and reads datagrams until it is answered; onReply
    // sees every reply that is no control message.
    int Exchange(Request& request, const ReplyHandler& onReply) {
        if (error_) return error_;
        // The sequence is raised before use, so the first request has 1. Together with the port it
        // separates this request's replies from other messages on the socket.
        const RequestId id{port_, ++sequence_, request.Acknowledged()};
        const std::vector<std::uint8_t>& message = request.Finish(id.sequence);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            return errno;
        // Room for 64 KiB. A longer datagram would arrive cut off, so it ends in EMSGSIZE below
        // and is not parsed in part.
        std::vector<std::uint8_t> buffer(65536);
        while (true) {
            sockaddr_nl sender{};
            iovec part{buffer.data(), buffer.size()};
            msghdr header{};
            header.msg_name = &sender;
            header.msg_namelen = sizeof sender;
            header.msg_iov = &part;
            header.msg_iovlen = 1;
            const ssize_t n = recvmsg(fd_, &header, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (header.msg_flags & MSG_TRUNC) return EMSGSIZE;
            const bool fromNetlink = header.msg_namelen >= sizeof sender && sender.nl_family == AF_NETLINK;
            // Anything but the kernel's address is passed over.
            const ReplyDatagram datagram{buffer.data(), static_cast<std::size_t>(n),
                                         fromNetlink ? sender.nl_pid : ~0u};
            // An incomplete outcome means that the rest, such as a further part or the
            // acknowledgement, comes in another datagram.
            const ReplyOutcome outcome = ParseReplies(datagram, id, onReply);
            if (outcome.complete) return outcome.error;
        }
    }

private:
    int fd_ = -1;
    int error_ = 0;
    std::uint32_t port_ = 0;
    std::uint32_t sequence_ = 0;
};

// Calls visit(type, payload, length) for each attribute of the bytes, up to
// the first whose length is shorter than its header or longer than what is
// left.
template <class Visit>
void forEachAttribute(const std::uint8_t* bytes, std::size_t length, Visit visit) {
    std::size_t at = 0;
    // The subtraction cannot wrap around, because at never passes length.
    while (length - at >= sizeof(rtattr)) {
        const rtattr attribute = readAt<rtattr>(bytes + at);
        if (attribute.rta_len < AttributeHeaderSize || attribute.rta_len > length - at) return;
        // The mask removes the flag bits for nesting and byte order that may be set in the type.
        visit(static_cast<std::uint16_t>(attribute.rta_type & NLA_TYPE_MASK), bytes + at + AttributeHeaderSize,
              attribute.rta_len - AttributeHeaderSize);
        // The last attribute may come without padding: with 7 bytes left and a length of 7, the
        // step is 7 and not 8.
        at += std::min(aligned(attribute.rta_len), length - at);
    }
}

// Accepts a payload longer than T, so a structure that has grown at its end is still read. A
// shorter one leaves out untouched.
template <class T>
bool copyPayload(const std::uint8_t* payload, std::size_t length, T& out) {
    if (length < sizeof(T)) return false;
    std::memcpy(&out, payload, sizeof(T));
    return true;
}

// A has... flag becomes true only if the whole structure was there, so readers must check it
// before using the values. Attributes that are absent leave their fields as they were.
void parseLinkData(const std::uint8_t* bytes, std::size_t length, LinkInfo& info) {
    forEachAttribute(bytes, length, [&](std::uint16_t type, const std::uint8_t* payload, std::size_t size) {
        switch (type) {
            case IFLA_CAN_BITTIMING: info.hasBitTiming = copyPayload(payload, size, info.bitTiming); break;
            case IFLA_CAN_BITTIMING_CONST: info.hasTimingLimits = copyPayload(payload, size, info.timingLimits); break;
            case IFLA_CAN_CLOCK: {
                can_clock clock{};
                if (copyPayload(payload, size, clock)) info.clockHz = clock.freq;
                break;
            }
            case IFLA_CAN_CTRLMODE: {
                can_ctrlmode mode{};
                info.hasControlMode = copyPayload(payload, size, mode);
                info.controlMode = info.hasControlMode ? mode.flags : 0;
                break;
            }
            // The supported modes sit one level deeper, so the payload is walked as an attribute
            // list of its own.
            case IFLA_CAN_CTRLMODE_EXT:
                forEachAttribute(payload, size, [&](std::uint16_t inner, const std::uint8_t* value, std::size_t n) {
                    if (inner == IFLA_CAN_CTRLMODE_SUPPORTED)
                        info.hasSupportedModes = copyPayload(value, n, info.supportedModes);
                });
                break;
            default: break;
        }
    });
}

void parseLinkInfo(const std::uint8_t* bytes, std::size_t length, LinkInfo& info) {
    forEachAttribute(bytes, length, [&](std::uint16_t type, const std::uint8_t* payload, std::size_t size) {
        if (type == IFLA_INFO_KIND) {
            // The name may or may not end in a zero byte; the search stays within the payload, and
            // without a terminator the full size is taken.
            const void* end = std::memchr(payload, '\0', size);
            info.kind.assign(reinterpret_cast<const char*>(payload),
                             end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - payload) : size);
        } else if (type == IFLA_INFO_DATA) {
            parseLinkData(payload, size, info);
        }
    });
}

}  // namespace

// An interface that does not report its modes counts as possibly capable, which leaves the
// decision to the kernel. Otherwise each bit of mode must be supported: asking for 0x05 where only
// 0x04 is reported gives false.
bool MaySupportMode(const LinkInfo& info, std::uint32_t mode) {
    return !info.hasSupportedModes || (info.supportedModes & mode) == mode;
}

ReplyOutcome ParseReplies(const ReplyDatagram& datagram, const RequestId& request, const ReplyHandler& onReply) {
    // Only port 0 is the kernel. The empty outcome makes Exchange read on.
    if (datagram.senderPort != 0) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(datagram.bytes);
    const std::size_t length = datagram.length;
    const ReplyOutcome malformed{true, EBADMSG};
    std::size_t at = 0;
    while (length - at >= sizeof(nlmsghdr)) {
        const nlmsghdr header = readAt<nlmsghdr>(bytes + at);
        // A length below the header's would also keep the loop from moving forward.
        if (header.nlmsg_len < HeaderSize || header.nlmsg_len > length - at) return malformed;
        const std::uint8_t* payload = bytes + at + HeaderSize;
        const std::size_t size = header.nlmsg_len - HeaderSize;
        // Advances before the tests below, so that continue and break both go on with the next
        // message.
        at += std::min(aligned(header.nlmsg_len), length - at);
        if (header.nlmsg_seq != request.sequence || header.nlmsg_pid != request.port) continue;
        switch (header.nlmsg_type) {
            case NLMSG_ERROR: {
                if (size < sizeof(nlmsgerr)) return malformed;
                const int error = readAt<nlmsgerr>(payload).error;
                // The kernel sends errno negated, so -22 becomes 22 (EINVAL). Checking the range
                // first also keeps the negation from overflowing.
                if (error > 0 || error < -LargestErrno) return malformed;
                return {true, -error};  // 0 is the acknowledgement
            }
            case NLMSG_DONE: return {true, 0};
            case NLMSG_NOOP: break;
            case NLMSG_OVERRUN: return {true, ENOBUFS};
            default:
                // The other types below NLMSG_MIN_TYPE are control messages
                // of no meaning here, not replies.
                if (header.nlmsg_type < NLMSG_MIN_TYPE) break;
                if (onReply) onReply(header.nlmsg_type, payload, size);
                // A single reply finishes a request that asked for no acknowledgement. A multipart
                // one runs on to NLMSG_DONE, and an acknowledged one to NLMSG_ERROR.
                if (!(header.nlmsg_flags & NLM_F_MULTI) && !request.acknowledged) return {true, 0};
                break;
        }
    }
    return {};
}

// Returns false, with info untouched, for a short payload or another interface. Otherwise it fills
// in only what the message holds, so info should be reset beforehand, as ReadLink does.
bool ParseLink(const std::uint8_t* payload, std::size_t length, int ifindex, LinkInfo& info) {
    if (length < sizeof(ifinfomsg)) return false;
    const ifinfomsg link = readAt<ifinfomsg>(payload);
    if (link.ifi_index != ifindex) return false;
    info.up = (link.ifi_flags & IFF_UP) != 0;
    const std::size_t start = std::min(aligned(sizeof(ifinfomsg)), length);
    forEachAttribute(payload + start, length - start,
                     [&](std::uint16_t type, const std::uint8_t* attribute, std::size_t size) {
                         if (type == IFLA_LINKINFO) parseLinkInfo(attribute, size, info);
                     });
    return true;
}

int ReadLink(int ifindex, LinkInfo& info) {
    info = LinkInfo{};
    Netlink netlink;
    Request request(RTM_GETLINK, 0, ifindex);
    bool seen = false;
    const int result = netlink.Exchange(request, [&](std::uint16_t type, const std::uint8_t* payload, std::size_t size) {
        if (type == RTM_NEWLINK && ParseLink(payload, size, ifindex, info)) seen = true;
    });
    if (result) return result;
    // The exchange can succeed without a message about this interface, which counts as no such
    // device.
    return seen ? 0 : ENODEV;
}

namespace {
// Sends mode and timing in one message, so a single acknowledgement answers for both. The kernel
// changes a controller's bit timing only while the interface is down.
int setTiming(int ifindex, const can_bittiming& timing, const can_ctrlmode* mode) {
    Netlink netlink;
    Request request(RTM_NEWLINK, NLM_F_ACK, ifindex);
    const std::size_t linkInfo = request.Open(IFLA_LINKINFO);
    request.Add(IFLA_INFO_KIND, "can", 3);
    const std::size_t data = request.Open(IFLA_INFO_DATA);
    if (mode) request.Add(IFLA_CAN_CTRLMODE, mode, sizeof *mode);
    request.Add(IFLA_CAN_BITTIMING, &timing, sizeof timing);
    // The inner nest goes first. Without a mode it holds 4 + 36 = 40 bytes, and the outer one 4 +
    // 8 + 40 = 52.
    request.Close(data);
    request.Close(linkInfo);
    return netlink.Exchange(request, {});
}
}  // namespace

// Sends no control mode, so the sampling setting stays as it is.
int SetBitTiming(int ifindex, const can_bittiming& timing) { return setTiming(ifindex, timing, nullptr); }

int SetBitTiming(int ifindex, const can_bittiming& timing, bool tripleSampling) {
    can_ctrlmode mode{};
    // The mask names the one mode to change, and flags gives its new value. With false, triple
    // sampling is switched off explicitly while the other modes are kept.
    mode.mask = CAN_CTRLMODE_3_SAMPLES;
    mode.flags = tripleSampling ? CAN_CTRLMODE_3_SAMPLES : 0;
    return setTiming(ifindex, timing, &mode);
}

int SetLinkUp(int ifindex, bool up) {
    Netlink netlink;
    Request request(RTM_NEWLINK, NLM_F_ACK, ifindex);
    // The change mask is IFF_UP in both directions; flags of 0 under that mask take the interface
    // down.
    request.SetFlags(up ? IFF_UP : 0, IFF_UP);
    return netlink.Exchange(request, {});
}

}  // namespace zarbus
