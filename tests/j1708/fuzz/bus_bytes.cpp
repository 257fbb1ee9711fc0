// The J1708 library's reading of the bytes a serial line delivers: any
// bytes, in bursts (ended by a quiet line) and reads (pieces) of sizes the
// input chooses, cut into messages and damaged runs by the framer, each
// message made a record. The checks are properties of the framing, not a
// second implementation of it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/check.h"
#include "j1708/bus_session.h"
#include "j1708/message_framer.h"

namespace {

using j1708::Framed;

// The input's bytes fed in reads of `piece` bytes, a quiet line after every
// `burst` bytes (0: only at the end).
std::vector<Framed> frame(const std::uint8_t* bytes, std::size_t size, std::size_t piece, std::size_t burst) {
    j1708::MessageFramer framer;
    std::vector<Framed> out;
    std::size_t inBurst = 0;
    for (std::size_t at = 0; at < size;) {
        std::size_t length = size - at < piece ? size - at : piece;
        if (burst && length > burst - inBurst) length = burst - inBurst;
        // A heap block of exactly the read: a read past it is a finding.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[length]);
        for (std::size_t i = 0; i < length; ++i) copy[i] = bytes[at + i];
        framer.Take(copy.get(), length, out);
        at += length;
        inBurst += length;
        if (burst && inBurst == burst) {
            framer.EndOfBurst(out);
            inBurst = 0;
        }
    }
    framer.EndOfBurst(out);
    FUZZ_CHECK(framer.Waiting() == 0);
    return out;
}

bool same(const std::vector<Framed>& a, const std::vector<Framed>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].bytes != b[i].bytes) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte chooses the size of the reads, the second how many
    // bytes a burst holds before the line falls quiet.
    const std::size_t piece = 1 + data[0] % 37;
    const std::size_t burst = data[1];
    const std::uint8_t* bytes = data + 2;
    const std::size_t length = size - 2;

    const std::vector<Framed> whole = frame(bytes, length, length ? length : 1, burst);
    const std::vector<Framed> pieces = frame(bytes, length, piece, burst);
    // However the bytes of a burst are cut into reads, the framing is the same.
    FUZZ_CHECK(same(whole, pieces));

    // Nothing lost, nothing made up, nothing reordered: the messages and
    // damaged runs are the input, in order.
    std::vector<std::uint8_t> joined;
    bool previousDamaged = false;
    for (const Framed& f : whole) {
        FUZZ_CHECK(!f.bytes.empty());
        joined.insert(joined.end(), f.bytes.begin(), f.bytes.end());
        if (f.kind == Framed::Kind::Damaged) {
            // One run of bytes skipped is one damaged frame (within a burst:
            // a quiet line ends a run).
            FUZZ_CHECK(burst != 0 || !previousDamaged);
            previousDamaged = true;
            continue;
        }
        previousDamaged = false;
        // A message is whole: 3 to 21 bytes that sum to 0.
        FUZZ_CHECK(j1708::IsWholeMessage(f.bytes.data(), f.bytes.size()));
        const DeviceMessage record = j1708::RecordOf(f.bytes, false);
        FUZZ_CHECK(record.Network == NETID_J1708 && record.HeaderLength == 1 && record.HeaderBytes[0] == f.bytes[0]);
        FUZZ_CHECK(record.DataLength == (f.bytes.size() - 2 > 8 ? 8 : f.bytes.size() - 2));
        for (std::size_t i = 0; i < record.DataLength; ++i) FUZZ_CHECK(record.DataBytes[i] == f.bytes[1 + i]);
    }
    FUZZ_CHECK(joined == std::vector<std::uint8_t>(bytes, bytes + length));
    return 0;
}
