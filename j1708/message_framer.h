// J1708 messages cut out of the bytes a serial line delivers. On the bus a
// message is a MID, its data bytes and a checksum (all bytes sum to 0 mod
// 256), at most 21 bytes, and messages are separated by idle time. A USB
// serial adapter hides that idle time (its latency timer hands over what
// it gathered every few milliseconds, several messages or half of one at a
// time), so the framer holds on two things: a quiet line ends a burst (the
// caller says when: EndOfBurst), and inside a burst the checksum and the
// length decide. Bytes that form no message (noise, a message cut short, a
// wrong checksum) are skipped and reported as one damaged run each, never
// as a message; the next valid message is found again.
//
// Inside a burst, each piece (a message, or one byte skipped) is decided on
// the 64 bytes from its start, or the rest of the burst once it ended: the
// same bytes give the same messages however the line cut them into reads.
// Of all readings of those bytes the framer takes the one that skips the
// fewest and, among those, gives the most messages (two messages back to back
// also sum to 0 together, and a USB adapter delivers them so), and of
// those the one with the longer first message (a message whose checksum is
// 0 also reads as one without it). What the checksum cannot tell stays
// possible: a message of 6 or more bytes whose first 3 or more sum to 0
// reads as two when no idle time shows between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace j1708 {

// MID, data bytes and checksum: at most 21 bytes while the vehicle runs.
inline constexpr std::size_t MaxMessageBytes = 21;
// A MID, at least one data byte, the checksum.
inline constexpr std::size_t MinMessageBytes = 3;

// The checksum of a message's MID and data: the two's complement of their sum.
std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t size);
// Whether the bytes (with the checksum last) are one whole message.
bool IsWholeMessage(const std::uint8_t* bytes, std::size_t size);

// What the framer found, in the order of the bytes.
struct Framed {
    enum class Kind { Message, Damaged } kind = Kind::Message;
    // A message: its bytes, MID first, checksum last. Damaged: the bytes skipped.
    std::vector<std::uint8_t> bytes;
};

class MessageFramer {
public:
    // Bytes that arrived, in order. The messages and damaged runs that can
    // be told already (those a window of 64 bytes follows) are appended to
    // out; the rest waits for more bytes or the end of the burst.
    void Take(const std::uint8_t* bytes, std::size_t size, std::vector<Framed>& out);
    // The line went quiet: what waits ends at a message boundary. Its
    // messages, and its rest as damaged, are appended to out.
    void EndOfBurst(std::vector<Framed>& out);
    // Bytes waiting for the rest of their burst.
    std::size_t Waiting() const { return pending_.size() + damaged_.size(); }
    void Clear() {
        pending_.clear();
        damaged_.clear();
    }

private:
    // Cuts pending_ piece by piece while a whole window of bytes follows
    // each, and to its end when final.
    void cut(bool final, std::vector<Framed>& out);
    // The first piece of the n bytes: a message's length, or 0 for one byte
    // skipped. open: the bytes go on beyond n.
    std::size_t firstPiece(const std::uint8_t* bytes, std::size_t n, bool open);
    // The damaged run so far, as one Framed.
    void endDamaged(std::vector<Framed>& out);

    std::vector<std::uint8_t> pending_;
    // Bytes skipped since the last message: one run is one damaged frame,
    // however the bytes arrived.
    std::vector<std::uint8_t> damaged_;

    // The cut's working tables, kept between calls.
    struct Step {
        std::uint32_t skipped;  // bytes skipped from here to the end
        std::uint32_t messages; // messages from here to the end
        std::uint8_t length;    // 0: skip one byte; else a message of that length; 0xFF: the open end
    };
    std::vector<Step> steps_;
};

}  // namespace j1708
