// Bit rates that matter: the standard rates of qelzarSetBitRate, the CNF
// registers of the classic block (32 MHz, TQ = 2 * BRP / 32 MHz) and the
// first channel of the third-generation records all set the same CAN
// controller; a device whose rate differs from its bus hears nothing there.
#include <gtest/gtest.h>

#include "tests/simulator/fixture.h"

namespace {

// Sets the HS CAN rate by three routes, a plain rate in bit/s, the CNF bytes of the configuration
// block and the can1 part of a settings record, and checks that whichever was used last decides
// what the simulator reports. The helpers patch or read one of those forms, so a test can write
// through one and compare through another. The later tests carry the rate on to traffic: which
// frames are heard, echoed or answered, and which errors come instead.
class BitRateTest : public SimulatorTest {
protected:
    // Sends the configuration block with new HS CAN registers.
    bool SendCnf(std::uint8_t cnf1, std::uint8_t cnf2, std::uint8_t cnf3) {
        // The whole block is read, patched and sent back, so a case changes nothing but the three
        // registers. They lie in descending order, CNF1 at the highest offset.
        std::uint8_t block[1024];
        std::int32_t count = 0;
        if (!qelzarGetConfiguration(handle, block, &count)) return false;
        block[522] = cnf1;
        block[521] = cnf2;
        block[520] = cnf3;
        return qelzarSendConfiguration(handle, block, 1024) != 0;
    }
    std::vector<std::uint8_t> HsCanCnf() {
        // Returned as CNF1, CNF2, CNF3, the order of SendCnf's parameters, so both sides of a
        // comparison read alike.
        const auto block = sim->ConfigBlock();
        return {block[522], block[521], block[520]};
    }
    CanSettings Can1() {
        CanSettings can1{};
        const auto record = sim->Settings();
        // The settings come as plain bytes with can1 at their start; copying it out avoids reading
        // the struct through a byte pointer.
        std::memcpy(&can1, record.data(), sizeof can1);
        return can1;
    }
    static double ThirdGenRate(const CanSettings& c) {
        // The clock here is 20 MHz, and the 1.0 is the sync quantum: BRP 2 with 20 quanta gives
        // 20e6 / 40 = 500000.
        return 20e6 / (c.BRP * (1.0 + c.TqProp + c.TqSeg1 + c.TqSeg2));
    }
};

}  // namespace

TEST_F(BitRateTest, TheStandardRatesAreTakenOnEveryCanNetwork) {
    const std::int32_t rates[] = {10000,  20000,  33333,  50000,  62500,  83333,
                                  100000, 125000, 250000, 500000, 800000, 1000000};
    for (std::int32_t network : {1, 2, 3, 4, 42, 43, 44})
        for (std::int32_t rate : rates) {
            EXPECT_EQ(qelzarSetBitRate(handle, rate, network), 1) << rate << " on " << network;
            EXPECT_EQ(sim->BitRate(network), rate);
        }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(BitRateTest, OtherRatesAndNetworksAreRefusedAndReported) {
    struct Case {
        std::int32_t rate, network;
        const char* error;
    };
    // Rates must match exactly: 9999 and 125001 are each one off an accepted rate. A known network
    // that is not CAN gets the rate error, while an unknown number gets the network error.
    const Case cases[] = {
        {0, 1, "Bit rate not supported"},       {-500000, 1, "Bit rate not supported"},
        {9999, 1, "Bit rate not supported"},    {40000, 2, "Bit rate not supported"},
        {125001, 1, "Bit rate not supported"},  {1000001, 42, "Bit rate not supported"},
        {2000000, 44, "Bit rate not supported"}, {19200, NETID_TESK_LIN2, "Bit rate not supported"},
        {500000, NETID_JVPW, "Bit rate not supported"}, {500000, 0, "Invalid network"},
        {500000, 10, "Invalid network"},        {500000, -1, "Invalid network"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qelzarSetBitRate(handle, c.rate, c.network), 0) << c.rate << " on " << c.network;
        // Expecting a single text relies on ErrorTexts returning only what was reported since the
        // previous case.
        EXPECT_EQ(ErrorTexts(), std::vector<std::string>{c.error}) << c.rate << " on " << c.network;
    }
    // The refused calls left the rates as they were.
    EXPECT_EQ(sim->BitRate(NETID_HSCAN), 500000);
    EXPECT_EQ(sim->BitRate(NETID_MSCAN), 500000);
}

// Through the classic block: BRP = (CNF1 & 3F) + 1, PropSeg = (CNF2 & 7) + 1,
// PS1 = ((CNF2 >> 3) & 7) + 1, PS2 = (CNF3 & 7) + 1 (or max(PS1, 2) with
// CNF2 bit 7 clear), rate = 16 MHz / (BRP * (1 + PropSeg + PS1 + PS2)).
TEST_F(BitRateTest, TheHsCanRegistersOfTheClassicBlockSetTheRate) {
    struct Case {
        std::uint8_t cnf1, cnf2, cnf3;
        double rate;
    };
    // The first case worked through: BRP 2, PropSeg 1, PS1 8 and PS2 6 make 16 quanta, and 16 MHz
    // / (2 * 16) = 500000. With CNF2 0x38 bit 7 is clear, so PS2 follows PS1 at 8 and CNF3 is
    // ignored, giving 18 quanta.
    const Case cases[] = {
        {0x01, 0xB8, 0x05, 500000},  {0x03, 0xB8, 0x05, 250000},   {0x00, 0xB8, 0x05, 1000000},
        {0x07, 0xB8, 0x05, 125000},  {0x00, 0xBC, 0x05, 800000},   {0x3F, 0xBF, 0x07, 10000},
        {0xC1, 0xB8, 0x05, 500000},  // jump width bits do not change the rate
        {0xFF, 0xB8, 0x05, 15625},   {0x01, 0x38, 0x05, 16e6 / (2 * 18.0)},
        {0x00, 0x00, 0x00, 0},       // 5 quanta: no rate at all
        {0x01, 0xB8, 0x00, 0},       // PS2 of 1
        {0x01, 0x80, 0x07, 0},       // PS2 longer than PropSeg + PS1
    };
    for (const Case& c : cases) {
        // Even timings that give no rate are accepted by the send; they show only as a rate of 0.
        ASSERT_TRUE(SendCnf(c.cnf1, c.cnf2, c.cnf3));
        // 16e6 / 36 is not a whole number, hence the tolerance.
        EXPECT_NEAR(sim->BitRate(NETID_HSCAN), c.rate, 0.5)
            << std::hex << int(c.cnf1) << " " << int(c.cnf2) << " " << int(c.cnf3);
    }
}

TEST_F(BitRateTest, OneRateShowsInTheBlockAndInTheSettingsRecordAlike) {
    ASSERT_EQ(qelzarSetBitRate(handle, 250000, NETID_HSCAN), 1);
    EXPECT_EQ(HsCanCnf(), (std::vector<std::uint8_t>{0x03, 0xB8, 0x05}));
    EXPECT_DOUBLE_EQ(ThirdGenRate(Can1()), 250000);

    ASSERT_TRUE(SendCnf(0x07, 0xB8, 0x05));
    EXPECT_DOUBLE_EQ(ThirdGenRate(Can1()), 125000);

    TeskSettings tesk{};
    // Starts from the current record, so the segments keep their values and BRP alone moves the
    // rate from 125000.
    ASSERT_EQ(qelzarGetTeskSettings(handle, &tesk, TeskSettingsSize), 1);
    tesk.can1.SetBaudrate = 1;
    tesk.can1.BRP = 2;  // 20 quanta: 500 kbit/s
    ASSERT_EQ(qelzarSetTeskSettings(handle, &tesk, TeskSettingsSize, 1), 1);
    EXPECT_EQ(sim->BitRate(NETID_HSCAN), 500000);
    EXPECT_EQ(HsCanCnf(), (std::vector<std::uint8_t>{0x01, 0xB8, 0x05}));
    EXPECT_EQ(std::memcmp(sim->Settings().data(), &tesk, TeskSettingsSize), 0) << "the record stays as it was set";
}

TEST_F(BitRateTest, TheFirstChannelOfEitherThirdGenerationRecordSetsHsCan) {
    for (std::int32_t type : {DeviceTypeTesk, DeviceTypeQuibCan3}) {
        sim->SetDevices({{type, 1}});
        // The device list was replaced, so the handle must come from a new open.
        handle = OpenFirstDevice();
        std::vector<std::uint8_t> record = sim->Settings();
        CanSettings can1{};
        std::memcpy(&can1, record.data(), sizeof can1);
        can1.SetBaudrate = 1;
        can1.BRP = 4;
        std::memcpy(record.data(), &can1, sizeof can1);
        // Both record types begin with the same CAN settings, so the bytes patched above serve
        // either call; only the type and length differ.
        const std::int32_t set =
            type == DeviceTypeTesk
                ? qelzarSetTeskSettings(handle, reinterpret_cast<TeskSettings*>(record.data()), 284, 1)
                : qelzarSetQCAN3Settings(handle, reinterpret_cast<QCAN3Settings*>(record.data()), 40, 1);
        ASSERT_EQ(set, 1);
        EXPECT_EQ(sim->BitRate(NETID_HSCAN), 250000) << type;
        EXPECT_EQ(sim->BitRate(NETID_MSCAN), 500000) << type << ": only can1 changed";

        can1.SetBaudrate = 0;  // the Baudrate code counts then: 8 is 500 kbit/s
        // BRP is still 4, which would give 250000, so reading 500000 below shows that BRP is
        // ignored in this mode.
        can1.Baudrate = 8;
        std::memcpy(record.data(), &can1, sizeof can1);
        if (type == DeviceTypeTesk)
            qelzarSetTeskSettings(handle, reinterpret_cast<TeskSettings*>(record.data()), 284, 1);
        else
            qelzarSetQCAN3Settings(handle, reinterpret_cast<QCAN3Settings*>(record.data()), 40, 1);
        EXPECT_EQ(sim->BitRate(NETID_HSCAN), 500000) << type;
    }
}

TEST_F(BitRateTest, AtTheWrongRateTheDeviceHearsNothingThereAndItsFramesGoUnacknowledged) {
    sim->SetTraffic(true);
    ASSERT_EQ(qelzarSetBitRate(handle, 250000, NETID_HSCAN), 1);
    std::vector<DeviceMessage> heard;
    // Ten steps of 0.1 s make one second of traffic, read as it arrives.
    for (int step = 0; step < 10; ++step) {
        sim->AdvanceClock(0.1);
        const auto part = Read();
        heard.insert(heard.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(On(heard, NETID_HSCAN).empty());
    EXPECT_EQ(On(heard, NETID_MSCAN).size(), 13u) << "MS CAN goes on";
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"HS CAN: receive error"}) << "at most one a second";

    // The send itself succeeds; the failure arrives later as an error, one for each frame.
    ASSERT_TRUE(Send(CanRecord(0, 0x7DF, {0x02, 0x01, 0x0C}), NETID_HSCAN));
    ASSERT_TRUE(Send(CanRecord(0, 0x7DF, {0x02, 0x01, 0x0D}), NETID_HSCAN));
    sim->AdvanceClock(0.01);
    EXPECT_TRUE(On(Read(), NETID_HSCAN).empty()) << "no echo, no answer";
    EXPECT_EQ(ErrorTexts(), (std::vector<std::string>{"HS CAN: transmit error", "HS CAN: transmit error"}));

    // The rate was spoiled through qelzarSetBitRate and is restored through the registers, so the
    // routes can be mixed.
    ASSERT_TRUE(SendCnf(0x01, 0xB8, 0x05));
    sim->AdvanceClock(0.1);
    // Ten frames in 0.1 s, one every 10 ms.
    EXPECT_EQ(On(Read(), NETID_HSCAN, 0x0C9).size(), 10u) << "the right rate brings HS CAN back";
    ASSERT_TRUE(Send(CanRecord(0, 0x7DF, {0x02, 0x01, 0x0C}), NETID_HSCAN));
    sim->AdvanceClock(0.003);
    const auto records = Read();
    // The echo of the request comes back under its own identifier, and the answer under 0x7E8.
    EXPECT_EQ(On(records, NETID_HSCAN, 0x7DF).size(), 1u);
    EXPECT_EQ(On(records, NETID_HSCAN, 0x7E8).size(), 1u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(BitRateTest, NetworksWithoutAVehicleBusTakeAnyRate) {
    ASSERT_EQ(qelzarSetBitRate(handle, 83333, NETID_SWCAN), 1);
    EXPECT_TRUE(Send(CanRecord(0, 0x100, {1}), NETID_SWCAN));
    // The one record is there without moving the clock. With no bus rate to disagree with, 83333
    // causes no transmit error.
    EXPECT_EQ(Read().size(), 1u);
    EXPECT_TRUE(Errors().empty());
}
