// The real window with the J1708 library of its program folder
// (bin/j1708/qelzar40.dll), loaded by the window's own loader, against the
// stand-in bus on a pseudo-terminal named by ZARVO_J1708: a request typed
// into the transmit group goes out on the bus, its answer and the engine's
// broadcasts appear in the receive list, noise and collisions are reported,
// and the window goes on.
#include <QtTest/QTest>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/form_fixture.h"
#include "tests/j1708/stand_in_bus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class J1708WindowTest : public WindowDriver {
protected:
    void SetUp() override {
        bus = std::make_unique<StandInBus>();
        setenv("ZARVO_J1708", bus->Port().c_str(), 1);
        unsetenv("ZARVO_J1708_ECHO");
        WindowDriver::SetUp();
        Application->CreateForm(form);
        ASSERT_NE(libraryModule, nullptr) << "no device library beside the test program";
        ASSERT_STREQ(LibraryName(libraryModule), "qelzar40 (J1708)")
            << "the library beside the test program is not the J1708 library";
        boxes.boxes.clear();
    }
    void Open() {
        form->cmdOpen->Click();
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Port Opened OK!"});
        boxes.boxes.clear();
    }
    void TearDown() override {
        WindowDriver::TearDown();
        unsetenv("ZARVO_J1708");
    }

    // Fills the transmit group for J1708 (Count 1, H1 the MID) and clicks Transmit.
    void Transmit(const std::string& mid, std::vector<std::string> data) {
        for (int i = 0; i < form->lstTxNetwork->Items().Count(); ++i)
            if (form->lstTxNetwork->Items().Strings(i) == "J1708") form->lstTxNetwork->SetItemIndex(i);
        form->lstHeaderByteCount->SetItemIndex(0);
        form->txtTxH1->SetText(mid);
        form->lstDataBytesCount->SetItemIndex(static_cast<int>(data.size()));
        TEdit* dataBoxes[] = {form->txtTxB1, form->txtTxB2, form->txtTxB3, form->txtTxB4,
                              form->txtTxB5, form->txtTxB6, form->txtTxB7, form->txtTxB8};
        for (std::size_t i = 0; i < data.size(); ++i) dataBoxes[i]->SetText(data[i]);
        form->cmdTransmit->Click();
    }
    // The receive list, oldest first, each line without its number and time stamp.
    std::vector<std::string> Listed() {
        static const std::regex numbered(R"(^\d+ \d+\.\d{4} (.*)$)");
        const std::vector<std::string> lines = Lines(form->lstMessages);
        std::vector<std::string> out;
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            std::smatch m;
            out.push_back(std::regex_match(*it, m, numbered) ? m[1].str() : "unnumbered: " + *it);
        }
        return out;
    }
    // Clicks Get Messages until n lines were listed (a few seconds at
    // most): each read lists only what it read, so the lines of every
    // click, oldest first.
    std::vector<std::string> GetMessagesUntil(std::size_t n) {
        std::vector<std::string> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (all.size() < n && std::chrono::steady_clock::now() < deadline) {
            form->cmdGetMessages->Click();
            const std::vector<std::string> listed = Listed();
            all.insert(all.end(), listed.begin(), listed.end());
            if (listed.empty()) QTest::qWait(50);
        }
        return all;
    }
    std::vector<std::string> ReadErrors() {
        form->cmdReadErrors->Click();
        return Lines(form->lstErrors);
    }

    std::unique_ptr<StandInBus> bus;
};

TEST_F(J1708WindowTest, OpensAsAnOskoOnTheClassicPage) {
    Open();
    EXPECT_EQ(form->lblzarInfo->Caption().rfind("Zarvo Osko SN ", 0), 0u) << form->lblzarInfo->Caption();
    EXPECT_EQ(form->tccHardwareSelect->ActivePageIndex(), 0);
}

// "172 0 110" from the window: out as AC 00 6E E6, listed once as sent
// whether the adapter echoes or not, the engine's answer listed as a J1708
// line with header 128 (80).
class J1708RequestFromTheWindow : public J1708WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(J1708RequestFromTheWindow, GoesOutAndItsAnswerIsListed) {
    bus->SetEcho(GetParam());
    Open();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Transmit("AC", {"00", "6E"});
        EXPECT_NE(form->lblStatus->Caption(), "Problem Transmitting Message");
        ASSERT_TRUE(bus->WaitForSent(static_cast<std::size_t>(round), 2000));
        EXPECT_EQ(bus->Sent().back(), (Bytes{0xAC, 0x00, 0x6E, 0xE6}));
        EXPECT_EQ(GetMessagesUntil(2), (std::vector<std::string>{"Transmit J1708  AC  00 6E", "J1708  80  6E B4"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Echo, J1708RequestFromTheWindow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "AdapterEchoes" : "NoEcho");
                         });

TEST_F(J1708WindowTest, AutoReadListsTheEngineBroadcasts) {
    Open();
    bus->SetBroadcastInterval(50);
    form->chkAutoRead->Click();
    ASSERT_TRUE(form->tmrReadZarvo->Enabled());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    // Each tick lists what it read: the two parameters of a broadcast, at least.
    while (Listed().size() < 2 && std::chrono::steady_clock::now() < deadline) QTest::qWait(20);
    form->chkAutoRead->Click();
    const std::vector<std::string> listed = Listed();
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0], "J1708  80  BE 70 17") << "engine speed, 1500 rpm";
    EXPECT_EQ(listed[1], "J1708  80  54 6E") << "road speed, 55 mph";
}

// Garbage between messages: no line of its own, a counted loss in Read Errors.
TEST_F(J1708WindowTest, GarbageIsNoLineButACountedLoss) {
    Open();
    Bytes burst = StandInBus::WithChecksum({128, 84, 110});
    burst.insert(burst.end(), {0x55, 0x55, 0x55});
    bus->SendRaw(burst);
    bus->PutMessage({128, 84, 110});
    EXPECT_EQ(GetMessagesUntil(2), (std::vector<std::string>{"J1708  80  54 6E", "J1708  80  54 6E"}));
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"Description = J1708: 1 damaged frames discarded\r\n"});
}

// Once the adapter's echo is known, a transmission whose every attempt
// collides shows "Problem Transmitting Message", the reason in Read Errors;
// the next transmission goes out again.
TEST_F(J1708WindowTest, ACollisionIsRetriedThenReported) {
    Open();
    Transmit("AC", {"01", "02"});
    ASSERT_NE(form->lblStatus->Caption(), "Problem Transmitting Message");
    bus->CollideNext(100);
    Transmit("AC", {"01", "02"});
    EXPECT_EQ(form->lblStatus->Caption(), "Problem Transmitting Message");
    EXPECT_EQ(bus->Sent().size(), 1u + 4u) << "tried four times";
    const std::vector<std::string> errors = ReadErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Description = J1708: collision, message not sent\r\n");
    bus->CollideNext(0);
    form->lblStatus->SetCaption("");
    Transmit("AC", {"01", "02"});
    EXPECT_EQ(form->lblStatus->Caption(), "") << "the window's status is left alone after a transmit that went";
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
