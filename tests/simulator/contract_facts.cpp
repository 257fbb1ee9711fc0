// The contract suite's facts of the simulated library: its other end is its
// own control interface, which queues a frame on the attached device.
#include "tests/contract_library.h"

namespace contract {

const Facts LibraryFacts = {2000, 300};

namespace {

class SimulatorPeer final : public Peer {
public:
    // A quiet vehicle: nothing but what the cases send.
    explicit SimulatorPeer(const Library& library) : Peer(library) {
        library.Extra<void (*)()>("zarsimReset")();
        library.Extra<void (*)(std::int32_t)>("zarsimSetTraffic")(0);
    }
    bool Send(std::uint32_t id) override {
        const DeviceMessage record = Frame(id);
        const double now = library_.Extra<double (*)(std::int32_t)>("zarsimDeviceTime")(0);
        return library_.Extra<std::int32_t (*)(std::int32_t, const DeviceMessage*, double)>("zarsimQueueMessage")(
                   0, &record, now) == 1;
    }
};

}  // namespace

std::unique_ptr<Peer> MakePeer(const Library& library) { return std::make_unique<SimulatorPeer>(library); }

}  // namespace contract
