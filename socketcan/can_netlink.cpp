#include "socketcan/can_netlink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

namespace zarbus {

namespace {

// The payload of a netlink message, where NLMSG_DATA puts it, without the
// macro's C casts.
template <class Payload>
Payload* payloadOf(nlmsghdr* header) {
    return reinterpret_cast<Payload*>(reinterpret_cast<char*>(header) + NLMSG_HDRLEN);
}
template <class Payload>
const Payload* payloadOf(const nlmsghdr* header) {
    return reinterpret_cast<const Payload*>(reinterpret_cast<const char*>(header) + NLMSG_HDRLEN);
}

// One request message being built: header, ifinfomsg, attributes.
class Request {
public:
    Request(std::uint16_t type, std::uint16_t flags, int ifindex) : buffer_(NLMSG_SPACE(sizeof(ifinfomsg))) {
        auto* header = reinterpret_cast<nlmsghdr*>(buffer_.data());
        header->nlmsg_type = type;
        header->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
        header->nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
        info()->ifi_family = AF_UNSPEC;
        info()->ifi_index = ifindex;
    }
    ifinfomsg* info() { return payloadOf<ifinfomsg>(reinterpret_cast<nlmsghdr*>(buffer_.data())); }

    // Appends an attribute; returns its offset, for closing a nest.
    std::size_t Add(std::uint16_t type, const void* data, std::size_t size) {
        const std::size_t at = buffer_.size();
        buffer_.resize(at + RTA_SPACE(size));
        auto* attribute = reinterpret_cast<rtattr*>(buffer_.data() + at);
        attribute->rta_type = type;
        attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        if (size) std::memcpy(RTA_DATA(attribute), data, size);
        header()->nlmsg_len = static_cast<std::uint32_t>(buffer_.size());
        return at;
    }
    std::size_t Open(std::uint16_t type) { return Add(type, nullptr, 0); }
    void Close(std::size_t nest) {
        reinterpret_cast<rtattr*>(buffer_.data() + nest)->rta_len = static_cast<unsigned short>(buffer_.size() - nest);
    }
    nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(buffer_.data()); }

private:
    std::vector<char> buffer_;
};

// NLMSG_OK, without its comparison of a signed length with an unsigned one.
bool fits(const char* message, std::size_t left) {
    if (left < sizeof(nlmsghdr)) return false;
    const std::uint32_t length = reinterpret_cast<const nlmsghdr*>(message)->nlmsg_len;
    return length >= sizeof(nlmsghdr) && length <= left;
}

class Netlink {
public:
    Netlink() {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) return;
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Netlink() {
        if (fd_ >= 0) close(fd_);
    }
    Netlink(const Netlink&) = delete;
    Netlink& operator=(const Netlink&) = delete;

    // Sends the request and reads the answers up to its acknowledgement or
    // the reply; onMessage sees every reply that is not an error message.
    template <class OnMessage>
    int Exchange(Request& request, OnMessage onMessage) {
        if (fd_ < 0) return errno ? errno : EIO;
        nlmsghdr* header = request.header();
        header->nlmsg_seq = ++sequence_;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd_, header, header->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            return errno;
        std::vector<char> buffer(65536);
        while (true) {
            const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            for (std::size_t at = 0; fits(buffer.data() + at, static_cast<std::size_t>(n) - at);
                 at += NLMSG_ALIGN(reinterpret_cast<nlmsghdr*>(buffer.data() + at)->nlmsg_len)) {
                const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer.data() + at);
                if (reply->nlmsg_seq != sequence_) continue;
                if (reply->nlmsg_type == NLMSG_ERROR) {
                    const auto* error = payloadOf<nlmsgerr>(reply);
                    return -error->error;  // 0 is the acknowledgement
                }
                if (reply->nlmsg_type == NLMSG_DONE) return 0;
                onMessage(reply);
                if (!(reply->nlmsg_flags & NLM_F_MULTI) && !(header->nlmsg_flags & NLM_F_ACK)) return 0;
            }
        }
    }

private:
    int fd_ = -1;
    std::uint32_t sequence_ = 0;
};

template <class T>
bool copyAttribute(const rtattr* attribute, T& out) {
    if (RTA_PAYLOAD(attribute) < sizeof(T)) return false;
    std::memcpy(&out, RTA_DATA(attribute), sizeof(T));
    return true;
}

void parseLinkData(const rtattr* data, LinkInfo& info) {
    int length = static_cast<int>(RTA_PAYLOAD(data));
    for (auto* a = static_cast<const rtattr*>(RTA_DATA(data)); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        switch (a->rta_type) {
            case IFLA_CAN_BITTIMING: info.hasBitTiming = copyAttribute(a, info.bitTiming); break;
            case IFLA_CAN_BITTIMING_CONST: info.hasTimingLimits = copyAttribute(a, info.timingLimits); break;
            case IFLA_CAN_CLOCK: {
                can_clock clock{};
                if (copyAttribute(a, clock)) info.clockHz = clock.freq;
                break;
            }
            default: break;
        }
    }
}

void parseLinkInfo(const rtattr* linkInfo, LinkInfo& info) {
    int length = static_cast<int>(RTA_PAYLOAD(linkInfo));
    for (auto* a = static_cast<const rtattr*>(RTA_DATA(linkInfo)); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFLA_INFO_KIND)
            info.kind.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)),
                                                                            RTA_PAYLOAD(a)));
        else if (a->rta_type == IFLA_INFO_DATA)
            parseLinkData(a, info);
    }
}

}  // namespace

int ReadLink(int ifindex, LinkInfo& info) {
    info = LinkInfo{};
    Netlink netlink;
    Request request(RTM_GETLINK, 0, ifindex);
    bool seen = false;
    const int result = netlink.Exchange(request, [&](const nlmsghdr* reply) {
        if (reply->nlmsg_type != RTM_NEWLINK) return;
        const auto* link = payloadOf<ifinfomsg>(reply);
        if (link->ifi_index != ifindex) return;
        seen = true;
        info.up = (link->ifi_flags & IFF_UP) != 0;
        int length = static_cast<int>(IFLA_PAYLOAD(reply));
        for (auto* a = IFLA_RTA(link); RTA_OK(a, length); a = RTA_NEXT(a, length))
            if (a->rta_type == IFLA_LINKINFO) parseLinkInfo(a, info);
    });
    if (result) return result;
    return seen ? 0 : ENODEV;
}

int SetBitTiming(int ifindex, const can_bittiming& timing) {
    Netlink netlink;
    Request request(RTM_NEWLINK, NLM_F_ACK, ifindex);
    const std::size_t linkInfo = request.Open(IFLA_LINKINFO);
    request.Add(IFLA_INFO_KIND, "can", 3);
    const std::size_t data = request.Open(IFLA_INFO_DATA);
    request.Add(IFLA_CAN_BITTIMING, &timing, sizeof timing);
    request.Close(data);
    request.Close(linkInfo);
    return netlink.Exchange(request, [](const nlmsghdr*) {});
}

int SetLinkUp(int ifindex, bool up) {
    Netlink netlink;
    Request request(RTM_NEWLINK, NLM_F_ACK, ifindex);
    request.info()->ifi_flags = up ? IFF_UP : 0;
    request.info()->ifi_change = IFF_UP;
    return netlink.Exchange(request, [](const nlmsghdr*) {});
}

}  // namespace zarbus
