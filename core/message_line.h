// The line of the receive list for one received record.
#pragma once

#include <cstdint>

#include "device/device_message.h"
#include "platform/vcl/number_format.h"

// Room enough for the longest line: number, time stamp, marker, name, the
// identifier or four header bytes, and eight data bytes.
inline constexpr int MessageLineMaxChars = 96 + FormatFloatMaxChars;

// Writes the line into out (MessageLineMaxChars of room) and returns its end:
// the message number, the time stamp to four places, " Transmit" for a
// record the device sent itself, the network's name, then on networks 1 to 4
// "Arb ID : 0x<id>", " Xtd", " DLC: <n>" and the data bytes or "Remote
// Frame", on the others the header bytes and the data bytes. Hexadecimal in
// upper case, two digits at least. At most the 8 data bytes and 4 header
// bytes the record holds are shown, whatever its lengths claim.
char* FormatMessageLine(char* out, std::int32_t number, double timeStamp, const DeviceMessage& message);
