// The contract suite's facts of the SocketCAN library: its other end is a
// CAN_RAW socket on the interface of HS CAN (vcan0 unless ZARVO_BUS says
// otherwise), inside the VM.
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <linux/can.h>

#include "tests/contract_library.h"

namespace contract {

// The VM emulates its processor: fewer rounds than on the host.
const Facts LibraryFacts = {1000, 100};

namespace {

class BusPeer final : public Peer {
public:
    explicit BusPeer(const Library& library) : Peer(library) {
        if (!std::getenv("ZARVO_BUS")) setenv("ZARVO_BUS", "vcan0", 1);
        std::string interface = std::getenv("ZARVO_BUS");
        interface = interface.substr(interface.find('=') == std::string::npos ? 0 : interface.find('=') + 1);
        interface = interface.substr(0, interface.find(','));
        fd_ = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
        sockaddr_can address{};
        address.can_family = AF_CAN;
        address.can_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
        if (fd_ < 0 || address.can_ifindex == 0 ||
            bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            std::fprintf(stderr, "contract peer: no CAN socket on %s\n", interface.c_str());
    }
    ~BusPeer() override {
        if (fd_ >= 0) close(fd_);
    }
    bool Send(std::uint32_t id) override {
        can_frame frame{};
        frame.can_id = id & CAN_SFF_MASK;
        frame.len = 2;
        frame.data[0] = static_cast<std::uint8_t>(id);
        frame.data[1] = static_cast<std::uint8_t>(id >> 8);
        // vcan hands the frame on at once; a full socket buffer is waited out.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (write(fd_, &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame)) return true;
            usleep(1000);
        }
        return false;
    }

private:
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<Peer> MakePeer(const Library& library) { return std::make_unique<BusPeer>(library); }

}  // namespace contract
