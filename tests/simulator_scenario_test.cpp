// What a new user sees with the simulated device, through the real window
// and its handlers, with the device clock under the test's control: engine
// traffic under AutoRead, an OBD-II request answered, and HS CAN falling
// silent at the wrong bit rate and coming back at the right one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/form_fixture.h"

namespace {

// The tests press the form's buttons and read its lists, while the simulator control moves the
// clock and sets the bus. No frame arrives by itself: device time advances only through the
// helpers here or a direct AdvanceClock, which makes exact frame counts and time stamps possible.
class SimulatedVehicleScenario : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the lines below would run on a fixture that is not ready.
        if (HasFatalFailure()) return;
        sim->SetTraffic(true);
        OpenDevice();
        // Drops the message boxes recorded while opening, so that later checks on their texts see
        // only what the test itself caused.
        boxes.boxes.clear();
    }
    // One tick of the AutoRead timer after `seconds` of device time.
    void TickAfter(double seconds) {
        sim->AdvanceClock(seconds);
        // The handler is called directly and would run even with the timer off, so the test first
        // makes sure that the form has enabled it.
        ASSERT_TRUE(form->tmrReadZarvo->Enabled());
        DispatchEvent(form->tmrReadZarvo->OnTimer, form->tmrReadZarvo);
    }
    // The list shows the latest read only, so the lines returned are the records that arrived
    // since the previous read.
    std::vector<std::string> GetMessagesAfter(double seconds) {
        sim->AdvanceClock(seconds);
        form->cmdGetMessages->Click();
        return Lines(form->lstMessages);
    }
    // Sends an OBD-II request to the broadcast identifier 7DF. The first data byte counts the
    // bytes that follow (two), 01 is the service and pid the value asked for. The remaining five
    // bytes are left alone and go out as 00.
    void TransmitObdRequest(const char* pid) {
        form->lstTxNetwork->SetItemIndex(1);  // HSCAN
        form->txtArbID->SetText("7DF");
        form->lstDataBytesCount->SetItemIndex(8);
        form->txtTxB1->SetText("02");
        form->txtTxB2->SetText("01");
        form->txtTxB3->SetText(pid);
        form->cmdTransmit->Click();
    }
    // The quick-set button only fills in the registers; the second click sends them. The expected
    // text has to match the form's own spelling, and clearing the boxes lets a test call this
    // helper more than once.
    void SendHsCanRegisters(TButton* quickSet) {
        quickSet->Click();
        form->cmdSendHSCanInformation->Click();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Configuration Successfull"});
        boxes.boxes.clear();
    }

    // Matches anywhere in the line, so a search for " HS CAN Arb ID" also finds the "Transmit"
    // echoes.
    static std::vector<std::string> Containing(const std::vector<std::string>& lines, const std::string& part) {
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }
    // The number and the time stamp at the start of a receive-list line.
    static std::pair<long, double> NumberAndStamp(const std::string& line) {
        // "1 0.0010 HS CAN ..." gives {1, 0.001}; a line that does not start with a number gives
        // zeros.
        std::istringstream in(line);
        long number = 0;
        double stamp = 0;
        in >> number >> stamp;
        return {number, stamp};
    }
};

}  // namespace

TEST_F(SimulatedVehicleScenario, AutoReadShowsEngineFramesWithRisingTimeStamps) {
    form->chkAutoRead->SetChecked(true);
    TickAfter(1.0);
    const auto first = Lines(form->lstMessages);
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 173");
    EXPECT_EQ(Containing(first, " HS CAN Arb ID : 0xC9 DLC: 8  ").size(), 100u);
    EXPECT_EQ(Containing(first, " HS CAN Arb ID : 0x4C1 DLC: 8  ").size(), 10u);
    EXPECT_EQ(Containing(first, " MS CAN Arb ID : 0x3B1 DLC: 4  ").size(), 10u);
    // Newest on top: reading from the bottom, numbers and stamps rise.
    for (std::size_t i = 0; i + 1 < first.size(); ++i) {
        const auto [upperNumber, upperStamp] = NumberAndStamp(first[i]);
        const auto [lowerNumber, lowerStamp] = NumberAndStamp(first[i + 1]);
        EXPECT_EQ(upperNumber, lowerNumber + 1);
        EXPECT_GT(upperStamp, lowerStamp) << first[i] << "\n" << first[i + 1];
    }
    // The last line is the oldest record. Comparing rfind at position 0 with 0 tests that the line
    // starts with this text.
    EXPECT_EQ(first.back().rfind("1 0.0010 HS CAN Arb ID : 0xC9 DLC: 8  0C 81", 0), 0u) << first.back();

    TickAfter(1.0);
    const auto second = Lines(form->lstMessages);
    ASSERT_EQ(second.size(), 173u);
    // Numbering runs on across reads: the first tick showed 1 to 173, so the oldest line of the
    // second is 174.
    EXPECT_EQ(NumberAndStamp(second.back()).first, 174);
    EXPECT_GT(NumberAndStamp(second.back()).second, 1.0);
    EXPECT_LE(NumberAndStamp(second.front()).second, 2.0);
}

TEST_F(SimulatedVehicleScenario, AnObdRequestIsEchoedAndAnswered) {
    sim->AdvanceClock(3.0);
    // Reads away the 3 * 173 = 519 records of the first three seconds, so that the next list holds
    // little besides the echo and the answer.
    form->cmdGetMessages->Click();
    TransmitObdRequest("0C");
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 519") << "the send changes no label";
    const auto lines = GetMessagesAfter(0.005);

    const auto echo = Containing(lines, " Transmit HS CAN Arb ID : 0x7DF DLC: 8  02 01 0C 00 00 00 00 00");
    ASSERT_EQ(echo.size(), 1u);
    // The clock stands still between the send and the next read, so the echo bears exactly the
    // time of the send.
    EXPECT_EQ(NumberAndStamp(echo[0]).second, 3.0);
    // The reply repeats the service plus 0x40, so 01 becomes 41. Its count of 04 covers 41, 0C and
    // two value bytes.
    const auto answer = Containing(lines, " HS CAN Arb ID : 0x7E8 DLC: 8  04 41 0C ");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].find("Transmit"), std::string::npos);
    EXPECT_GT(NumberAndStamp(answer[0]).first, NumberAndStamp(echo[0]).first) << "the answer comes after the echo";
}

TEST_F(SimulatedVehicleScenario, TheJ1850NodeAnswersThroughTheHeaderForm) {
    form->lstTxNetwork->SetItemIndex(7);  // JVPW
    // The entry is chosen by position, so its text is checked before anything is sent on the wrong
    // network.
    ASSERT_EQ(form->lstTxNetwork->Text(), "JVPW");
    form->lstHeaderByteCount->SetItemIndex(2);
    form->txtTxH1->SetText("68");
    form->txtTxH2->SetText("6A");
    form->txtTxH3->SetText("F1");
    form->lstDataBytesCount->SetItemIndex(2);
    form->txtTxB1->SetText("01");
    form->txtTxB2->SetText("0D");
    form->cmdTransmit->Click();
    const auto lines = GetMessagesAfter(0.05);
    EXPECT_EQ(Containing(lines, " Transmit J1850 VPW  68 6A F1  01 0D").size(), 1u);
    EXPECT_EQ(Containing(lines, " J1850 VPW  48 6B 10  41 0D ").size(), 1u);
}

TEST_F(SimulatedVehicleScenario, AtTheWrongBitRateHsCanFallsSilentAndTheRightOneBringsItBack) {
    GetMessagesAfter(0.5);

    SendHsCanRegisters(form->cmdSet250K);
    auto lines = GetMessagesAfter(1.0);
    EXPECT_TRUE(Containing(lines, " HS CAN ").empty());
    EXPECT_EQ(Containing(lines, " MS CAN ").size(), 13u) << "the other bus goes on";
    TransmitObdRequest("0D");
    lines = GetMessagesAfter(0.01);
    EXPECT_TRUE(Containing(lines, " HS CAN ").empty()) << "no echo, no answer";

    form->cmdReadErrors->Click();
    EXPECT_EQ(Lines(form->lstErrors), (std::vector<std::string>{"Description = HS CAN: receive error\r\n",
                                                                 "Description = HS CAN: transmit error\r\n"}));

    SendHsCanRegisters(form->cmdSet500K);
    lines = GetMessagesAfter(1.0);
    EXPECT_EQ(Containing(lines, " HS CAN Arb ID : 0xC9 ").size(), 100u);
    TransmitObdRequest("0D");
    lines = GetMessagesAfter(0.01);
    EXPECT_EQ(Containing(lines, " Transmit HS CAN Arb ID : 0x7DF ").size(), 1u);
    EXPECT_EQ(Containing(lines, " HS CAN Arb ID : 0x7E8 DLC: 8  03 41 0D ").size(), 1u);
    form->cmdReadErrors->Click();
    EXPECT_TRUE(Lines(form->lstErrors).empty());
}

TEST_F(SimulatedVehicleScenario, TheThirdGenerationTimingSetsHsCanToo) {
    form->cmd3GGetSettings->Click();
    EXPECT_EQ(form->txt3GBRP->Text(), "2");
    EXPECT_EQ(form->txt3GPSeg1->Text(), "8");
    EXPECT_EQ(form->txt3GPSeg2->Text(), "4");
    EXPECT_EQ(form->txt3GPropDelay->Text(), "7");

    // Doubling this value from 2 to 4 with the other timing fields unchanged halves the bit rate
    // from 500 to 250 kbit/s, which no longer matches the engine's.
    form->txt3GBRP->SetText("4");  // 250 kbit/s
    form->cmd3GSetSettings->Click();
    EXPECT_EQ(sim->BitRate(NETID_HSCAN), 250000);
    EXPECT_TRUE(Containing(GetMessagesAfter(1.0), " HS CAN ").empty());

    form->txt3GBRP->SetText("2");
    form->cmd3GSetSettings->Click();
    EXPECT_EQ(Containing(GetMessagesAfter(1.0), " HS CAN Arb ID : 0xC9 ").size(), 100u);
}

TEST_F(SimulatedVehicleScenario, AFloodedBusFillsTheBufferAndLeavesTheRestForTheNextTick) {
    sim->SetFlood(0);
    form->chkAutoRead->SetChecked(true);
    TickAfter(1.0);
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 20000");
    EXPECT_EQ(form->lstMessages->Items().Count(), 20000);
    // The second tick finds these 1289 records plus another second of flood, over 22,000 in all,
    // so it fills the buffer again and the backlog grows without loss.
    EXPECT_EQ(sim->Queued(), 21276 + 13 - 20000);
    TickAfter(1.0);
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 20000");
    EXPECT_EQ(sim->Dropped(), 0);
}
