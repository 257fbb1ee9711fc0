/*
 * Turns device records into text lines of a trace and such lines back into records. Writing
 * appends to a string the caller owns. Reading takes two steps: SplitTraceLine cuts a line into
 * stamp, interface name and frame text, then ReadTraceFrame parses that text, with the caller
 * saying which of the two forms it has. The table of network names, built on first use and
 * constant from then on, serves both directions, so that a name written for a network can be read
 * back.
 */
#include "library_common/trace_format.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace zarlib {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, std::uint8_t byte) {
    out.push_back(hexDigits[byte >> 4]);
    out.push_back(hexDigits[byte & 0x0F]);
}

// Writes exactly that many digits, highest first, with leading zeros; higher bits are dropped.
// 0xC9 with 3 digits shifts by 8, 4 and 0 and gives "0C9".
void appendHex(std::string& out, std::uint32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(hexDigits[(value >> shift) & 0x0F]);
}

// "(0000000000.000000)", as candump -l writes it.
void appendStamp(std::string& out, std::int64_t microseconds) {
    // A negative value would leave negative remainders below, and '0' plus one of those is no
    // digit.
    if (microseconds < 0) microseconds = 0;
    char text[32];
    char* end = text + sizeof text;
    // The text is filled from its end backwards, lowest digit first. The largest 64-bit value
    // needs 13 digits, the point and 6 decimals, 20 characters of the 32.
    char* p = end;
    std::int64_t fraction = microseconds % 1000000, seconds = microseconds / 1000000;
    for (int i = 0; i < 6; ++i, fraction /= 10) *--p = static_cast<char>('0' + fraction % 10);
    *--p = '.';
    int digits = 0;
    // At least ten digits: 5 seconds becomes "0000000005", while a longer number keeps all of its
    // digits.
    do {
        *--p = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
        ++digits;
    } while (seconds > 0 || digits < 10);
    out.push_back('(');
    out.append(p, static_cast<std::size_t>(end - p));
    out.push_back(')');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Hex pairs, optionally with a '.' between two bytes (as cansend takes
// them), up to max bytes. False for anything else.
bool readBytes(std::string_view text, std::uint8_t* bytes, std::size_t max, std::size_t& count,
               std::string& reason, const char* what) {
    // Empty text is valid and gives a count of 0. On failure the bytes read so far stay in the
    // caller's array, so ReadTraceFrame reads into local arrays first.
    count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // One '.' between two bytes.
        if (text[i] == '.' && count > 0 && i + 1 < text.size() && text[i - 1] != '.') {
            // The conditions refuse a leading, trailing or doubled '.'. One inside a pair, as in
            // "1.1", fails below as a bad digit, since i moves on by whole pairs.
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        if (high < 0 || low < 0) {
            reason = std::string(what) + " not in pairs of hex digits";
            return false;
        }
        // Tested before the store, so exactly max bytes pass and one more is refused without
        // writing past the array.
        if (count == max) {
            reason = "more than " + std::to_string(max) + " " + what;
            return false;
        }
        bytes[count++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return true;
}

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // toupper is undefined for a negative char, hence the casts.
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool IsTraceCanNetwork(std::uint32_t network) {
    // Every identifier from the first to the second of these counts as CAN, so one newly numbered
    // between them would take the CAN form too.
    return (network >= NETID_HSCAN && network <= NETID_LSFTCAN) || network == NETID_TESK_HSCAN2 ||
           network == NETID_TESK_MSCAN1 || network == NETID_TESK_HSCAN3;
}

namespace {

// The names of the known networks in a trace, made once.
struct KnownName {
    std::uint8_t id;
    std::string name;
};
const std::vector<KnownName>& knownNames() {
    static const std::vector<KnownName> names = [] {
        std::vector<KnownName> made;
        for (const NetworkNames& known : networkNames) {
            std::string name;
            // Only letters and digits are kept: a blank would end the interface field when the
            // line is split.
            for (const char* c = known.name; *c; ++c)
                if (std::isalnum(static_cast<unsigned char>(*c))) name.push_back(*c);
            made.push_back({known.id, known.id == NETID_DEVICE ? "DEVICE" : name});
        }
        return made;
    }();
    return names;
}

}  // namespace

std::string TraceNetworkName(std::uint8_t network) {
    for (const KnownName& known : knownNames())
        if (known.id == network) return known.name;
    // NetworkOfTraceName reads this form back, so an unknown network survives the round trip.
    return "NET" + std::to_string(network);
}

std::optional<std::uint8_t> NetworkOfTraceName(std::string_view name) {
    for (const KnownName& known : knownNames())
        if (sameLetters(name, known.name)) return known.id;
    // One to three digits after "NET", so the value stays at 999 or less and cannot overflow;
    // "NET300" passes here but fails the limit of 255 below.
    if (name.size() > 3 && name.size() <= 6 && sameLetters(name.substr(0, 3), "NET")) {
        unsigned value = 0;
        for (char c : name.substr(3)) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value <= 255) return static_cast<std::uint8_t>(value);
    }
    return std::nullopt;
}

// The interface name is written as given. It must be non-empty and have no blank inside, or
// SplitTraceLine refuses the line.
void AppendTraceFrame(std::string& out, std::int64_t wallMicroseconds, std::string_view interface,
                      const DeviceMessage& record) {
    appendStamp(out, wallMicroseconds);
    out.push_back(' ');
    out.append(interface);
    out.push_back(' ');
    // Bounds the reads of DataBytes and keeps a remote frame's length to one digit.
    const std::uint8_t length = std::min<std::uint8_t>(record.DataLength, 8);
    if (IsTraceCanNetwork(record.Network)) {
        // The width tells the reader the kind of identifier: extended 0x10 is written "00000010",
        // standard 0x10 "010".
        if (record.StatusFlags & StatusExtendedId) appendHex(out, record.ArbitrationId & 0x1FFFFFFF, 8);
        else appendHex(out, record.ArbitrationId & 0x7FF, 3);
        out.push_back('#');
        if (record.StatusFlags & StatusRemoteFrame) {
            out.push_back('R');
            if (length > 0) out.push_back(hexDigits[length]);
        } else {
            for (std::uint8_t i = 0; i < length; ++i) appendHexByte(out, record.DataBytes[i]);
        }
    } else {
        const std::uint8_t header = std::min<std::uint8_t>(record.HeaderLength, 4);
        for (std::uint8_t i = 0; i < header; ++i) appendHexByte(out, record.HeaderBytes[i]);
        out.push_back('#');
        for (std::uint8_t i = 0; i < length; ++i) appendHexByte(out, record.DataBytes[i]);
    }
    out.push_back('\n');
}

void AppendTraceComment(std::string& out, std::int64_t wallMicroseconds, std::string_view text) {
    out.append("# ");
    appendStamp(out, wallMicroseconds);
    out.push_back(' ');
    // A line break would put the rest of the text on a line without '#', which a reader would not
    // take for a comment.
    for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    out.push_back('\n');
}

// The result is usable only when Frame is returned; a Bad line may already have filled in the
// interface or frame.
TraceLineKind SplitTraceLine(std::string_view line, TraceLine& out, std::string& reason) {
    while (!line.empty() && (line.back() == '\r' || isBlank(line.back()))) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return TraceLineKind::Comment;
    if (line.front() != '(') {
        reason = "not a trace line (no time stamp)";
        return TraceLineKind::Bad;
    }
    // (SECONDS.FRACTION)
    std::size_t i = 1;
    std::int64_t seconds = 0;
    std::size_t digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        // Twelve digits, leading zeros included, keep the later multiplication by 1000000 within
        // 64 bits.
        if (digits == 12) {
            reason = "time stamp out of range";
            return TraceLineKind::Bad;
        }
        seconds = seconds * 10 + (line[i] - '0');
    }
    if (digits == 0 || i >= line.size() || line[i] != '.') {
        reason = "time stamp not SECONDS.FRACTION";
        return TraceLineKind::Bad;
    }
    ++i;
    std::int64_t micro = 0;
    std::size_t fractionDigits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++fractionDigits) {
        if (fractionDigits == 9) {
            reason = "time stamp with more than 9 decimals";
            return TraceLineKind::Bad;
        }
        // Digits seven to nine are accepted but cut off, not rounded.
        if (fractionDigits < 6) micro = micro * 10 + (line[i] - '0');
    }
    if (fractionDigits == 0 || i >= line.size() || line[i] != ')') {
        reason = "time stamp not SECONDS.FRACTION";
        return TraceLineKind::Bad;
    }
    // Scales a short fraction to microseconds: ".5" gives 5, then five multiplications make it
    // 500000.
    for (std::size_t d = fractionDigits; d < 6; ++d) micro *= 10;
    ++i;
    // The interface and the frame, separated by white space.
    auto word = [&](std::string_view& into) {
        const std::size_t start = i;
        while (i < line.size() && isBlank(line[i])) ++i;
        // At least one blank must come before each word. Trailing blanks are already gone, so at
        // the end of the line this returns false.
        if (i == start) return false;
        const std::size_t from = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        into = line.substr(from, i - from);
        return !into.empty();
    };
    if (!word(out.interface) || !word(out.frame)) {
        reason = "no interface and frame after the time stamp";
        return TraceLineKind::Bad;
    }
    std::string_view rest;
    if (word(rest) && !(rest == "R" || rest == "T")) {
        reason = "more after the frame";
        return TraceLineKind::Bad;
    }
    if (i < line.size()) {
        reason = "more after the frame";
        return TraceLineKind::Bad;
    }
    out.microseconds = seconds * 1000000 + micro;
    return TraceLineKind::Frame;
}

// The record is changed only after every check has passed, so a refused frame leaves it as it was.
bool ReadTraceFrame(std::string_view frame, bool canForm, DeviceMessage& record, std::string& reason) {
    const std::size_t mark = frame.find('#');
    if (mark == std::string_view::npos) {
        reason = "no '#' in the frame";
        return false;
    }
    const std::string_view head = frame.substr(0, mark), body = frame.substr(mark + 1);
    if (!body.empty() && body.front() == '#') {
        reason = "a CAN FD frame, which the record cannot carry";
        return false;
    }
    std::uint32_t flags = 0, id = 0;
    std::uint8_t header[4] = {};
    std::size_t headerLength = 0;
    if (canForm) {
        if (head.size() != 3 && head.size() != 8) {
            reason = "an identifier of other than 3 or 8 hex digits";
            return false;
        }
        for (char c : head) {
            const int v = hexValue(c);
            if (v < 0) {
                reason = "an identifier of other than hex digits";
                return false;
            }
            id = id << 4 | static_cast<std::uint32_t>(v);
        }
        if (head.size() == 8) {
            // Tested before the 29-bit limit, which such an identifier also exceeds, so that the
            // reason names the error frame.
            if (id & 0x20000000) {
                reason = "an error frame (errors are not played)";
                return false;
            }
            if (id > 0x1FFFFFFF) {
                reason = "an identifier beyond 29 bits";
                return false;
            }
            flags |= StatusExtendedId;
        } else if (id > 0x7FF) {
            reason = "a standard identifier beyond 0x7FF";
            return false;
        }
    } else if (!readBytes(head, header, 4, headerLength, reason, "header bytes")) {
        return false;
    }
    std::uint8_t data[8] = {};
    std::size_t length = 0;
    // 'R' is no hex digit, so it cannot be confused with data bytes.
    if (canForm && !body.empty() && (body.front() == 'R' || body.front() == 'r')) {
        flags |= StatusRemoteFrame;
        if (body.size() > 2 || (body.size() == 2 && (body[1] < '0' || body[1] > '8'))) {
            reason = "a remote frame's length not one digit 0 to 8";
            return false;
        }
        if (body.size() == 2) length = static_cast<std::size_t>(body[1] - '0');
    } else if (!readBytes(body, data, 8, length, reason, "data bytes")) {
        return false;
    }
    // The flags are replaced, not merged, so bits from an earlier use of the record do not remain.
    record.StatusFlags = flags;
    record.DataLength = static_cast<std::uint8_t>(length);
    // All eight bytes are copied; those beyond the length are zero, as are all of a remote
    // frame's.
    std::copy_n(data, 8, record.DataBytes);
    if (canForm) {
        record.HeaderLength = 0;
        record.ArbitrationId = id;
    } else {
        record.HeaderLength = static_cast<std::uint8_t>(headerLength);
        std::copy_n(header, 4, record.HeaderBytes);
    }
    return true;
}

}  // namespace zarlib
