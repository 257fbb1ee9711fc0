// The limits of what crosses the device library's boundary: how many
// records or bytes each buffer holds (the most the library writes into it
// or takes from it), and the offsets in them that the system reads itself.
#pragma once

// The read of messages writes at most this many records (messageBuffer).
inline constexpr int MessageBufferSize = 20000;

// The read of errors writes at most this many error numbers.
inline constexpr int ErrorBufferSize = 600;

// The classic configuration block, read and sent whole, and where the three
// CNF registers of the high-speed CAN channel lie in it: CNF1 highest.
inline constexpr int ConfigBlockSize = 1024;
inline constexpr int Cnf3Index = 520;
inline constexpr int Cnf2Index = 521;
inline constexpr int Cnf1Index = 522;

// The parameter record of the ISO 15765 receive call (the 64-byte flow
// control record follows it there).
inline constexpr int Iso15765ParameterRecordSize = 72;
