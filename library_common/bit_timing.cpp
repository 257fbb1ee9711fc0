// The standard CAN bit rates with their register and field values, and
// the rate that given registers or fields select.
#include "library_common/bit_timing.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zarlib {

bool IsStandardCanRate(std::int32_t rate) {
    return std::find(std::begin(StandardCanRates), std::end(StandardCanRates), rate) != std::end(StandardCanRates);
}

bool RatesMatch(double a, double b) {
    if (a <= 0 || b <= 0) return false;
    return std::fabs(a - b) <= 0.001 * b;
}

double ClassicBitRate(const CnfRegisters& r) {
    const int brp = (r.cnf1 & 0x3F) + 1;
    const int prop = (r.cnf2 & 7) + 1;
    const int ps1 = ((r.cnf2 >> 3) & 7) + 1;
    const int ps2 = (r.cnf2 & 0x80) ? (r.cnf3 & 7) + 1 : std::max(ps1, 2);
    const int quanta = 1 + prop + ps1 + ps2;
    if (quanta < 8 || quanta > 25 || ps2 < 2 || prop + ps1 < ps2) return 0;
    return ClassicControllerClockHz / (2.0 * brp * quanta);
}

namespace {

// 16 quanta (sample point 62.5 %) wherever the prescaler allows it.
struct ClassicTiming {
    std::int32_t rate;
    CnfRegisters registers;
};
constexpr ClassicTiming classicTimings[] = {
    {1000000, {0x00, 0xB8, 0x05}},  // BRP 1, 16 quanta
    {800000, {0x00, 0xBC, 0x05}},   // BRP 1, 1+5+8+6 = 20 quanta
    {500000, {0x01, 0xB8, 0x05}},   // BRP 2
    {250000, {0x03, 0xB8, 0x05}},   // BRP 4
    {125000, {0x07, 0xB8, 0x05}},   // BRP 8
    {100000, {0x09, 0xB8, 0x05}},   // BRP 10
    {83333, {0x0B, 0xB8, 0x05}},    // BRP 12: 83333.3
    {62500, {0x0F, 0xB8, 0x05}},    // BRP 16
    {50000, {0x13, 0xB8, 0x05}},    // BRP 20
    {33333, {0x1D, 0xB8, 0x05}},    // BRP 30: 33333.3
    {20000, {0x31, 0xB8, 0x05}},    // BRP 50
    {10000, {0x3F, 0xBF, 0x07}},    // BRP 64, 1+8+8+8 = 25 quanta
};

// 20 quanta (1 + 7 + 8 + 4, sample point 80 %) wherever the prescaler allows it.
struct ThirdGenTiming {
    std::int32_t rate;
    std::uint8_t prop, seg1, seg2;
    std::uint16_t brp;
};
constexpr ThirdGenTiming thirdGenTimings[] = {
    {1000000, 7, 8, 4, 1}, {800000, 8, 10, 6, 1}, {500000, 7, 8, 4, 2},   {250000, 7, 8, 4, 4},
    {125000, 7, 8, 4, 8},  {100000, 7, 8, 4, 10}, {83333, 7, 8, 4, 12},   {62500, 7, 8, 4, 16},
    {50000, 7, 8, 4, 20},  {33333, 7, 8, 4, 30},  {20000, 7, 8, 4, 50},   {10000, 7, 8, 4, 100},
};

}  // namespace

std::optional<CnfRegisters> ClassicRegistersFor(double rate) {
    for (const auto& t : classicTimings)
        if (RatesMatch(rate, t.rate)) return t.registers;
    return std::nullopt;
}

double ThirdGenBitRate(const CanSettings& channel) {
    if (!channel.SetBaudrate) {
        if (channel.Baudrate >= std::size(StandardRateCodes)) return 0;
        return StandardRateCodes[channel.Baudrate];
    }
    if (channel.BRP == 0 || channel.TqSeg1 == 0 || channel.TqSeg2 == 0) return 0;
    const int quanta = 1 + channel.TqProp + channel.TqSeg1 + channel.TqSeg2;
    return ThirdGenControllerClockHz / (static_cast<double>(channel.BRP) * quanta);
}

bool SetThirdGenTiming(CanSettings& channel, double rate) {
    for (const auto& t : thirdGenTimings) {
        if (!RatesMatch(rate, t.rate)) continue;
        channel.TqProp = t.prop;
        channel.TqSeg1 = t.seg1;
        channel.TqSeg2 = t.seg2;
        channel.TqSync = 1;
        channel.BRP = t.brp;
        for (std::size_t code = 0; code < std::size(StandardRateCodes); ++code)
            if (StandardRateCodes[code] == t.rate) channel.Baudrate = static_cast<std::uint8_t>(code);
        return true;
    }
    return false;
}

}  // namespace zarlib
