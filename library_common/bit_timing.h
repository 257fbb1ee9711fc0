// CAN bit timing shared by every implementation of the device library: the
// standard bit rates, and the arithmetic between them, the CNF registers of
// the classic configuration block and the bit timing fields of the
// third-generation settings records.
//
// Classic block (CNF1, CNF2, CNF3 of an MCP2515-style controller clocked at
// 32 MHz):
//   BRP  = (CNF1 & 0x3F) + 1           TQ = 2 * BRP / 32 MHz
//   PropSeg = (CNF2 & 7) + 1           PS1 = ((CNF2 >> 3) & 7) + 1
//   PS2  = (CNF3 & 7) + 1 if CNF2 bit 7 is set, else max(PS1, 2)
//   bit  = (1 + PropSeg + PS1 + PS2) * TQ
// so 01 B8 05 gives BRP 2, 16 quanta of 125 ns: 500 kbit/s, and 03 B8 05
// gives BRP 4, 16 quanta of 250 ns: 250 kbit/s. A timing of fewer than 8 or
// more than 25 quanta, a PS2 below 2, or PropSeg + PS1 below PS2 does not
// synchronise: the channel then runs at no rate at all (0).
//
// Third-generation records (CanSettings, controller clock 20 MHz): with
// SetBaudrate set, bit = (1 + TqProp + TqSeg1 + TqSeg2) * BRP / 20 MHz
// (TqSync is the jump width and does not change the rate); with SetBaudrate
// clear the rate is the one named by the Baudrate code (StandardRateCodes).
#pragma once

#include <cstdint>
#include <optional>

#include "device/settings_records.h"

namespace zarlib {

inline constexpr double ClassicControllerClockHz = 32e6;
inline constexpr double ThirdGenControllerClockHz = 20e6;

// The rates that qelzarSetBitRate takes, in bit/s.
inline constexpr std::int32_t StandardCanRates[] = {10000,  20000,  33333,  50000,  62500,  83333,
                                                    100000, 125000, 250000, 500000, 800000, 1000000};
bool IsStandardCanRate(std::int32_t rate);

// The rate of each Baudrate code of a CanSettings record: codes 0 to 10
// are 20000 to 1000000 in the order of the window's rate list, code 11 is
// 10000 bit/s.
inline constexpr std::int32_t StandardRateCodes[] = {20000,  33333,  50000,  62500,  83333, 100000,
                                                     125000, 250000, 500000, 800000, 1000000, 10000};

// Two rates agree when they differ by at most 0.1 % (83333 and 83333.3 do).
bool RatesMatch(double a, double b);

struct CnfRegisters {
    std::uint8_t cnf1;
    std::uint8_t cnf2;
    std::uint8_t cnf3;
};

// The bit rate that the three registers give; 0 for a timing that does not
// synchronise.
double ClassicBitRate(const CnfRegisters& registers);
// The registers for a standard rate (500000 gives 01 B8 05); none for others.
std::optional<CnfRegisters> ClassicRegistersFor(double rate);

// The bit rate that a third-generation channel record selects; 0 for one
// that does not work.
double ThirdGenBitRate(const CanSettings& channel);
// Rewrites the timing fields, BRP and Baudrate code of the channel for a
// standard rate and returns true; leaves the channel as it is and returns
// false for other rates. Mode, SetBaudrate, NetworkType and auto_baud are
// kept.
bool SetThirdGenTiming(CanSettings& channel, double rate);

}  // namespace zarlib
