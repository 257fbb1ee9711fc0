// The contract suite's facts of the ELM327 library: its other end is the
// stand-in adapter on a pseudo-terminal, on HS CAN with no traffic of its
// own, monitored from the open.
#include <cstdlib>

#include "tests/contract_library.h"
#include "tests/elm327/stand_in_adapter.h"

namespace contract {

// Every open sets the adapter to its defaults and up, and makes its line
// faster: some tens of milliseconds each.
const Facts LibraryFacts = {300, 30};

namespace {

class AdapterPeer final : public Peer {
public:
    explicit AdapterPeer(const Library& library) : Peer(library) {
        adapter_->SetBackgroundRate(0);
        setenv("ZARVO_ELM", adapter_->Port().c_str(), 1);
        setenv("ZARVO_ELM_MONITOR", "HSCAN", 1);
    }
    ~AdapterPeer() override { unsetenv("ZARVO_ELM_MONITOR"); }
    bool Send(std::uint32_t id) override {
        // On the bus whether the adapter monitors yet or not; it prints the
        // frame once it does.
        adapter_->WaitForMonitoring(2000);
        adapter_->PutCanFrame(id & 0x7FF, {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)});
        return true;
    }

private:
    std::unique_ptr<StandInAdapter> adapter_ = std::make_unique<StandInAdapter>();
};

}  // namespace

std::unique_ptr<Peer> MakePeer(const Library& library) { return std::make_unique<AdapterPeer>(library); }

}  // namespace contract
