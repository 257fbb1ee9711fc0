// The bounded receive queue (what it cannot hold is counted and reported,
// every record of it) and flood mode: HS CAN at 1 Mbit/s filled back to
// back.
#include <gtest/gtest.h>

#include "library_common/error_table.h"
#include "tests/simulator/fixture.h"

namespace {

// Adds up the records lost to a full queue over a list of error numbers. The numbers carry counts,
// so the sum can be far larger than the list is long.
std::int64_t LostToAFullQueue(const std::vector<std::int32_t>& numbers) {
    return static_cast<std::int64_t>(zarlib::LostIn(numbers.data(), numbers.size(), zarlib::Loss::QueueFull));
}

class QueueTest : public SimulatorTest {
protected:
    // Traffic is switched on after the base SetUp, because that one resets the simulator.
    void SetUp() override {
        SimulatorTest::SetUp();
        sim->SetTraffic(true);
    }
};

// One second of the vehicle: 160 engine frames and 13 body frames.
constexpr std::int64_t framesPerSecond = 173;

}  // namespace

TEST_F(QueueTest, AFullQueueCountsEveryRecordItDropsInItsErrors) {
    sim->SetQueueCapacity(100);
    sim->AdvanceClock(1.0);
    EXPECT_EQ(sim->Queued(), 100);
    EXPECT_EQ(sim->Received(), 100);
    // 173 arrive and 100 fit, so 73 are dropped. Received counts only what entered the queue.
    EXPECT_EQ(sim->Dropped(), framesPerSecond - 100);

    EXPECT_FALSE(sim->Queue(CanRecord(NETID_HSCAN, 1, {}), 1.0)) << "a queued record is dropped as well";
    EXPECT_EQ(sim->Dropped(), framesPerSecond - 100 + 1);
    // Kept in a variable because reading the errors clears them, as the second call below shows.
    const auto errors = Errors();
    EXPECT_EQ(LostToAFullQueue(errors), framesPerSecond - 100 + 1) << "each loss counted, per network";
    EXPECT_NE(ErrorShortText(errors.front()).find("frames lost, receive queue full"), std::string::npos);
    EXPECT_TRUE(Errors().empty()) << "a count is reported once";

    // Empties the queue, so the next second again finds room for 100 and loses 73. The totals are
    // then 200 received and 147 dropped, together 2 * 173 + 1.
    EXPECT_EQ(Read().size(), 100u);
    sim->AdvanceClock(1.0);
    EXPECT_EQ(sim->Received() + sim->Dropped(), 2 * framesPerSecond + 1);
    EXPECT_EQ(LostToAFullQueue(Errors()), framesPerSecond - 100) << "what the second second lost";
}

TEST_F(QueueTest, TheReadCountsTheLossesAmongItsErrors) {
    sim->SetQueueCapacity(10);
    sim->AdvanceClock(0.5);
    std::int32_t count = 0, errors = 0;
    ASSERT_EQ(qelzarGetMessages(handle, messageBuffer, &count, &errors), 1);
    EXPECT_EQ(count, 10);
    // The read returns the number of error entries, not of lost records, which are many more here.
    EXPECT_EQ(errors, 2) << "one count for each network that lost records (HS CAN and MS CAN)";
}

TEST_F(QueueTest, AFloodFillsHsCanAtItsLimit) {
    struct Case {
        std::int32_t dataLength;
        std::int64_t framesInASecond;  // 1 Mbit/s over 47 + 8 * length bits
    };
    // At 1 Mbit/s a bit takes 1 us: 1000000 / 47 = 21276 whole frames without data, 1000000 / 111
    // = 9009 with 8 bytes and 1000000 / 79 = 12658 with 4.
    for (const Case c : {Case{0, 21276}, Case{8, 9009}, Case{4, 12658}}) {
        // Each case starts afresh, since Received is compared with the frames of a single second.
        // The reset comes first, then traffic and the device are set up again.
        sim->Reset();
        sim->SetTraffic(true);
        handle = OpenFirstDevice();
        sim->SetFlood(c.dataLength);
        EXPECT_EQ(sim->BitRate(NETID_HSCAN), 1000000) << c.dataLength;
        sim->AdvanceClock(1.0);
        const auto records = Read();
        ASSERT_FALSE(records.empty());
        const auto hs = On(records, NETID_HSCAN);
        ASSERT_GE(hs.size(), 2u);
        EXPECT_EQ(hs[0].DataLength, c.dataLength);
        EXPECT_NEAR(Stamp(hs[1]) - Stamp(hs[0]), (47 + 8 * c.dataLength) * 1e-6, 1e-9);
        // Taken from the counter and not from the records read, because one read returns at most
        // 20000 and the empty frames exceed that. The flood replaces the 160 engine frames; the 13
        // body frames remain.
        EXPECT_EQ(sim->Received(), c.framesInASecond + 13) << c.dataLength << " data bytes, and the body frames";
    }
}

TEST_F(QueueTest, AFloodedReadFindsMoreThanTheBufferAndLeavesTheRestQueued) {
    sim->SetFlood(0);
    sim->AdvanceClock(1.0);
    EXPECT_EQ(sim->Queued(), 21276 + 13);
    EXPECT_EQ(Read().size(), 20000u);
    EXPECT_EQ(sim->Queued(), 21276 + 13 - 20000);
    EXPECT_EQ(sim->Dropped(), 0);
    EXPECT_TRUE(Errors().empty());
}

// Reads once a second for a minute, as AutoRead does: the queue keeps up.
TEST_F(QueueTest, AMinuteOfFloodIsReadWithoutLoss) {
    sim->SetFlood(0);
    std::int64_t read = 0;
    for (int second = 0; second < 60; ++second) {
        sim->AdvanceClock(1.0);
        // About 21289 records arrive each second and a read takes 20000, so a backlog of some 1289
        // a second builds up and the queue must hold it, about 77000 at the end.
        read += static_cast<std::int64_t>(Read().size());
    }
    EXPECT_EQ(sim->Dropped(), 0);
    EXPECT_EQ(read + sim->Queued(), sim->Received());
    // Divides the whole minute by 47000 ns a frame: 1276595, where 60 times the rounded 21276
    // would be 35 short. The rest is 60 * 13 body frames.
    EXPECT_EQ(sim->Received(), 60'000'000'000 / 47'000 + 600 + 120 + 60);
}

TEST_F(QueueTest, AnHourOfUnreadFloodIsCountedNotKept) {
    sim->SetQueueCapacity(1000);
    sim->SetFlood(0);
    sim->AdvanceClock(3600);
    EXPECT_EQ(sim->Queued(), 1000);
    const std::int64_t flood = 3600'000'000'000 / 47'000, body = 36000 + 7200 + 3600;
    // 76595744 flood frames and 46800 body frames. Nothing is read, so all but 1000 of them are
    // dropped.
    EXPECT_EQ(sim->Received() + sim->Dropped(), flood + body);
    EXPECT_EQ(LostToAFullQueue(Errors()), sim->Dropped()) << "the count is exact, split over as many numbers as it needs";
}

TEST_F(QueueTest, EndingTheFloodBringsTheEngineBackAt500k) {
    sim->SetFlood(8);
    sim->AdvanceClock(0.5);
    // Half a second holds about 4500 records, fewer than one read takes, so no flood frame is left
    // to be counted below.
    Read();
    // A negative length ends the flood; 0 would go on with empty frames.
    sim->SetFlood(-1);
    EXPECT_EQ(sim->BitRate(NETID_HSCAN), 500000);
    sim->AdvanceClock(1.0);
    const auto records = Read();
    EXPECT_EQ(On(records, NETID_HSCAN, 0x0C9).size(), 100u);
    EXPECT_EQ(On(records, NETID_HSCAN).size(), 160u);
}
