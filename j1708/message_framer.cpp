#include "j1708/message_framer.h"

#include <algorithm>

namespace j1708 {

namespace {

// Bytes taken in at a time: a flood costs the same per byte as a trickle.
constexpr std::size_t SliceBytes = 128;
// How far the framer looks ahead of a piece before it decides it: a
// message and the next two, and more.
constexpr std::size_t WindowBytes = 64;
// A run of noise longer than this is reported and a new one begun.
constexpr std::size_t MaxDamagedRun = 4096;

constexpr std::uint8_t SkipOne = 0;
constexpr std::uint8_t OpenEnd = 0xFF;

}  // namespace

std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>((0x100u - (sum & 0xFFu)) & 0xFFu);
}

bool IsWholeMessage(const std::uint8_t* bytes, std::size_t size) {
    if (size < MinMessageBytes || size > MaxMessageBytes) return false;
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
    return (sum & 0xFFu) == 0;
}

void MessageFramer::Take(const std::uint8_t* bytes, std::size_t size, std::vector<Framed>& out) {
    while (size > 0) {
        const std::size_t n = std::min(size, SliceBytes);
        pending_.insert(pending_.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
        cut(false, out);
    }
}

void MessageFramer::EndOfBurst(std::vector<Framed>& out) {
    cut(true, out);
    endDamaged(out);
}

void MessageFramer::endDamaged(std::vector<Framed>& out) {
    if (damaged_.empty()) return;
    out.push_back({Framed::Kind::Damaged, std::move(damaged_)});
    damaged_.clear();
}

void MessageFramer::cut(bool final, std::vector<Framed>& out) {
    // Each piece is decided on the bytes of a window from its start: a
    // whole window, or what is left of the burst once it ended. The same
    // bytes give the same window however they arrived, so the framing does
    // not depend on how the line cut them into reads.
    std::size_t at = 0;
    while (at < pending_.size()) {
        const std::size_t n = pending_.size() - at;
        if (!final && n < WindowBytes) break;
        const std::size_t w = std::min(n, WindowBytes);
        const bool open = !final || n > WindowBytes;
        const std::size_t length = firstPiece(pending_.data() + at, w, open);
        if (length == 0) {
            damaged_.push_back(pending_[at]);
            if (damaged_.size() >= MaxDamagedRun) endDamaged(out);
            ++at;
            continue;
        }
        endDamaged(out);
        const auto from = pending_.begin() + static_cast<std::ptrdiff_t>(at);
        out.push_back({Framed::Kind::Message, std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(length))});
        at += length;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::size_t MessageFramer::firstPiece(const std::uint8_t* bytes, std::size_t n, bool open) {
    // From the end backwards: the best reading of the bytes from i on.
    steps_.assign(n + 1, Step{0, 0, OpenEnd});
    const auto better = [](const Step& a, const Step& b) {
        return a.skipped < b.skipped || (a.skipped == b.skipped && a.messages > b.messages);
    };
    for (std::size_t i = n; i-- > 0;) {
        Step best{steps_[i + 1].skipped + 1, steps_[i + 1].messages, SkipOne};
        unsigned sum = 0;
        for (std::size_t length = 1; length <= MaxMessageBytes && i + length <= n; ++length) {
            sum += bytes[i + length - 1];
            if (length < MinMessageBytes || (sum & 0xFFu) != 0) continue;
            const Step& rest = steps_[i + length];
            const Step message{rest.skipped, rest.messages + 1, static_cast<std::uint8_t>(length)};
            // Of equally good readings, the longer message: a message whose
            // checksum is 0 also reads as a shorter one without it, its 0
            // put before the next message.
            if (!better(best, message)) best = message;
        }
        // The window's last bytes may be the start of a message that goes on.
        if (open && n - i < MaxMessageBytes) {
            const Step rest{0, 0, OpenEnd};
            if (better(rest, best)) best = rest;
        }
        steps_[i] = best;
    }
    return steps_[0].length == OpenEnd ? 0 : steps_[0].length;
}

}  // namespace j1708
