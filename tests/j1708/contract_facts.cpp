// The contract suite's facts of the J1708 library: its other end is the
// stand-in bus on a pseudo-terminal, quiet but for the cases' frames, its
// adapter echoing.
#include <cstdlib>

#include "tests/contract_library.h"
#include "tests/j1708/stand_in_bus.h"

namespace contract {

// Every open opens the serial line, listens to it and starts its reader.
const Facts LibraryFacts = {300, 30, NETID_J1708};

namespace {

class BusPeer final : public Peer {
public:
    explicit BusPeer(const Library& library) : Peer(library) {
        setenv("ZARVO_J1708", bus_->Port().c_str(), 1);
        unsetenv("ZARVO_J1708_ECHO");
    }
    ~BusPeer() override { unsetenv("ZARVO_J1708"); }
    bool Send(std::uint32_t id) override {
        const DeviceMessage frame = Frame(id);
        bus_->PutMessage({frame.HeaderBytes[0], frame.DataBytes[0], frame.DataBytes[1]});
        return true;
    }

private:
    std::unique_ptr<StandInBus> bus_ = std::make_unique<StandInBus>();
};

}  // namespace

std::unique_ptr<Peer> MakePeer(const Library& library) { return std::make_unique<BusPeer>(library); }

}  // namespace contract
