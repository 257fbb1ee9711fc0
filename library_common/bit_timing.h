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
// clear the rate is the one named by the Baudrate code (StandardCanRates).
#pragma once

#include <cstdint>
#include <optional>

#include "device/settings_records.h"

namespace zarlib {

inline constexpr double ClassicControllerClockHz = 32e6;
inline constexpr double ThirdGenControllerClockHz = 20e6;

struct CnfRegisters {
    std::uint8_t cnf1;
    std::uint8_t cnf2;
    std::uint8_t cnf3;
};

// One standard rate, the one table of them: the rates that qelzarSetBitRate
// takes, in bit/s, each with the Baudrate code that names it in a
// CanSettings record (codes 0 to 10 are 20000 to 1000000 in the order of
// the window's rate list, code 11 is 10000 bit/s), the CNF registers that
// give it on the classic controller (16 quanta, sample point 62.5 %,
// wherever the prescaler allows it) and the timing fields that give it on
// the third-generation controller (20 quanta, 1 + 7 + 8 + 4, sample point
// 80 %, wherever the prescaler allows it). The comments give the classic
// prescaler (BRP).
struct StandardRate {
    std::int32_t rate;
    std::uint8_t baudrateCode;
    CnfRegisters registers;
    std::uint8_t tqProp, tqSeg1, tqSeg2;
    std::uint16_t brp;
};
inline constexpr StandardRate StandardCanRates[] = {
    {10000, 11, {0x3F, 0xBF, 0x07}, 7, 8, 4, 100},  // classic BRP 64, 1+8+8+8 = 25 quanta
    {20000, 0, {0x31, 0xB8, 0x05}, 7, 8, 4, 50},    // BRP 50
    {33333, 1, {0x1D, 0xB8, 0x05}, 7, 8, 4, 30},    // BRP 30: 33333.3
    {50000, 2, {0x13, 0xB8, 0x05}, 7, 8, 4, 20},    // BRP 20
    {62500, 3, {0x0F, 0xB8, 0x05}, 7, 8, 4, 16},    // BRP 16
    {83333, 4, {0x0B, 0xB8, 0x05}, 7, 8, 4, 12},    // BRP 12: 83333.3
    {100000, 5, {0x09, 0xB8, 0x05}, 7, 8, 4, 10},   // BRP 10
    {125000, 6, {0x07, 0xB8, 0x05}, 7, 8, 4, 8},    // BRP 8
    {250000, 7, {0x03, 0xB8, 0x05}, 7, 8, 4, 4},    // BRP 4
    {500000, 8, {0x01, 0xB8, 0x05}, 7, 8, 4, 2},    // BRP 2
    {800000, 9, {0x00, 0xBC, 0x05}, 8, 10, 6, 1},   // classic 1+5+8+6 = 20 quanta, third gen. 1+8+10+6 = 25
    {1000000, 10, {0x00, 0xB8, 0x05}, 7, 8, 4, 1},  // BRP 1, 16 quanta
};

// A rate of the table, exactly.
bool IsStandardCanRate(std::int32_t rate);

// Two rates agree when they differ by at most 0.1 % (83333 and 83333.3 do).
bool RatesMatch(double a, double b);

// The fields the three registers hold, as above (the jump width is
// ((CNF1 >> 6) & 3) + 1), whether they synchronise or not.
struct ClassicTiming {
    int brp, propSeg, phaseSeg1, phaseSeg2, jumpWidth;
};
ClassicTiming ClassicTimingOf(const CnfRegisters& registers);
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
