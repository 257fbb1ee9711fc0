// The line form of a trace: what a device library writes with ZARVO_TRACE
// and what a library that plays a trace on its bus reads. CAN frames are lines
// of candump's log format (candump -l), which canplayer and log2asc read:
//
//   (1735689600.123456) HSCAN 0C9#0C80144D0000000D    standard identifier
//   (1735689600.133456) HSCAN 18DAF110#0210030000     29-bit identifier, 8 hex digits
//   (1735689600.143456) HSCAN 7DF#R                   remote frame (R2: with a length of 2)
//
// The header-form networks take a line of the same shape: the header bytes
// where a CAN frame has its identifier, two hex digits a byte, then '#' and
// the data bytes:
//
//   (1735689600.153456) J1850VPW 686AF1#010D          header 68 6A F1, data 01 0D
//
// Losses and errors are comment lines, which canplayer and log2asc skip:
//
//   # (1735689600.163456) lost: HS CAN: 73 frames lost, receive queue full
//   # (1735689600.163456) error 513: HS CAN receive error
//
// The interface field names the network without its spaces ("HSCAN",
// "MSCAN", "HSCAN2", "J1708", "J1850VPW", "ISOKW2k", "LIN2"; "NET77" for
// an identifier of no known network), or, where a library's network is an
// interface of the machine, the interface's name ("vcan0").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/device_message.h"

namespace zarlib {

// The networks whose frames are CAN frames in a trace (the others take the
// header form).
bool IsTraceCanNetwork(std::uint32_t network);

// A network's name in the interface field of a trace.
std::string TraceNetworkName(std::uint8_t network);
// The network a name of TraceNetworkName stands for, in any letter case;
// none for any other name (an interface's, say).
std::optional<std::uint8_t> NetworkOfTraceName(std::string_view name);

// Appends the line of a record (with its '\n'), stamped with a wall-clock
// time in microseconds since 1970, in the form of the record's network.
void AppendTraceFrame(std::string& out, std::int64_t wallMicroseconds, std::string_view interface,
                      const DeviceMessage& record);
// Appends a comment line "# (stamp) text" (with its '\n'); a line break in
// the text becomes a space.
void AppendTraceComment(std::string& out, std::int64_t wallMicroseconds, std::string_view text);

// --- reading ----------------------------------------------------------------------

// The longest line a reader takes (candump's lines are under 100 bytes; a
// comment may be longer).
inline constexpr std::size_t MaxTraceLineLength = 4096;

// One line of a trace, split: its stamp, its interface name and the frame's
// text. The views point into the line.
struct TraceLine {
    std::int64_t microseconds = 0;
    std::string_view interface;
    std::string_view frame;
};

enum class TraceLineKind {
    Frame,    // a frame line, split into the TraceLine
    Comment,  // a comment or a blank line: nothing to play, nothing wrong
    Bad,      // a line that is neither; the reason says why
};

// Splits a line (without its '\n'; a '\r' before it is allowed). A frame
// line is "(SECONDS.FRACTION) INTERFACE FRAME", with nothing after the
// frame but white space or a direction mark " R" or " T".
TraceLineKind SplitTraceLine(std::string_view line, TraceLine& out, std::string& reason);

// Reads a frame's text into a record of the form given: the identifier
// (with StatusExtendedId for 8 digits, StatusRemoteFrame for "R") and data
// bytes, or the header and data bytes. Network is left as it was. False,
// with the reason, for a text the record cannot carry (CAN FD, an error
// frame, more than 8 data bytes, a header of more than 4 bytes) or that is
// not a frame at all.
bool ReadTraceFrame(std::string_view frame, bool canForm, DeviceMessage& record, std::string& reason);

}  // namespace zarlib
