// A datagram of the kernel's route netlink as the real-bus library parses
// the replies to its link requests, on any bytes.
//
// The input, in order:
//   byte 0   bit 0: the datagram comes from another process, not the
//            kernel; bit 1: the request asked for an acknowledgement
//   then     the datagram, answering (or not) the request of port 4242 and
//            sequence number 7 about interface 3
// Every reply handed on is read as a link, as ReadLink does. Invariants: no
// read outside the datagram (it lies at the end of a block of exactly its
// length, at an odd address); a datagram of another sender answers nothing
// and hands nothing on; an unanswered request carries no error; an error
// is an errno (1 to 4095); each reply's payload lies within the datagram; a
// link's kind is no longer than the datagram; the same bytes give the same
// outcome again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <linux/rtnetlink.h>

#include "fuzz/check.h"
#include "socketcan/can_netlink.h"

namespace {
constexpr std::uint32_t Port = 4242;
constexpr std::uint32_t Sequence = 7;
constexpr int Interface = 3;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool fromKernel = (data[0] & 1) == 0;
    const bool acknowledged = (data[0] & 2) != 0;
    const std::size_t length = size - 1;
    // The datagram at the end of its block, one byte in: any read past its
    // end is out of the block, and nothing is aligned for the parser.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[length + 1]);
    std::memcpy(block.get() + 1, data + 1, length);
    const std::uint8_t* bytes = block.get() + 1;

    const zarbus::ReplyDatagram datagram{bytes, length, fromKernel ? 0u : 4321u};
    const zarbus::RequestId request{Port, Sequence, acknowledged};
    int replies = 0;
    int links = 0;
    zarbus::LinkInfo info;
    const auto onReply = [&](std::uint16_t type, const std::uint8_t* payload, std::size_t payloadSize) {
        ++replies;
        FUZZ_CHECK(type >= NLMSG_MIN_TYPE);
        FUZZ_CHECK(payload >= bytes && payload <= bytes + length);
        FUZZ_CHECK(payloadSize <= static_cast<std::size_t>(bytes + length - payload));
        zarbus::LinkInfo link;
        if (zarbus::ParseLink(payload, payloadSize, Interface, link)) {
            ++links;
            FUZZ_CHECK(link.kind.size() <= payloadSize);
            FUZZ_CHECK(link.hasSupportedModes || zarbus::MaySupportMode(link, CAN_CTRLMODE_3_SAMPLES));
            info = link;
        }
    };
    const zarbus::ReplyOutcome outcome = zarbus::ParseReplies(datagram, request, onReply);
    if (!fromKernel) FUZZ_CHECK(!outcome.complete && replies == 0);
    if (!outcome.complete) FUZZ_CHECK(outcome.error == 0);
    FUZZ_CHECK(outcome.error >= 0 && outcome.error <= 4095);
    FUZZ_CHECK(links <= replies);

    int repliesAgain = 0;
    const zarbus::ReplyOutcome again = zarbus::ParseReplies(
        datagram, request, [&](std::uint16_t, const std::uint8_t*, std::size_t) { ++repliesAgain; });
    FUZZ_CHECK(again.complete == outcome.complete && again.error == outcome.error && repliesAgain == replies);
    return 0;
}
