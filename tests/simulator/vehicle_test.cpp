// The vehicle behind the simulated device: periodic engine and body
// traffic generated from device time, the engine controller's diagnostic
// answers on HS CAN and J1850 VPW.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/simulator/fixture.h"

namespace {

// Runs each test against the moving vehicle. Frames appear only as the test advances the clock, so
// exact counts and times can be expected.
class VehicleTest : public SimulatorTest {
protected:
    // The base class goes first, because resetting the simulator switches the traffic off.
    void SetUp() override {
        SimulatorTest::SetUp();
        sim->SetTraffic(true);
    }
    // The speed is a 16-bit number, high byte first, in quarter units: bytes 0x0B 0xB8 are 3000,
    // which gives 750.
    static double EngineSpeed(const DeviceMessage& m) { return (m.DataBytes[0] * 256 + m.DataBytes[1]) / 4.0; }
};

}  // namespace

TEST_F(VehicleTest, NothingArrivesWhileDeviceTimeStandsStill) {
    EXPECT_TRUE(Read().empty());
    sim->AdvanceClock(0.0009);  // the first engine frame ends at 1 ms
    EXPECT_TRUE(Read().empty());
    // Completes the 1 ms, and the frame is there at once: a record can be read from the moment its
    // frame ends.
    sim->AdvanceClock(0.0001);
    EXPECT_EQ(Read().size(), 1u);
}

TEST_F(VehicleTest, TheEngineControllerSendsItsCyclesWithRisingTimeStamps) {
    sim->AdvanceClock(1.0);
    const auto records = Read();
    // With the first frame ending at 1 ms and one following every 10 ms, the last of the second
    // ends at 991 ms, which makes exactly 100.
    EXPECT_EQ(On(records, NETID_HSCAN, 0x0C9).size(), 100u);  // 10 ms
    EXPECT_EQ(On(records, NETID_HSCAN, 0x1F5).size(), 50u);   // 20 ms
    EXPECT_EQ(On(records, NETID_HSCAN, 0x4C1).size(), 10u);   // 100 ms
    double previous = 0;
    for (const auto& m : records) {
        const double t = Stamp(m);
        // Strictly greater, so no two records share a stamp, not even on different networks.
        EXPECT_GT(t, previous);
        EXPECT_LE(t, 1.0);
        previous = t;
    }
}

TEST_F(VehicleTest, EngineFramesCarryARollingCounterAChecksumAndAChangingSpeed) {
    sim->AdvanceClock(1.0);
    const auto early = On(Read(), NETID_HSCAN, 0x0C9);
    ASSERT_EQ(early.size(), 100u);
    for (std::size_t i = 0; i < early.size(); ++i) {
        const auto& m = early[i];
        ASSERT_EQ(m.DataLength, 8);
        // The counter has four bits: frame 15 carries 15 and frame 16 carries 0 again.
        EXPECT_EQ(m.DataBytes[6], i % 16) << i;
        unsigned sum = 0;
        // The checksum is the low byte of the sum of the seven bytes before it, counter included:
        // a sum of 0x1A3 is sent as 0xA3.
        for (int b = 0; b < 7; ++b) sum += m.DataBytes[b];
        EXPECT_EQ(m.DataBytes[7], sum & 0xFF) << i;
        EXPECT_GE(EngineSpeed(m), 700);
        EXPECT_LE(EngineSpeed(m), 3100);
    }
    sim->AdvanceClock(9.0);
    const auto later = On(Read(), NETID_HSCAN, 0x0C9);
    ASSERT_FALSE(later.empty());
    EXPECT_GT(EngineSpeed(later.back()) - EngineSpeed(early.back()), 1000) << "the engine revs up within 10 s";
}

TEST_F(VehicleTest, TheBodyControllerTalksOnMsCan) {
    sim->AdvanceClock(1.0);
    const auto records = Read();
    EXPECT_EQ(On(records, NETID_MSCAN, 0x3B1).size(), 10u);
    EXPECT_EQ(On(records, NETID_MSCAN, 0x3C9).size(), 2u);
    EXPECT_EQ(On(records, NETID_MSCAN, 0x4F1).size(), 1u);
    // 10 + 2 + 1, so the three identifiers above are all there is on this network.
    EXPECT_EQ(On(records, NETID_MSCAN).size(), 13u);
}

TEST_F(VehicleTest, TheSameDeviceTimeGivesTheSameFramesHoweverItIsRead) {
    sim->SetDevices({{DeviceTypeTesk, 1}, {DeviceTypeTesk, 2}});
    ZarDevice found[2] = {};
    std::int32_t count = 2, handles[2] = {};
    std::uint8_t map[NetworkMapSize] = {};
    ASSERT_EQ(qelzarFindZarDevices(0xFFFF, found, &count), 1);
    // Both devices are opened before the clock moves, so their device times start together and
    // their frames can be compared.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(qelzarOpenZarDevice(&found[i], &handles[i], map, 1, 0), 1);

    std::vector<DeviceMessage> inSteps, atOnce;
    for (int step = 0; step < 50; ++step) {
        // The step is no multiple of the 10 ms cycle, so the reads cut the traffic at changing
        // places. The 50 steps add up to 0.685 s, which the second device then delivers in one
        // read.
        sim->AdvanceClock(0.0137);
        // Read works on the fixture's handle, so switching devices means changing that member.
        handle = handles[0];
        const auto part = Read();
        inSteps.insert(inSteps.end(), part.begin(), part.end());
    }
    handle = handles[1];
    atOnce = Read();
    ASSERT_EQ(inSteps.size(), atOnce.size());
    // Whole records are compared byte for byte, stamps included. The sizes must be equal first, or
    // the comparison would run past the shorter list.
    EXPECT_EQ(std::memcmp(inSteps.data(), atOnce.data(), inSteps.size() * sizeof(DeviceMessage)), 0);
}

// What the engine controller answers on 0x7E8 to a single frame on HS CAN.
TEST_F(VehicleTest, TheEngineControllerAnswersObdAndUdsRequests) {
    struct Case {
        const char* what;
        std::uint32_t id;
        std::uint32_t flags;
        std::vector<std::uint8_t> request;
        std::optional<std::vector<std::uint8_t>> answerStart;  // none: no answer
    };
    // The first byte counts the bytes that follow, and a positive answer repeats the service plus
    // 0x40: 02 01 0C is answered by 04 41 0C and two bytes of speed. An unknown service is refused
    // with 7F only when asked on 0x7E0; on 0x7DF the controller stays silent. Measured values are
    // left out of the expected bytes because they change with time.
    const Case cases[] = {
        {"supported PIDs", 0x7DF, 0, {0x02, 0x01, 0x00}, {{0x06, 0x41, 0x00, 0x18, 0x1A, 0x80, 0x00, 0x00}}},
        {"coolant, physical", 0x7E0, 0, {0x02, 0x01, 0x05}, {{0x03, 0x41, 0x05}}},
        {"engine speed", 0x7DF, 0, {0x02, 0x01, 0x0C, 0, 0, 0, 0, 0}, {{0x04, 0x41, 0x0C}}},
        {"vehicle speed", 0x7DF, 0, {0x02, 0x01, 0x0D}, {{0x03, 0x41, 0x0D}}},
        {"tester present", 0x7DF, 0, {0x02, 0x3E, 0x00}, {{0x02, 0x7E, 0x00, 0, 0, 0, 0, 0}}},
        {"tester present, no answer wanted", 0x7DF, 0, {0x02, 0x3E, 0x80}, std::nullopt},
        {"extended session", 0x7E0, 0, {0x02, 0x10, 0x03}, {{0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}}},
        {"unknown service, physical", 0x7E0, 0, {0x02, 0x22, 0xF1, 0x90}, {{0x03, 0x7F, 0x22, 0x11}}},
        {"unknown service, functional", 0x7DF, 0, {0x02, 0x22, 0xF1}, std::nullopt},
        {"unsupported PID", 0x7DF, 0, {0x02, 0x01, 0x42}, std::nullopt},
        {"length beyond the frame", 0x7DF, 0, {0x05, 0x01, 0x0C}, std::nullopt},
        {"not a single frame", 0x7DF, 0, {0x10, 0x01, 0x0C}, std::nullopt},
        {"extended identifier", 0x7DF, StatusExtendedId, {0x02, 0x01, 0x0C}, std::nullopt},
        {"remote frame", 0x7DF, StatusRemoteFrame, {0x02, 0x01, 0x0C}, std::nullopt},
        {"other identifier", 0x7E1, 0, {0x02, 0x01, 0x0C}, std::nullopt},
    };
    for (const Case& c : cases) {
        sim->SetTraffic(false);  // no answer left over from the case before
        sim->SetTraffic(true);
        Read();
        ASSERT_TRUE(Send(CanRecord(0, c.id, c.request, c.flags), NETID_HSCAN)) << c.what;
        // The two steps enclose the answer time: nothing after 1.9 ms, and the answer by 2.1 ms.
        sim->AdvanceClock(0.0019);
        EXPECT_TRUE(On(Read(), NETID_HSCAN, 0x7E8).empty()) << c.what << ": an answer takes 2 ms";
        sim->AdvanceClock(0.0002);
        const auto answers = On(Read(), NETID_HSCAN, 0x7E8);
        if (!c.answerStart) {
            EXPECT_TRUE(answers.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(answers.size(), 1u) << c.what;
        EXPECT_EQ(answers[0].DataLength, 8) << c.what;
        EXPECT_EQ(answers[0].StatusFlags, 0u) << c.what;
        const auto data = Data(answers[0]);
        // Compares only as many bytes as the case lists; the rest of the eight may hold anything.
        EXPECT_TRUE(std::equal(c.answerStart->begin(), c.answerStart->end(), data.begin())) << c.what;
    }
}

TEST_F(VehicleTest, TheEngineSpeedAnswerAgreesWithTheEngineFrames) {
    sim->AdvanceClock(7.0);
    Read();
    ASSERT_TRUE(Send(CanRecord(0, 0x7DF, {0x02, 0x01, 0x0C}), NETID_HSCAN));
    // Long enough for the answer after 2 ms and for the engine frame that ends 1 ms into the
    // cycle, so both speeds come from nearly the same moment. They may still differ slightly,
    // hence the tolerance of 20.
    sim->AdvanceClock(0.0025);
    const auto records = Read();
    const auto answer = On(records, NETID_HSCAN, 0x7E8);
    const auto frames = On(records, NETID_HSCAN, 0x0C9);
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_FALSE(frames.empty());
    // The speed starts at byte 3, behind the length, 0x41 and 0x0C.
    const double answered = (answer[0].DataBytes[3] * 256 + answer[0].DataBytes[4]) / 4.0;
    EXPECT_NEAR(answered, EngineSpeed(frames.back()), 20);
}

TEST_F(VehicleTest, TheJ1850NodeAnswersAHeaderFormRequest) {
    ASSERT_TRUE(Send(HeaderRecord(0, {0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW));
    sim->AdvanceClock(0.03);
    const auto records = On(Read(), NETID_JVPW);
    // The echo of the request comes first, then the answer with a header of its own.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].StatusFlags, StatusTransmitted);
    const DeviceMessage& answer = records[1];
    EXPECT_EQ(answer.StatusFlags, 0u);
    ASSERT_EQ(answer.HeaderLength, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.HeaderBytes, answer.HeaderBytes + 3),
              (std::vector<std::uint8_t>{0x48, 0x6B, 0x10}));
    ASSERT_EQ(answer.DataLength, 3);
    EXPECT_EQ(answer.DataBytes[0], 0x41);
    EXPECT_EQ(answer.DataBytes[1], 0x0D);
    EXPECT_GT(Stamp(answer), Stamp(records[0]));

    Send(HeaderRecord(0, {0x68, 0x6A, 0xF0}, {0x01, 0x0D}), NETID_JVPW);  // another source: not for it
    sim->AdvanceClock(0.03);
    // Only the echo, so the node compares the header's third byte too.
    EXPECT_EQ(On(Read(), NETID_JVPW).size(), 1u);
}

TEST_F(VehicleTest, WithTrafficOffOnlyTheEchoesCome) {
    sim->SetTraffic(false);
    ASSERT_TRUE(Send(CanRecord(0, 0x7DF, {0x02, 0x01, 0x0C}), NETID_HSCAN));
    // Far longer than the 2 ms an answer takes, so a late answer or a periodic frame would show up
    // in the count.
    sim->AdvanceClock(1.0);
    const auto records = Read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].StatusFlags, StatusTransmitted);
}
