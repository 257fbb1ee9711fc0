// The standard CAN bit rates with their register and field values, and
// the rate that given registers or fields select.
#include "library_common/bit_timing.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zarlib {

namespace {

// The row of a rate within 0.1 %, or of a Baudrate code; null for none.
const StandardRate* rowForRate(double rate) {
    // Table rates lie much further apart than 0.1 %, so the first row that matches is the only one
    // that can.
    for (const StandardRate& row : StandardCanRates)
        if (RatesMatch(rate, row.rate)) return &row;
    return nullptr;
}
const StandardRate* rowForCode(std::uint8_t code) {
    for (const StandardRate& row : StandardCanRates)
        if (row.baudrateCode == code) return &row;
    return nullptr;
}

}  // namespace

bool IsStandardCanRate(std::int32_t rate) {
    return std::any_of(std::begin(StandardCanRates), std::end(StandardCanRates),
                       [rate](const StandardRate& row) { return row.rate == rate; });
}

bool RatesMatch(double a, double b) {
    // Zero stands for no rate, so two zeros do not match, and a timing that does not synchronise
    // finds no row.
    if (a <= 0 || b <= 0) return false;
    return std::fabs(a - b) <= 0.001 * b;
}

ClassicTiming ClassicTimingOf(const CnfRegisters& r) {
    ClassicTiming t{};
    t.brp = (r.cnf1 & 0x3F) + 1;
    t.propSeg = (r.cnf2 & 7) + 1;
    t.phaseSeg1 = ((r.cnf2 >> 3) & 7) + 1;
    // For B8 05 bit 7 is set, so PS2 is 5 + 1 = 6; with PropSeg 1 and PS1 8 that makes 16 quanta.
    t.phaseSeg2 = (r.cnf2 & 0x80) ? (r.cnf3 & 7) + 1 : std::max(t.phaseSeg1, 2);
    t.jumpWidth = ((r.cnf1 >> 6) & 3) + 1;
    return t;
}

double ClassicBitRate(const CnfRegisters& r) {
    const ClassicTiming t = ClassicTimingOf(r);
    const int quanta = 1 + t.propSeg + t.phaseSeg1 + t.phaseSeg2;
    if (quanta < 8 || quanta > 25 || t.phaseSeg2 < 2 || t.propSeg + t.phaseSeg1 < t.phaseSeg2) return 0;
    // 01 B8 05 gives 32e6 / (2 * 2 * 16) = 500000.
    return ClassicControllerClockHz / (2.0 * t.brp * quanta);
}

std::optional<CnfRegisters> ClassicRegistersFor(double rate) {
    if (const StandardRate* row = rowForRate(rate)) return row->registers;
    return std::nullopt;
}

double ThirdGenBitRate(const CanSettings& channel) {
    if (!channel.SetBaudrate) {
        const StandardRate* row = rowForCode(channel.Baudrate);
        return row ? row->rate : 0;
    }
    // A zero BRP would divide by zero below.
    if (channel.BRP == 0 || channel.TqSeg1 == 0 || channel.TqSeg2 == 0) return 0;
    const int quanta = 1 + channel.TqProp + channel.TqSeg1 + channel.TqSeg2;
    // BRP 2 with 1 + 7 + 8 + 4 quanta gives 20e6 / (2 * 20) = 500000.
    return ThirdGenControllerClockHz / (static_cast<double>(channel.BRP) * quanta);
}

bool SetThirdGenTiming(CanSettings& channel, double rate) {
    // The row is found before anything is written, so a refused rate leaves the record untouched.
    // Both the timing fields and the code are then set, so the record selects the rate whether
    // SetBaudrate is set or clear.
    const StandardRate* row = rowForRate(rate);
    if (!row) return false;
    channel.TqProp = row->tqProp;
    channel.TqSeg1 = row->tqSeg1;
    channel.TqSeg2 = row->tqSeg2;
    channel.TqSync = 1;
    channel.BRP = row->brp;
    channel.Baudrate = row->baudrateCode;
    return true;
}

}  // namespace zarlib
