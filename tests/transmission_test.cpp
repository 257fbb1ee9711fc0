// Sending one message from the transmit group.
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/form_fixture.h"

namespace {

// Drives the transmit group of the form and compares what reaches the simulated library with a
// record built by hand. A test sets the controls, calls Transmit to click the button and fetch the
// logged call, and passes that call to ExpectSent with the network number and expected bytes. The
// helpers set controls to an absolute state, because one form serves all rounds of a loop and
// values would otherwise carry over. The device has to be opened first in each test. Later tests
// cover a refused send, lists without a selection, and the echo read back through the message
// list.
class TransmitTest : public FormTest {
protected:
    // Clicks Transmit and returns the one transmit call it made.
    SimCall Transmit() {
        // Calls logged by earlier clicks would otherwise be counted too and break the expectation
        // of exactly one.
        sim->ClearLog();
        form->cmdTransmit->Click();
        const auto calls = sim->Calls("qelzarTxMessages");
        EXPECT_EQ(calls.size(), 1u);
        // A missing call has already been reported as a failure above; the default value only
        // keeps front() from being used on an empty vector.
        return calls.empty() ? SimCall{} : calls.front();
    }

    // Expects the call's arguments (handle, record, network, count 1) and
    // the record handed in.
    void ExpectSent(const SimCall& call, std::uint32_t network, const RecordBytes& record) {
        // Guards the indexing below. A fatal failure here leaves only this helper, so the calling
        // test carries on with its next step.
        ASSERT_EQ(call.args.size(), 4u);
        EXPECT_EQ(call.args[0], FormState::deviceHandle(*form));
        // The record's address differs from run to run, so it is only required to be non-zero; the
        // contents are compared through data below.
        EXPECT_NE(call.args[1], 0);
        EXPECT_EQ(call.args[2], static_cast<std::int64_t>(network));
        EXPECT_EQ(call.args[3], 1);
        EXPECT_EQ(call.data, record.Get());
    }

    // A click toggles the box, so it is clicked only when its state differs from the wanted one;
    // asking for the same state twice changes nothing.
    void SetChecked(TCheckBox* box, bool checked) {
        if (box->Checked() != checked) box->Click();
        ASSERT_EQ(box->Checked(), checked);
    }

    void SetDataFields(const std::vector<std::string>& texts) {
        TEdit* const fields[8] = {form->txtTxB1, form->txtTxB2, form->txtTxB3, form->txtTxB4,
                                  form->txtTxB5, form->txtTxB6, form->txtTxB7, form->txtTxB8};
        // Fields without a text are emptied, so {"11", "22"} fills the first two and clears the
        // other six, whatever an earlier round left there.
        for (std::size_t i = 0; i < 8; ++i) fields[i]->SetText(i < texts.size() ? texts[i] : "");
    }
};

TEST_F(TransmitTest, StartUpSelectionsSendAnEightByteFrameOnHsCan) {
    OpenDevice();
    // Drops any box shown while opening, so the check below concerns the transmit click alone.
    boxes.boxes.clear();

    // The identifier text is read as hexadecimal, so "12" goes out as 0x12, which is 18.
    ExpectSent(Transmit(), 1, RecordBytes().Set(DataLengthAt, {8}).SetU32(IdentifierAt, 0x12));

    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(form->lblStatus->Caption(), "lblStatus");
    EXPECT_TRUE(Lines(form->lstMessages).empty());
}

TEST_F(TransmitTest, CanFlagsAndIdentifierGoOutAsSet) {
    OpenDevice();
    struct Case {
        bool xtd, rtm;
        const char* arbId;
        std::uint8_t flags;
        std::uint32_t id;
    };
    // Xtd contributes 0x04 and Rtm 0x08, so both together give 0x0C. An empty identifier text is
    // sent as 0.
    const Case cases[] = {
        {false, false, "12", 0x00, 0x12},
        {true, false, "12", 0x04, 0x12},
        {false, true, "12", 0x08, 0x12},
        {true, true, "12", 0x0C, 0x12},
        // No masking to 11 or 29 bits and no check against Xtd.
        {true, false, "18DAF110", 0x04, 0x18DAF110},
        {false, false, "18DAF110", 0x00, 0x18DAF110},
        {false, false, "FFFFFFFF", 0x00, 0xFFFFFFFF},
        {true, true, "", 0x0C, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Xtd " << c.xtd << ", Rtm " << c.rtm << ", Arb ID " << c.arbId);
        SetChecked(form->chkXtdID, c.xtd);
        SetChecked(form->chkRtm, c.rtm);
        form->txtArbID->SetText(c.arbId);
        ExpectSent(Transmit(), 1,
                   RecordBytes().Set(StatusFlagsAt, {c.flags}).Set(DataLengthAt, {8}).SetU32(IdentifierAt, c.id));
    }
}

// Every entry of the network list, with every field filled, so that each
// field that the form of the network does not use would show if read.
TEST_F(TransmitTest, EachNetworkEntrySendsOnItsIdentifierInItsForm) {
    OpenDevice();
    SetChecked(form->chkXtdID, true);
    SetChecked(form->chkRtm, true);
    form->txtArbID->SetText("18DAF110");
    form->lstDataBytesCount->SetItemIndex(3);
    // Each field is read as hexadecimal in either case and cut to its low byte: "1FF" gives 0xFF
    // and "ABC" gives 0xBC.
    SetDataFields({"1", "22", "1FF", "b8", "0", "7", "ABC", "fe"});
    form->lstHeaderByteCount->SetItemIndex(1);
    form->txtTxH1->SetText("68");
    form->txtTxH2->SetText("6A");
    form->txtTxH3->SetText("F1");

    const auto withData = [] {
        // The length says 3, yet all eight data bytes are expected in the record.
        return RecordBytes().Set(DataLengthAt, {3}).Set(DataAt, {0x01, 0x22, 0xFF, 0xB8, 0x00, 0x07, 0xBC, 0xFE});
    };
    const RecordBytes canForm = withData().Set(StatusFlagsAt, {0x0C}).SetU32(IdentifierAt, 0x18DAF110);
    // Flags are left out although both check boxes are set, and the header bytes take the place of
    // the identifier, with its fourth byte zero. Entry 1 of the header count list stands for 2
    // bytes.
    const RecordBytes headerForm = withData().Set(HeaderLengthAt, {2}).Set(IdentifierAt, {0x68, 0x6A, 0xF1, 0x00});

    struct Case {
        const char* text;
        std::uint32_t network;
        bool canForm;
    };
    // The order follows the list, but the network number is not the position: JVPW is entry 7 and
    // sends on 8, TESK_HSCAN2 is entry 9 and sends on 42.
    const Case cases[] = {
        {"DEVICE", 0, true},       {"HSCAN", 1, true},        {"MSCAN", 2, true},
        {"SWCAN", 3, true},        {"LSFTCAN", 4, true},      {"FORDSCP", 5, false},
        {"J1708", 6, false},       {"JVPW", 8, false},        {"ISO", 9, false},
        {"TESK_HSCAN2", 42, true}, {"TESK_MSCAN1", 43, true}, {"TESK_HSCAN3", 44, true},
        {"TESK_LIN2", 48, true},   {"TESK_LIN3", 49, true},   {"TESK_LIN4", 50, true},
    };
    // The loop uses the table index as the list index, so an entry added to the list must get a
    // row here as well.
    ASSERT_EQ(form->lstTxNetwork->Items().Count(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].text);
        form->lstTxNetwork->SetItemIndex(i);
        ASSERT_EQ(form->lstTxNetwork->Text(), cases[i].text);
        ExpectSent(Transmit(), cases[i].network, cases[i].canForm ? canForm : headerForm);
    }
}

TEST_F(TransmitTest, HeaderFormTakesTheCountAndAllThreeHeaderFields) {
    OpenDevice();
    form->lstTxNetwork->SetItemIndex(6);  // J1708
    SetChecked(form->chkXtdID, true);
    SetChecked(form->chkRtm, true);
    form->txtArbID->SetText("7FFFFFFF");
    form->lstDataBytesCount->SetItemIndex(0);
    form->txtTxH1->SetText("1FF");
    form->txtTxH2->SetText("");
    form->txtTxH3->SetText("a5");
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(::testing::Message() << "Count entry " << index);
        form->lstHeaderByteCount->SetItemIndex(index);
        // Header count entries start at one, so index 0 sends 1 and index 2 sends 3, while all
        // three header bytes go out each time.
        ExpectSent(Transmit(), 6,
                   RecordBytes()
                       .Set(HeaderLengthAt, {static_cast<std::uint8_t>(index + 1)})
                       .Set(IdentifierAt, {0xFF, 0x00, 0xA5, 0x00}));
    }
}

TEST_F(TransmitTest, AllEightDataFieldsAreSentWhateverTheCount) {
    OpenDevice();
    // Also covers a "0x" prefix and a leading space: "0x10" gives 0x10 and " 3" gives 0x03. "100"
    // loses its upper digit and becomes 0x00.
    SetDataFields({"1FF", "", "7", "b8", "FFFFFFFF", "0x10", " 3", "100"});
    const RecordBytes data = RecordBytes().Set(DataAt, {0xFF, 0x00, 0x07, 0xB8, 0xFF, 0x10, 0x03, 0x00});
    for (int count : {0, 1, 8}) {
        SCOPED_TRACE(::testing::Message() << "count " << count);
        form->lstDataBytesCount->SetItemIndex(count);
        RecordBytes expected = data;
        expected.Set(DataLengthAt, {static_cast<std::uint8_t>(count)}).SetU32(IdentifierAt, 0x12);
        ExpectSent(Transmit(), 1, expected);
    }
}

TEST_F(TransmitTest, FailedSendShowsProblemInStatusAndALaterSuccessLeavesIt) {
    OpenDevice();
    boxes.boxes.clear();

    // The forced result is used up by one call, which is why the second Transmit below succeeds
    // without any reset.
    sim->Force("qelzarTxMessages", 0);
    Transmit();
    EXPECT_EQ(form->lblStatus->Caption(), "Problem Transmitting Message");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(Lines(form->lstMessages).empty());
    EXPECT_EQ(sim->Queued(), 0);  // nothing went out, so nothing echoes back

    // The next send succeeds (the device hears its echo) and leaves the
    // status as it was.
    Transmit();
    // The caption looks the same after success and failure, so the echoed line read below is what
    // proves that the second message went out.
    EXPECT_EQ(form->lblStatus->Caption(), "Problem Transmitting Message");
    EXPECT_TRUE(boxes.boxes.empty());
    form->cmdGetMessages->Click();
    const auto lines = Lines(form->lstMessages);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" Transmit HS CAN Arb ID : 0x"), std::string::npos) << lines[0];
}

// The count lists are fixed drop-down lists; should one have no selection,
// Transmit sends nothing rather than a count taken from the index.
TEST_F(TransmitTest, ACountListWithoutSelectionSendsNothing) {
    OpenDevice();
    struct Case {
        int networkEntry;
        TComboBox* TfrmZarvoTGD::*list;
        int index;
    };
    const Case cases[] = {
        {1, &TfrmZarvoTGD::lstDataBytesCount, -1},  // HSCAN, CAN form
        {6, &TfrmZarvoTGD::lstDataBytesCount, -1},  // J1708, header form
        {6, &TfrmZarvoTGD::lstHeaderByteCount, -1},
    };
    for (const Case& c : cases) {
        form->lstTxNetwork->SetItemIndex(c.networkEntry);
        // Both lists get a valid entry first, so that the list under test is the only one without
        // a selection.
        form->lstDataBytesCount->SetItemIndex(8);
        form->lstHeaderByteCount->SetItemIndex(0);
        (form->*c.list)->SetItemIndex(c.index);
        ASSERT_EQ((form->*c.list)->ItemIndex(), c.index);
        ForgetCallsAndBoxes();
        // Clicked directly because the Transmit helper would report a failure when no call is
        // made.
        form->cmdTransmit->Click();
        EXPECT_TRUE(sim->Calls("qelzarTxMessages").empty()) << (form->*c.list)->Name() << " on " << c.networkEntry;
        EXPECT_TRUE(boxes.boxes.empty());
    }
    // A header count is not read for the CAN form.
    form->lstTxNetwork->SetItemIndex(1);
    form->lstDataBytesCount->SetItemIndex(8);
    form->lstHeaderByteCount->SetItemIndex(-1);
    EXPECT_EQ(Transmit().data.at(DataLengthAt), 8);
}

// What the device sends it also hears: the next read shows the message as
// transmitted, on the network it was sent on.
TEST_F(TransmitTest, SentMessageComesBackAsTransmittedOnItsNetwork) {
    struct Case {
        int entry;
        const char* arbId;
        bool xtd;
        std::vector<std::string> data;
        int headerCountEntry;
        const char* lineAfterTimeStamp;
    };
    const Case cases[] = {
        {2, "18DAF110", true, {"11", "22"}, 0, " Transmit MS CAN Arb ID : 0x18DAF110 Xtd DLC: 2  11 22"},
        {6, "12", false, {"01"}, 2, " Transmit J1708  68 6A F1  01"},
    };
    OpenDevice();
    form->txtTxH1->SetText("68");
    form->txtTxH2->SetText("6A");
    form->txtTxH3->SetText("F1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lineAfterTimeStamp);
        form->lstTxNetwork->SetItemIndex(c.entry);
        form->txtArbID->SetText(c.arbId);
        SetChecked(form->chkXtdID, c.xtd);
        SetDataFields(c.data);
        // Entry n of this list means n bytes, so the number of texts serves as the index: two
        // texts select entry 2 and show as "DLC: 2".
        form->lstDataBytesCount->SetItemIndex(static_cast<int>(c.data.size()));
        form->lstHeaderByteCount->SetItemIndex(c.headerCountEntry);
        Transmit();
        form->cmdGetMessages->Click();

        const auto lines = Lines(form->lstMessages);
        // Holds in the second round too, so the line of the first message must be gone from the
        // list by then.
        ASSERT_EQ(lines.size(), 1u);
        // The number and the device's time stamp, then the fixed rest.
        const std::string rest = c.lineAfterTimeStamp;
        // Keeps the unsigned subtraction below from wrapping around when the line is shorter than
        // the expected ending.
        ASSERT_GT(lines[0].size(), rest.size()) << lines[0];
        const std::size_t split = lines[0].size() - rest.size();
        EXPECT_EQ(lines[0].substr(split), rest);
        // The number and time stamp vary, so only their shape is checked, and over the whole
        // prefix. Either decimal separator passes, as in "1 12.3456" or "1 12,3456".
        EXPECT_TRUE(std::regex_match(lines[0].substr(0, split), std::regex(R"([0-9]+ -?[0-9]+[.,][0-9]{4})")))
            << lines[0];
    }
}

}  // namespace
