// The contract suite's facts of the kit's example library: its other end is
// the library's own export zarexampleHear.
#include "tests/contract_library.h"

namespace contract {

const Facts LibraryFacts = {2000, 300};

namespace {

class LoopbackPeer final : public Peer {
public:
    explicit LoopbackPeer(const Library& library) : Peer(library) {}
    bool Send(std::uint32_t id) override {
        return library_.Extra<std::int32_t (*)(std::int32_t)>("zarexampleHear")(static_cast<std::int32_t>(id)) == 1;
    }
};

}  // namespace

std::unique_ptr<Peer> MakePeer(const Library& library) { return std::make_unique<LoopbackPeer>(library); }

}  // namespace contract
