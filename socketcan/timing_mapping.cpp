/*
 * Converts bit timing between the kernel's structure, the channel record and the CNF registers.
 * Reading goes from the kernel to either form, writing goes back through a time quantum in
 * nanoseconds. Timing that cannot be expressed gives an empty result, except towards the channel
 * record, where large values are capped.
 */
#include "socketcan/timing_mapping.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zarbus {

namespace {

// Capped, not cut to its low bits: 300 becomes 255, where a plain cast would give 44.
std::uint8_t byteField(std::uint32_t value) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255)); }

// The registers' time quantum in nanoseconds: 2 x BRP / 32 MHz.
double cnfQuantumNs(int brp) { return 2.0 * brp * 1e9 / zarlib::ClassicControllerClockHz; }

}  // namespace

void ChannelFromKernel(const can_bittiming& timing, CanSettings& channel) {
    channel.SetBaudrate = 0;
    channel.TqProp = byteField(timing.prop_seg);
    channel.TqSeg1 = byteField(timing.phase_seg1);
    channel.TqSeg2 = byteField(timing.phase_seg2);
    channel.TqSync = byteField(timing.sjw);
    channel.BRP = static_cast<std::uint16_t>(std::min<std::uint32_t>(timing.brp, 0xFFFF));
    // Stands unless a standard rate matches below; a bitrate of 0 matches none.
    channel.Baudrate = NoStandardRateCode;
    for (const zarlib::StandardRate& standard : zarlib::StandardCanRates)
        if (timing.bitrate != 0 && zarlib::RatesMatch(timing.bitrate, standard.rate))
            channel.Baudrate = standard.baudrateCode;
}

std::optional<can_bittiming> FixedTimingOf(const CanSettings& channel, std::uint32_t clockHz) {
    if (channel.BRP == 0 || channel.TqSeg2 == 0 || clockHz == 0) return std::nullopt;
    can_bittiming timing{};
    timing.bitrate = 0;
    // A BRP of 4 on an 80 MHz clock gives 50 ns.
    timing.tq = static_cast<std::uint32_t>(std::llround(channel.BRP * 1e9 / clockHz));
    if (timing.tq == 0) return std::nullopt;
    timing.prop_seg = channel.TqProp;
    timing.phase_seg1 = channel.TqSeg1;
    timing.phase_seg2 = channel.TqSeg2;
    timing.sjw = channel.TqSync;
    return timing;
}

std::optional<zarlib::CnfRegisters> CnfOfKernel(const can_bittiming& timing, bool tripleSampling) {
    if (timing.tq == 0) return std::nullopt;
    // The prescaler this quantum needs: 125 ns gives 2, while 100 ns gives 1.6 and is refused
    // below.
    const double brp = timing.tq / cnfQuantumNs(1);
    const long rounded = std::lround(brp);
    if (rounded < 1 || rounded > 64 || std::fabs(brp - static_cast<double>(rounded)) > 1e-9) return std::nullopt;
    // The register holds the width less one, so 0 is taken as 1 to keep the subtraction from
    // wrapping.
    const std::uint32_t sjw = std::max<std::uint32_t>(timing.sjw, 1);
    if (timing.prop_seg < 1 || timing.prop_seg > 8 || timing.phase_seg1 < 1 || timing.phase_seg1 > 8 ||
        timing.phase_seg2 < 2 || timing.phase_seg2 > 8 || sjw > 4)
        return std::nullopt;
    zarlib::CnfRegisters r{};
    // For example, tq 125, sjw 1, prop_seg 1, phase_seg1 8 and phase_seg2 6 give 01 B8 05 without
    // triple sampling.
    r.cnf1 = static_cast<std::uint8_t>((sjw - 1) << 6 | (rounded - 1));
    r.cnf2 = static_cast<std::uint8_t>(0x80 | (tripleSampling ? Cnf2TripleSampling : 0) |
                                       (timing.phase_seg1 - 1) << 3 | (timing.prop_seg - 1));
    r.cnf3 = static_cast<std::uint8_t>(timing.phase_seg2 - 1);
    return r;
}

std::optional<can_bittiming> FixedTimingOfCnf(const zarlib::CnfRegisters& r) {
    if (zarlib::ClassicBitRate(r) <= 0) return std::nullopt;
    const zarlib::ClassicTiming fields = zarlib::ClassicTimingOf(r);
    // bitrate stays 0 from this initialisation, which marks the timing as fixed by tq and the
    // segments.
    can_bittiming timing{};
    timing.tq = static_cast<std::uint32_t>(std::llround(cnfQuantumNs(fields.brp)));
    timing.prop_seg = static_cast<std::uint32_t>(fields.propSeg);
    timing.phase_seg1 = static_cast<std::uint32_t>(fields.phaseSeg1);
    timing.phase_seg2 = static_cast<std::uint32_t>(fields.phaseSeg2);
    timing.sjw = static_cast<std::uint32_t>(fields.jumpWidth);
    return timing;
}

bool TripleSamplingOfCnf(const zarlib::CnfRegisters& r) { return (r.cnf2 & Cnf2TripleSampling) != 0; }

}  // namespace zarbus
