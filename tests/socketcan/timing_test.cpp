// The kernel's bit timing of an interface as the third-generation record's
// five fields and as the classic block's CNF registers, and back.
#include <gtest/gtest.h>

#include "socketcan/timing_mapping.h"

namespace {

can_bittiming kernelTiming(std::uint32_t bitrate, std::uint32_t tq, std::uint32_t prop, std::uint32_t seg1,
                           std::uint32_t seg2, std::uint32_t sjw, std::uint32_t brp) {
    can_bittiming t{};
    t.bitrate = bitrate;
    t.tq = tq;
    t.prop_seg = prop;
    t.phase_seg1 = seg1;
    t.phase_seg2 = seg2;
    t.sjw = sjw;
    t.brp = brp;
    return t;
}

CanSettings channel(std::uint8_t prop, std::uint8_t seg1, std::uint8_t seg2, std::uint8_t sync, std::uint16_t brp) {
    CanSettings c{};
    c.SetBaudrate = 1;
    c.TqProp = prop;
    c.TqSeg1 = seg1;
    c.TqSeg2 = seg2;
    c.TqSync = sync;
    c.BRP = brp;
    return c;
}

}  // namespace

TEST(SocketCanTiming, KernelTimingFillsTheFiveFieldsAndKeepsTheRest) {
    CanSettings c{};
    c.Mode = 3;
    c.SetBaudrate = 1;
    c.Baudrate = 0;
    c.NetworkType = 7;
    c.auto_baud = 0x1234;
    // 500 kbit/s on an SJA1000 card clocked at 8 MHz.
    zarbus::ChannelFromKernel(kernelTiming(500000, 125, 6, 7, 2, 1, 1), c);
    EXPECT_EQ(c.TqProp, 6);
    EXPECT_EQ(c.TqSeg1, 7);
    EXPECT_EQ(c.TqSeg2, 2);
    EXPECT_EQ(c.TqSync, 1);
    EXPECT_EQ(c.BRP, 1);
    EXPECT_EQ(c.Baudrate, 8);  // the code of 500000
    EXPECT_EQ(c.SetBaudrate, 0);
    EXPECT_EQ(c.Mode, 3);
    EXPECT_EQ(c.NetworkType, 7);
    EXPECT_EQ(c.auto_baud, 0x1234);

    // A rate without a code gets the code of no rate, never the code read
    // before; values beyond a field stop at its top.
    zarbus::ChannelFromKernel(kernelTiming(47000, 25, 300, 2, 1, 1, 70000), c);
    EXPECT_EQ(c.Baudrate, zarbus::NoStandardRateCode);
    EXPECT_EQ(c.TqProp, 255);
    EXPECT_EQ(c.BRP, 65535);
}

TEST(SocketCanTiming, BaudrateCodeFollowsEveryReadOfTheKernelTiming) {
    struct Case {
        can_bittiming timing;
        std::uint8_t code;
    };
    // One record read again and again, as Get does after each rate change
    // on an 8 MHz SJA1000 card.
    const Case reads[] = {
        {kernelTiming(250000, 250, 6, 7, 2, 1, 2), 7},
        {kernelTiming(222222, 250, 7, 8, 2, 1, 2), zarbus::NoStandardRateCode},
        {kernelTiming(500000, 125, 6, 7, 2, 1, 1), 8},
        {kernelTiming(83333, 750, 6, 7, 2, 1, 6), 4},  // within 0.1 % of 83333.3
        {kernelTiming(0, 0, 0, 0, 0, 0, 0), zarbus::NoStandardRateCode},  // no timing (vcan)
        {kernelTiming(1000000, 125, 3, 2, 2, 1, 1), 10},
        {kernelTiming(1001500, 125, 3, 2, 2, 1, 1), zarbus::NoStandardRateCode},  // 0.15 % off
    };
    CanSettings c{};
    for (const Case& read : reads) {
        zarbus::ChannelFromKernel(read.timing, c);
        EXPECT_EQ(c.Baudrate, read.code) << read.timing.bitrate;
        EXPECT_EQ(zarlib::ThirdGenBitRate(c) != 0, read.code != zarbus::NoStandardRateCode) << read.timing.bitrate;
    }
}

TEST(SocketCanTiming, FixedTimingAsTheKernelTakesIt) {
    struct Case {
        CanSettings channel;
        std::uint32_t clock;
        std::uint32_t tq;  // 0: no timing
    };
    const Case cases[] = {
        {channel(6, 7, 2, 1, 1), 8000000, 125},
        {channel(6, 7, 2, 1, 3), 8000000, 375},
        {channel(1, 2, 3, 1, 1), 24000000, 42},  // 41.67 ns rounded
        {channel(7, 8, 4, 1, 2), 20000000, 100},
        {channel(1, 1, 1, 1, 65535), 8000000, 8191875},
        {channel(6, 7, 2, 1, 0), 8000000, 0},  // BRP 0
        {channel(6, 7, 0, 1, 1), 8000000, 0},  // no phase segment 2
        {channel(6, 7, 2, 1, 1), 0, 0},        // no clock
    };
    for (const Case& c : cases) {
        const std::optional<can_bittiming> t = zarbus::FixedTimingOf(c.channel, c.clock);
        if (c.tq == 0) {
            EXPECT_FALSE(t) << c.channel.BRP << " at " << c.clock;
            continue;
        }
        ASSERT_TRUE(t) << c.channel.BRP << " at " << c.clock;
        EXPECT_EQ(t->bitrate, 0u);  // the kernel derives brp from tq
        EXPECT_EQ(t->tq, c.tq);
        EXPECT_EQ(t->prop_seg, c.channel.TqProp);
        EXPECT_EQ(t->phase_seg1, c.channel.TqSeg1);
        EXPECT_EQ(t->phase_seg2, c.channel.TqSeg2);
        EXPECT_EQ(t->sjw, c.channel.TqSync);
        EXPECT_EQ(t->brp, 0u);
    }
}

TEST(SocketCanTiming, ReadTimingWrittenBackIsTheSameTiming) {
    // What Get shows and an unchanged Set writes: the kernel's prescaler
    // comes back from tq on the same clock.
    const can_bittiming read = kernelTiming(125000, 500, 6, 7, 2, 2, 4);
    CanSettings c{};
    zarbus::ChannelFromKernel(read, c);
    const std::optional<can_bittiming> written = zarbus::FixedTimingOf(c, 8000000);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->tq, read.tq);
    EXPECT_EQ(written->prop_seg, read.prop_seg);
    EXPECT_EQ(written->phase_seg1, read.phase_seg1);
    EXPECT_EQ(written->phase_seg2, read.phase_seg2);
    EXPECT_EQ(written->sjw, read.sjw);
}

TEST(SocketCanTiming, CnfRegistersOfTheKernelTiming) {
    struct Case {
        can_bittiming timing;
        bool fits;
        zarlib::CnfRegisters cnf;
    };
    const Case cases[] = {
        // 16 quanta of 125 ns: the block's own 500K values.
        {kernelTiming(500000, 125, 1, 8, 6, 1, 1), true, {0x01, 0xB8, 0x05}},
        {kernelTiming(250000, 250, 1, 8, 6, 1, 2), true, {0x03, 0xB8, 0x05}},
        {kernelTiming(500000, 125, 6, 7, 2, 1, 1), true, {0x01, 0xB5, 0x01}},
        {kernelTiming(500000, 125, 6, 7, 2, 4, 1), true, {0xC1, 0xB5, 0x01}},
        {kernelTiming(0, 4000, 8, 8, 8, 1, 32), true, {0x3F, 0xBF, 0x07}},  // the largest prescaler
        {kernelTiming(500000, 100, 1, 8, 6, 1, 2), false, {}},   // no multiple of 62.5 ns
        {kernelTiming(0, 4125, 8, 8, 8, 1, 33), false, {}},      // prescaler 66
        {kernelTiming(500000, 125, 9, 4, 2, 1, 1), false, {}},   // propagation beyond 8
        {kernelTiming(500000, 125, 1, 8, 1, 1, 1), false, {}},   // phase 2 below 2
        {kernelTiming(500000, 125, 1, 8, 6, 5, 1), false, {}},   // jump width beyond 4
        {kernelTiming(0, 0, 0, 0, 0, 0, 0), false, {}},          // no timing (vcan, slcan)
    };
    for (const Case& c : cases) {
        const std::optional<zarlib::CnfRegisters> cnf = zarbus::CnfOfKernel(c.timing);
        ASSERT_EQ(cnf.has_value(), c.fits) << c.timing.tq << " " << c.timing.prop_seg;
        if (!cnf) continue;
        EXPECT_EQ(cnf->cnf1, c.cnf.cnf1);
        EXPECT_EQ(cnf->cnf2, c.cnf.cnf2);
        EXPECT_EQ(cnf->cnf3, c.cnf.cnf3);
    }
}

TEST(SocketCanTiming, CnfRegistersAskForTheirQuantaAndComeBackTheSame) {
    const zarlib::CnfRegisters quickSets[] = {{0x01, 0xB8, 0x05}, {0x03, 0xB8, 0x05}, {0xC1, 0xB5, 0x01}};
    for (const auto& registers : quickSets) {
        const std::optional<can_bittiming> t = zarbus::FixedTimingOfCnf(registers);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->bitrate, 0u);
        const std::optional<zarlib::CnfRegisters> back = zarbus::CnfOfKernel(*t);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->cnf1, registers.cnf1);
        EXPECT_EQ(back->cnf2, registers.cnf2);
        EXPECT_EQ(back->cnf3, registers.cnf3);
    }
    const std::optional<can_bittiming> t500 = zarbus::FixedTimingOfCnf({0x01, 0xB8, 0x05});
    EXPECT_EQ(t500->tq, 125u);
    EXPECT_EQ(t500->prop_seg, 1u);
    EXPECT_EQ(t500->phase_seg1, 8u);
    EXPECT_EQ(t500->phase_seg2, 6u);
    EXPECT_EQ(t500->sjw, 1u);
    // Without bit 7 of CNF2, phase 2 is the larger of phase 1 and 2.
    const std::optional<can_bittiming> derived = zarbus::FixedTimingOfCnf({0x01, 0x38, 0x00});
    ASSERT_TRUE(derived);
    EXPECT_EQ(derived->phase_seg2, 8u);
    // Registers that do not synchronise ask for nothing.
    EXPECT_FALSE(zarbus::FixedTimingOfCnf({0x00, 0x00, 0x00}));
}

// CNF2 bit 6 (SAM) asks for triple sampling and changes no timing; a
// controller that samples three times reads back with it set.
TEST(SocketCanTiming, TripleSamplingBitOfCnf2) {
    struct Case {
        zarlib::CnfRegisters registers;
        bool triple;
    };
    const Case cases[] = {
        {{0x01, 0xB8, 0x05}, false}, {{0x01, 0xF8, 0x05}, true}, {{0xC1, 0xF5, 0x01}, true},
        {{0x03, 0xB8, 0x05}, false}, {{0x01, 0x78, 0x00}, true}, {{0x01, 0xBF, 0x07}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zarbus::TripleSamplingOfCnf(c.registers), c.triple) << int(c.registers.cnf2);
        const zarlib::CnfRegisters single{c.registers.cnf1, static_cast<std::uint8_t>(c.registers.cnf2 & ~0x40),
                                          c.registers.cnf3};
        const std::optional<can_bittiming> t = zarbus::FixedTimingOfCnf(c.registers);
        const std::optional<can_bittiming> u = zarbus::FixedTimingOfCnf(single);
        ASSERT_TRUE(t && u) << int(c.registers.cnf2);
        EXPECT_EQ(t->tq, u->tq);
        EXPECT_EQ(t->prop_seg, u->prop_seg);
        EXPECT_EQ(t->phase_seg1, u->phase_seg1);
        EXPECT_EQ(t->phase_seg2, u->phase_seg2);
        EXPECT_EQ(t->sjw, u->sjw);
        if (!(c.registers.cnf2 & 0x80)) continue;  // read back, phase 2 is explicit
        const std::optional<zarlib::CnfRegisters> back = zarbus::CnfOfKernel(*t, c.triple);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->cnf2, c.registers.cnf2);
        EXPECT_FALSE(zarbus::TripleSamplingOfCnf(*zarbus::CnfOfKernel(*t)));
    }
}
