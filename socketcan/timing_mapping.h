// Between the kernel's bit timing of a CAN interface and the two ways the
// window edits timing:
//  - the third-generation channel record (CanSettings): TqProp = prop_seg,
//    TqSeg1 = phase_seg1, TqSeg2 = phase_seg2, TqSync = sjw, BRP = brp, on
//    the interface's own controller clock. New fixed timing goes to the
//    kernel as it takes it: bitrate 0 and the time quantum
//    tq = round(BRP x 1e9 / clock) ns with the four segments; the kernel
//    derives its prescaler from tq.
//  - the CNF registers of the classic configuration block (see
//    library_common/bit_timing.h): the same fields, the registers' time
//    quantum 2 x BRP / 32 MHz becoming tq, so that the block's 500K values
//    (01 B8 05) ask for 16 quanta of 125 ns on any controller.
#pragma once

#include <cstdint>
#include <optional>

#include <linux/can/netlink.h>

#include "device/settings_records.h"
#include "library_common/bit_timing.h"

namespace zarbus {

// The Baudrate code of a channel whose rate is none of the standard rates
// (or that has no bit timing at all): a code that names no rate.
inline constexpr std::uint8_t NoStandardRateCode = 0xFF;

// Writes the kernel's timing into the channel's five timing fields (values
// too large for a field are held at its largest value) and its Baudrate
// code: the code of a standard rate, NoStandardRateCode for any other rate.
// SetBaudrate becomes 0; Mode, NetworkType and auto_baud are kept.
void ChannelFromKernel(const can_bittiming& timing, CanSettings& channel);

// The fixed timing that a channel record asks for on a controller of that
// clock; none for a BRP of 0, a phase segment 2 of 0 or a clock of 0.
std::optional<can_bittiming> FixedTimingOf(const CanSettings& channel, std::uint32_t clockHz);

// CNF2 bit 6 (SAM): the controller samples each bit three times (the
// kernel's CAN_CTRLMODE_3_SAMPLES). It changes no timing.
inline constexpr std::uint8_t Cnf2TripleSampling = 0x40;

// The registers that stand for the kernel's timing, with SAM set for a
// controller that samples three times; none when the timing does not fit
// them (a time quantum that is no multiple of 62.5 ns, segments beyond 8
// quanta, a jump width beyond 4).
std::optional<zarlib::CnfRegisters> CnfOfKernel(const can_bittiming& timing, bool tripleSampling = false);

// The fixed timing that the registers ask for; none for registers that do
// not synchronise.
std::optional<can_bittiming> FixedTimingOfCnf(const zarlib::CnfRegisters& registers);
// Whether the registers ask for triple sampling (SAM).
bool TripleSamplingOfCnf(const zarlib::CnfRegisters& registers);

}  // namespace zarbus
