// The real window with the ELM327 library of its program folder
// (bin/elm327/qelzar40.dll), loaded by the window's own loader, against the
// stand-in adapter on a pseudo-terminal named by ZARVO_ELM: what a click
// sends to the adapter, what the lists show, and the window going on after
// a misbehaving or vanished adapter.
#include <QtTest/QTest>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/elm327/stand_in_adapter.h"
#include "tests/form_fixture.h"

namespace {

class ElmWindowTest : public ::testing::Test {
protected:
    // The recorder goes in before the form is created, so a box shown during creation is recorded
    // and cannot block the run. A failed assertion here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        adapter = std::make_unique<StandInAdapter>();
        setenv("ZARVO_ELM", adapter->Port().c_str(), 1);
        unsetenv("ZARVO_ELM_ISO");
        previousPresenter = Application->SetMessageBoxPresenter(&boxes);
        Application->CreateForm(form);
        ASSERT_NE(libraryModule, nullptr) << "no device library beside the test program";
        ASSERT_STREQ(LibraryName(libraryModule), "qelzar40 (ELM327)")
            << "the library beside the test program is not the ELM327 library";
        // Drops whatever creating the form showed, so a test starts with an empty record.
        boxes.boxes.clear();
    }
    // Also runs after a SetUp that stopped early, hence the check for a null form. The form goes
    // while the recorder and the adapter still exist; both are members and die with the fixture,
    // so the application must have its former presenter back by then.
    void TearDown() override {
        if (form) Application->DestroyForms();
        form = nullptr;
        Application->SetMessageBoxPresenter(previousPresenter);
        unsetenv("ZARVO_ELM");
    }

    // Returns the texts of this click's boxes alone. The recorder answers OK at once, so the
    // record is complete when Click returns.
    std::vector<std::string> ClickOpen() {
        boxes.boxes.clear();
        form->cmdOpen->Click();
        return boxes.Texts();
    }
    // A failed assertion leaves just this helper; the calling test carries on after it.
    void Open() { ASSERT_EQ(ClickOpen(), std::vector<std::string>{"Port Opened OK!"}); }

    static std::vector<std::string> Lines(TListBox* list) {
        std::vector<std::string> lines;
        for (int i = 0; i < list->Items().Count(); ++i) lines.push_back(list->Items().Strings(i));
        return lines;
    }
    // Takes the first entry that equals the text exactly. Without one the test is marked as failed
    // and the old selection stays.
    static void Choose(TComboBox* list, const std::string& text) {
        for (int i = 0; i < list->Items().Count(); ++i)
            if (list->Items().Strings(i) == text) {
                list->SetItemIndex(i);
                return;
            }
        ADD_FAILURE() << "no entry " << text;
    }
    // Fills the transmit group for a header-form message and clicks Transmit.
    void TransmitHeaderForm(const std::string& network, std::vector<std::string> header,
                            std::vector<std::string> data) {
        Choose(form->lstTxNetwork, network);
        // The entries start at one byte, so a header of three bytes selects index 2. The header
        // must hold one to three bytes, as there are three boxes to fill.
        form->lstHeaderByteCount->SetItemIndex(static_cast<int>(header.size()) - 1);
        TEdit* headerBoxes[] = {form->txtTxH1, form->txtTxH2, form->txtTxH3};
        for (std::size_t i = 0; i < header.size(); ++i) headerBoxes[i]->SetText(header[i]);
        fillData(data);
        form->cmdTransmit->Click();
    }
    // The network is fixed to HSCAN here, so a case that comes this way does not have its own
    // network field read.
    void TransmitCan(const std::string& id, std::vector<std::string> data) {
        Choose(form->lstTxNetwork, "HSCAN");
        form->txtArbID->SetText(id);
        fillData(data);
        form->cmdTransmit->Click();
    }
    // Unlike the header's count, this list starts at zero bytes: two data bytes select index 2,
    // and an empty vector selects index 0. At most eight bytes fit. Boxes beyond the count keep
    // their earlier text.
    void fillData(const std::vector<std::string>& data) {
        form->lstDataBytesCount->SetItemIndex(static_cast<int>(data.size()));
        TEdit* dataBoxes[] = {form->txtTxB1, form->txtTxB2, form->txtTxB3, form->txtTxB4,
                              form->txtTxB5, form->txtTxB6, form->txtTxB7, form->txtTxB8};
        for (std::size_t i = 0; i < data.size(); ++i) dataBoxes[i]->SetText(data[i]);
    }
    // The lines of the receive list after Get Messages, oldest first, each
    // without its number and time stamp.
    std::vector<std::string> GetMessages() {
        form->cmdGetMessages->Click();
        return withoutNumbers(Lines(form->lstMessages));
    }
    // The list shows the newest line first, so it is walked backwards to give the order of events.
    // A line such as "12 3.4567 J1850 VPW  48" becomes "J1850 VPW  48". One without a number and a
    // stamp of four decimals is kept with a prefix, so that it fails the comparison visibly
    // instead of vanishing.
    static std::vector<std::string> withoutNumbers(const std::vector<std::string>& lines) {
        static const std::regex numbered(R"(^\d+ \d+\.\d{4} (.*)$)");
        std::vector<std::string> out;
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            std::smatch m;
            out.push_back(std::regex_match(*it, m, numbered) ? m[1].str() : "unnumbered: " + *it);
        }
        return out;
    }
    // The tests count on each read listing just the errors since the previous one, so a read also
    // clears the way for the next check.
    std::vector<std::string> ReadErrors() {
        form->cmdReadErrors->Click();
        return Lines(form->lstErrors);
    }
    // The commands since the last call, without the monitor's ATMA.
    std::vector<std::string> SentCommands() {
        std::vector<std::string> commands;
        for (const std::string& c : adapter->Commands())
            if (c != "ATMA") commands.push_back(c);
        // Emptying the record after the copy is what limits the next call to newer commands.
        adapter->ClearCommands();
        return commands;
    }

    // Some tests replace it to play a newly plugged adapter. The new one is built before the old
    // one is destroyed, so its port path can differ and ZARVO_ELM must be set again.
    std::unique_ptr<StandInAdapter> adapter;
    BoxRecorder boxes;
    MessageBoxPresenter* previousPresenter = nullptr;
    // The application destroys the form, not the fixture; TearDown therefore only clears this
    // pointer.
    TfrmZarvoTGD* form = nullptr;
};

TEST_F(ElmWindowTest, OpensAsAnOskoOnTheClassicPage) {
    Open();
    // rfind with position 0 tests for a prefix; the serial number after it is left open.
    EXPECT_EQ(form->lblzarInfo->Caption().rfind("Zarvo Osko SN ", 0), 0u) << form->lblzarInfo->Caption();
    EXPECT_EQ(form->tccHardwareSelect->ActivePageIndex(), 0);
    // The list covers everything since the adapter was built, so it pins the order of the whole
    // find and open. The last command carries a divisor: hex 23 is 35, and 4000 kbaud / 35 is
    // about 114.3, near enough to 115200.
    EXPECT_EQ(SentCommands(),
              (std::vector<std::string>{"ATI", "ATI", "ATD", "ATE0", "ATL0", "ATS0", "ATH1", "ATAL", "ATCAF0", "ATD1",
                                        "ATBRD23"}));
    // The find asked for the identity, the open again, set the adapter to
    // its defaults and took the line to 115200 baud.
    EXPECT_EQ(adapter->Baud(), 115200u);
}

// One message with what must come of it at both ends. An empty header selects the CAN form and
// with it canId.
struct WindowCase {
    const char* name;
    std::string network;  // in the transmit list
    std::vector<std::string> header;  // none: CAN form, id in canId
    std::string canId;
    std::vector<std::string> data;
    std::vector<std::string> commands;
    std::string sentLine;
    std::string answerLine;
};

class TransmitFromTheWindow : public ElmWindowTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(TransmitFromTheWindow, SendsTheCommandsAndListsTheAnswerOnItsNetwork) {
    const WindowCase& c = GetParam();
    Open();
    // Without background traffic the receive list holds exactly the sent line and its answer.
    // Clearing the commands removes those of the open, so the comparison starts at the protocol
    // choice.
    adapter->SetBackgroundRate(0);
    adapter->ClearCommands();
    if (c.header.empty()) TransmitCan(c.canId, c.data);
    else TransmitHeaderForm(c.network, c.header, c.data);
    EXPECT_EQ(SentCommands(), c.commands);
    EXPECT_EQ(GetMessages(), (std::vector<std::string>{c.sentLine, c.answerLine}));
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 2");
}

// In the VPW case ATSP2 picks the protocol, ATSH686AF1 sets the three header bytes, and 010D is
// the data alone. On CAN the first data byte counts those that follow: 02 for 01 0D, and 03 for 41
// 0D 32 in the answer, whose remaining bytes are padding. The name field becomes part of the
// test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Networks, TransmitFromTheWindow,
    ::testing::Values(
        WindowCase{"J1850Vpw", "JVPW", {"68", "6A", "F1"}, "", {"01", "0D"}, {"ATSP2", "ATSH686AF1", "010D"},
                   "Transmit J1850 VPW  68 6A F1  01 0D", "J1850 VPW  48 6B 10  41 0D 32"},
        WindowCase{"FordScp", "FORDSCP", {"61", "6A", "F1"}, "", {"01", "0C"}, {"ATSP1", "ATSH616AF1", "010C"},
                   "Transmit Ford SCP  61 6A F1  01 0C", "Ford SCP  41 6B 10  41 0C 1A F8"},
        // Fast init first (no vehicle answers it here), then ISO 9141-2.
        WindowCase{"Iso", "ISO", {"68", "6A", "F1"}, "", {"01", "0D"},
                   {"ATSP5", "ATSH686AF1", "010D", "ATSP3", "ATSH686AF1", "010D"},
                   "Transmit ISO/KW2k  68 6A F1  01 0D", "ISO/KW2k  48 6B 10  41 0D 32"},
        WindowCase{"HsCan", "HSCAN", {}, "7DF", {"02", "01", "0D"}, {"ATSP6", "ATSH7DF", "02010D"},
                   "Transmit HS CAN Arb ID : 0x7DF DLC: 3  02 01 0D",
                   "HS CAN Arb ID : 0x7E8 DLC: 8  03 41 0D 32 00 00 00 00"}),
    [](const ::testing::TestParamInfo<WindowCase>& param) { return std::string(param.param.name); });

TEST_F(ElmWindowTest, AutoReadShowsTheMonitoredBus) {
    Open();
    // Puts the adapter on J1850 VPW, the network whose traffic is looked for below. The background
    // rate is left alone, since that traffic is the subject here.
    TransmitHeaderForm("JVPW", {"68", "6A", "F1"}, {"01", "0D"});
    form->chkAutoRead->Click();
    ASSERT_TRUE(form->tmrReadZarvo->Enabled());
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        // qWait keeps the event loop running, so the read timer can fire between looks; a plain
        // sleep would hold it up. The loop ends at the first match, and the deadline bounds it at
        // about eight seconds.
        QTest::qWait(100);
        for (const std::string& line : withoutNumbers(Lines(form->lstMessages)))
            seen = seen || line.rfind("J1850 VPW  88 29 10  0A ", 0) == 0;
    }
    EXPECT_TRUE(seen) << "no monitored message in the list";
    form->chkAutoRead->Click();
}

// sent tells whether the window treats the message as transmitted although the adapter's reply
// produces an error entry.
struct ErrorCase {
    const char* name;
    std::string reply;
    std::string description;
    bool sent;
};

class FailureTextsInReadErrors : public ElmWindowTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FailureTextsInReadErrors, EachTextIsListedWithItsDescription) {
    const ErrorCase& c = GetParam();
    Open();
    TransmitHeaderForm("JVPW", {"68", "6A", "F1"}, {"01", "0D"});
    // The ordinary message before this must leave no error, so the single entry expected later can
    // only come from the scripted reply.
    ASSERT_EQ(ReadErrors(), std::vector<std::string>{});
    // With the caption emptied, an empty caption after the click means that no failure was
    // reported.
    form->lblStatus->SetCaption("");
    adapter->ReplyNextMessageWith({c.reply});
    form->cmdTransmit->Click();
    EXPECT_EQ(form->lblStatus->Caption(), c.sent ? "" : "Problem Transmitting Message");
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"Description = " + c.description + "\r\n"});
}

// Texts about reception, such as NO DATA or BUFFER FULL, still count as sent. Those that say the
// message did not get through, such as BUS BUSY or a failed bus init, make Transmit fail. Either
// way exactly one error is listed.
INSTANTIATE_TEST_SUITE_P(
    Texts, FailureTextsInReadErrors,
    ::testing::Values(ErrorCase{"UnableToConnect", "UNABLE TO CONNECT", "J1850 VPW: UNABLE TO CONNECT", false},
                      ErrorCase{"BusBusy", "BUS BUSY", "J1850 VPW: BUS BUSY", false},
                      ErrorCase{"BusError", "BUS ERROR", "J1850 VPW: BUS ERROR", false},
                      ErrorCase{"CanError", "CAN ERROR", "J1850 VPW: CAN ERROR", false},
                      ErrorCase{"DataError", "DATA ERROR", "J1850 VPW: DATA ERROR", true},
                      ErrorCase{"DamagedLine", "48 6B 10 41 0D 32 00 <DATA ERROR",
                                "J1850 VPW: 1 damaged frames discarded", true},
                      ErrorCase{"RxError", "<RX ERROR", "J1850 VPW: <RX ERROR", true},
                      ErrorCase{"BufferFull", "BUFFER FULL", "J1850 VPW: 1 frames lost in the adapter", true},
                      ErrorCase{"Stopped", "STOPPED", "J1850 VPW: STOPPED", false},
                      ErrorCase{"NoData", "NO DATA", "J1850 VPW: NO DATA", true},
                      ErrorCase{"BusInitError", "BUS INIT: ...ERROR", "J1850 VPW: BUS INIT: ...ERROR", false},
                      ErrorCase{"Question", "?", "J1850 VPW: adapter answered ?", false},
                      ErrorCase{"Garbage", "\x7F#garbage#", "J1850 VPW: unreadable line from the adapter", true}),
    [](const ::testing::TestParamInfo<ErrorCase>& param) { return std::string(param.param.name); });

TEST_F(ElmWindowTest, QuickSetTakes500kAnd250kOnHsCanAndNothingElse) {
    Open();
    form->lstNetworkBaudRate->SetItemIndex(0);  // HSCAN
    for (const auto& [rate, box] : {std::pair{"500000", "Bit Rate Set"}, std::pair{"250000", "Bit Rate Set"},
                                    std::pair{"125000", "Problem Setting Bit Rate"}}) {
        boxes.boxes.clear();
        form->lstBaudRateToUse->SetText(rate);
        form->cmdSetBitRate->Click();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{box}) << rate;
    }
    form->lstNetworkBaudRate->SetItemIndex(1);  // MSCAN
    form->lstBaudRateToUse->SetText("500000");
    form->cmdSetBitRate->Click();
    // The two accepted rates add no entry; the refused 125000 and the MSCAN attempt add one each,
    // in click order.
    EXPECT_EQ(ReadErrors(), (std::vector<std::string>{"Description = HS CAN: bit rate refused\r\n",
                                                      "Description = MS CAN: not a bus of the adapter\r\n"}));
    // 250 kbit/s, 11-bit identifiers: protocol 8.
    const std::vector<std::string> commands = SentCommands();
    // Only the presence of the command is checked, as the record also holds those of the open and
    // of the other rates.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "ATSP8"), commands.end());
}

TEST_F(ElmWindowTest, TheClassicBlockFailsWithItsReason) {
    Open();
    boxes.boxes.clear();
    form->cmdGetConfig->Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Problem Getting Config Data"});
    // The box gives just the general failure; the reason reaches the user through the error list.
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"Description = HS CAN: no bit timing\r\n"});
}

TEST_F(ElmWindowTest, AnAdapterPulledOutMidReadFailsClearlyAndCloseOpenRecovers) {
    Open();
    TransmitHeaderForm("JVPW", {"68", "6A", "F1"}, {"01", "0D"});
    // The earlier message went through, so the line drops in the middle of a transmit on a working
    // connection. The next click sends the same bytes again, as the form's boxes are still filled.
    adapter->HangUpOn("010D");
    form->lblStatus->SetCaption("");
    form->cmdTransmit->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "Problem Transmitting Message");
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"Description = J1850 VPW: adapter unplugged\r\n"});
    // The window goes on: reads work, the port closes.
    GetMessages();
    // The number is left open, because background traffic may have added messages.
    EXPECT_EQ(form->lblStatus->Caption().rfind("Messages Read: ", 0), 0u);
    boxes.boxes.clear();
    form->cmdClose->Click();
    // Closing a port whose adapter has gone must not raise a box.
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");

    adapter = std::make_unique<StandInAdapter>();
    setenv("ZARVO_ELM", adapter->Port().c_str(), 1);
    Open();
    adapter->SetBackgroundRate(0);
    TransmitHeaderForm("JVPW", {"68", "6A", "F1"}, {"01", "0D"});
    EXPECT_EQ(GetMessages(), (std::vector<std::string>{"Transmit J1850 VPW  68 6A F1  01 0D",
                                                       "J1850 VPW  48 6B 10  41 0D 32"}));
}

TEST_F(ElmWindowTest, GarbageAndAMissingPromptFailWithoutAHang) {
    Open();
    TransmitHeaderForm("JVPW", {"68", "6A", "F1"}, {"01", "0D"});
    // The noise has to arrive while the adapter is monitoring, not as part of a reply to a
    // command.
    ASSERT_TRUE(adapter->WaitForMonitoring(2000));
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end: 3 bytes, 11 of noise text, then \r, \x80, \r and \n make 18.
    adapter->SendRaw(std::string("\x00\x13\xFE~~ noise ~~\r\x80\r\n", 18));
    QTest::qWait(300);
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"Description = J1850 VPW: unreadable line from the adapter\r\n"});

    adapter->NoPromptAfter("010C");
    form->lblStatus->SetCaption("");
    TransmitHeaderForm("JVPW", {"68", "6A", "F1"}, {"01", "0C"});
    EXPECT_EQ(form->lblStatus->Caption(), "Problem Transmitting Message");
    // The noise entry was taken by the read above, so the missing prompt must account for this one
    // alone.
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"Description = J1850 VPW: adapter did not answer\r\n"});
    // The next message goes out and is answered.
    form->lblStatus->SetCaption("");
    TransmitHeaderForm("JVPW", {"68", "6A", "F1"}, {"01", "0D"});
    EXPECT_EQ(form->lblStatus->Caption(), "");
    EXPECT_TRUE(ReadErrors().empty());
}

TEST_F(ElmWindowTest, AnAdapterThatStopsAnsweringDuringTheOpenFailsItAndTheWindowGoesOn) {
    // ATE0 comes after the identity queries, so the find still succeeds and the failure falls into
    // the open. That is why the box speaks of the port and not of missing devices.
    adapter->NoPromptAfter("ATE0");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ClickOpen(), std::vector<std::string>{"Problem Opening Port"});
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "qelzar40 (ELM327): cannot open the device: the adapter did not answer ATE0 with its prompt"),
              std::string::npos);
    EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
    // The adapter answers again: the next click opens.
    adapter = std::make_unique<StandInAdapter>();
    setenv("ZARVO_ELM", adapter->Port().c_str(), 1);
    Open();
}

TEST_F(ElmWindowTest, NoAdapterOnThePortIsNoDevice) {
    // A port that opens but stays silent is a search without a result, while a path that cannot be
    // used is a failed search. The two have different boxes, and the details name the cause.
    adapter->GoSilent();
    setenv("ZARVO_ELM", (adapter->Port() + ":38400").c_str(), 1);
    EXPECT_EQ(ClickOpen(), std::vector<std::string>{"No devices found"});
    // The library's reason in the box's details, as on stderr.
    EXPECT_EQ(boxes.boxes[0].details.rfind("qelzar40 (ELM327): no device: ", 0), 0u) << boxes.boxes[0].details;
    setenv("ZARVO_ELM", "not-a-path", 1);
    EXPECT_EQ(ClickOpen(), std::vector<std::string>{"Problem finding devices"});
    EXPECT_NE(boxes.boxes[0].details.find("not-a-path"), std::string::npos) << boxes.boxes[0].details;
    EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
}

}  // namespace
