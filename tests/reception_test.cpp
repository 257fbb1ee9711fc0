// Reading received messages, their lines in the receive list, the wait with
// time-out and the error queue.
#include <QApplication>
#include <QScrollBar>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/vcl/list_view.h"
#include "tests/form_fixture.h"

namespace {
// Stand-ins for the library's error operations, to hand the window what a
// faulty library might: a count beyond the buffer, a description without
// its terminating zero.
std::int32_t reportedErrorCount = 0;
// Writes 600 entries whatever count it then reports, so the caller's buffer must hold at least
// 600. The count comes from the variable above, which a test sets before each click.
std::int32_t getErrorsReporting(std::int32_t, std::int32_t* errors, std::int32_t* count) {
    for (int i = 0; i < 600; ++i) errors[i] = i;
    *count = reportedErrorCount;
    return 1;
}
// The lengths are read as the capacities of the two buffers, and both are filled to the last byte.
// A reader that looks for a terminating zero would run past the end.
std::int32_t describeWithoutTerminator(std::int32_t, char* shortText, char* longText, std::int32_t* shortLength,
                                       std::int32_t* longLength, std::int32_t*, std::int32_t*) {
    std::memset(shortText, 'x', static_cast<std::size_t>(*shortLength));
    std::memset(longText, 'y', static_cast<std::size_t>(*longLength));
    return 1;
}

// A stand-in that notes the description lengths it is handed, then passes
// the call on to the library's own function.
struct DescriptionLengths {
    std::int32_t shortLength, longLength;
    bool operator==(const DescriptionLengths&) const = default;
    friend void PrintTo(const DescriptionLengths& l, std::ostream* out) {
        *out << l.shortLength << " and " << l.longLength;
    }
};
std::vector<DescriptionLengths> lengthsHanded;
GetErrorInfoFn describeForReal = nullptr;
std::int32_t describeNotingLengths(std::int32_t number, char* shortText, char* longText, std::int32_t* shortLength,
                                   std::int32_t* longLength, std::int32_t* severity, std::int32_t* restart) {
    // Noted before the call is passed on, because the lengths go by pointer and the library can
    // overwrite them.
    lengthsHanded.push_back({*shortLength, *longLength});
    return describeForReal(number, shortText, longText, shortLength, longLength, severity, restart);
}
}  // namespace

class ReceptionTest : public FormTest {
protected:
    // The log is emptied last, so the calls made by opening the device do not count in the tests.
    void SetUp() override {
        FormTest::SetUp();
        OpenDevice();
        ForgetCallsAndBoxes();
    }
};

TEST_F(ReceptionTest, SampleRecordsGiveTheirLinesNewestFirst) {
    struct Sample {
        DeviceMessage record;
        double timeStamp;
        const char* line;
    };
    // The rows cover the forms of a line. Flags 0x0E bring Transmit, Xtd and Remote Frame into the
    // second one, 3.14159 is rounded to 3.1416, and the fourth has neither a network name nor
    // header bytes, which leaves a run of spaces.
    const Sample samples[] = {
        {CanRecord(1, 0x7E0, {0x02, 0x10, 0x03, 0, 0, 0, 0, 0}), 0.5,
         "1 0.5000 HS CAN Arb ID : 0x7E0 DLC: 8  02 10 03 00 00 00 00 00"},
        {CanRecord(2, 0x1ABCD, {}, 0x0E), 1.25, "2 1.2500 Transmit MS CAN Arb ID : 0x1ABCD Xtd DLC: 0 Remote Frame"},
        {HeaderRecord(8, {0x68, 0x6A, 0xF1}, {0x01, 0x0D}), 2.0, "3 2.0000 J1850 VPW  68 6A F1  01 0D"},
        {HeaderRecord(42, {}, {0xAA}), 3.14159, "4 3.1416    AA"},
        {CanRecord(3, 0x100, {}), 0.0, "5 0.0000 SW CAN Arb ID : 0x100 DLC: 0 "},
    };
    for (const Sample& s : samples) ASSERT_TRUE(sim->Queue(s.record, s.timeStamp));
    form->cmdGetMessages->Click();

    std::vector<std::string> expected;
    // Numbers are given in queue order while the newest line stands on top, so the expected lines
    // are the samples backwards: 5 first, 1 last.
    for (auto it = std::rbegin(samples); it != std::rend(samples); ++it) expected.push_back(it->line);
    EXPECT_EQ(Lines(form->lstMessages), expected);
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 5");
    EXPECT_EQ(form->lblErrorStatus->Caption(), "Errors : 0");
    // One time-stamp call per record, each with the handle.
    const auto stamps = sim->Calls("qelzarGetTimeStampForMsg");
    // The size is asserted first, since a loop over an empty log would pass without checking a
    // handle.
    ASSERT_EQ(stamps.size(), 5u);
    for (const auto& call : stamps) {
        ASSERT_FALSE(call.args.empty());
        EXPECT_EQ(call.args[0], FormState::deviceHandle(*form));
    }
}

TEST_F(ReceptionTest, NumbersContinueAcrossReadsAndEachReadReplacesTheList) {
    // Three records take the numbers 1 to 3. The two of the second read go on with 4 and 5, and
    // the newest stands first.
    for (int i = 0; i < 3; ++i) sim->Queue(CanRecord(1, 0x100 + i, {}), 0.1 * i);
    form->cmdGetMessages->Click();
    EXPECT_EQ(form->lstMessages->Items().Count(), 3);
    for (int i = 0; i < 2; ++i) sim->Queue(CanRecord(1, 0x200 + i, {}), 1.0);
    form->cmdGetMessages->Click();
    const auto lines = Lines(form->lstMessages);
    ASSERT_EQ(lines.size(), 2u);
    // The space belongs to the comparison: without it, a number such as 50 would match as well.
    EXPECT_EQ(lines[0].substr(0, 2), "5 ");
    EXPECT_EQ(lines[1].substr(0, 2), "4 ");
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 2");
    // A read that brings nothing empties the list and says so.
    form->cmdGetMessages->Click();
    EXPECT_EQ(form->lstMessages->Items().Count(), 0);
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 0");
    EXPECT_EQ(form->lblErrorStatus->Caption(), "Errors : 0");
}

// Each read empties the list and puts the newest line first: the list shows
// its first line again, however far the user had scrolled it down.
TEST_F(ReceptionTest, EachReadShowsTheListFromItsFirstLine) {
    // The cast gives null if the list box is built on another widget class, and the test then
    // stops before using it.
    auto* view = qobject_cast<ListView*>(form->lstMessages->Widget());
    ASSERT_NE(view, nullptr);
    form->Show();
    // The second 300 replaces a list by one of equal length, and 40 by a much shorter one, so the
    // scroll position is tested with and without a change of range.
    for (int count : {300, 300, 40}) {
        for (int i = 0; i < count; ++i) sim->Queue(CanRecord(1, 0x100 + i, {}), 0.1);
        form->cmdGetMessages->Click();
        // Lets Qt handle its pending layout and paint events, so that the scroll bar and the rows
        // are looked at in their settled state.
        QApplication::processEvents();
        EXPECT_EQ(view->verticalScrollBar()->value(), 0) << count;
        // Asks which row lies under a point near the top left corner. This checks what is drawn
        // there, apart from the value of the scroll bar.
        EXPECT_EQ(view->RowAt(QPoint(2, 2)), 0) << count;
        EXPECT_EQ(view->RowText(view->RowAt(QPoint(2, 2))).toStdString(), form->lstMessages->Items().Strings(0))
            << count;
        // The user scrolls down before the next read.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        // If the list were too short to scroll, the next round would find it at the top for the
        // wrong reason.
        ASSERT_GT(view->verticalScrollBar()->value(), 0);
    }
}

// The list is emptied when it already holds more than 20000 lines. With 20000 the new line makes
// 20001; with 20001 the list is cleared first and the new line stands alone.
TEST_F(ReceptionTest, AFullListIsEmptiedBeforeTheNextLine) {
    // AddMessageToListBox takes an index into this buffer, so the record is placed there directly
    // and no read is needed.
    messageBuffer[0] = CanRecord(1, 0x7E8, {});
    for (int before : {20000, 20001}) {
        form->lstMessages->Items().Clear();
        for (int i = 0; i < before; ++i) form->lstMessages->Items().Add("old");
        form->AddMessageToListBox(0);
        EXPECT_EQ(form->lstMessages->Items().Count(), before == 20000 ? 20001 : 1) << before;
        EXPECT_NE(form->lstMessages->Items().Strings(0), "old");
    }
}

// The record was queued with 9.5, so 0.0000 shows that the failed call's time is not used. The
// record still gets its line and its number.
TEST_F(ReceptionTest, FailedTimeStampShowsZero) {
    sim->Queue(CanRecord(1, 0x10, {}), 9.5);
    sim->Force("qelzarGetTimeStampForMsg", 0);
    form->cmdGetMessages->Click();
    EXPECT_EQ(form->lstMessages->Items().Strings(0), "1 0.0000 HS CAN Arb ID : 0x10 DLC: 0 ");
}

// One line is read in first, so that the empty list at the end must come from the failed read.
TEST_F(ReceptionTest, FailedReadEmptiesTheListAndSaysSo) {
    sim->Queue(CanRecord(1, 0x10, {}), 1.0);
    form->cmdGetMessages->Click();
    ASSERT_EQ(form->lstMessages->Items().Count(), 1);
    form->chkAutoRead->Click();
    sim->Force("qelzarGetMessages", 0);
    // The timer's handler is called directly, so the test does not wait for a tick. The failure
    // goes to the label without a box, and the timer stays on for the next try.
    form->tmrReadZarvoTimer(form->tmrReadZarvo);
    EXPECT_EQ(form->lstMessages->Items().Count(), 0);
    EXPECT_EQ(form->lblStatus->Caption(), "Problems reading messages from Zarvo");
    EXPECT_EQ(form->lblErrorStatus->Caption(), "");
    EXPECT_TRUE(form->tmrReadZarvo->Enabled());
    EXPECT_TRUE(boxes.boxes.empty());
}

// Built on FormTest and not on ReceptionTest, because it has to begin with the device closed.
TEST_F(FormTest, AutoReadRunsOnlyWhileTheDeviceIsOpen) {
    form->chkAutoRead->Click();  // no device: the timer stays off
    EXPECT_TRUE(form->chkAutoRead->Checked());
    EXPECT_FALSE(form->tmrReadZarvo->Enabled());
    // Takes the check mark off again, so that the click after opening is one that sets it.
    form->chkAutoRead->Click();

    OpenDevice();
    form->chkAutoRead->Click();
    EXPECT_TRUE(form->tmrReadZarvo->Enabled());
    form->cmdClose->Click();
    EXPECT_FALSE(form->tmrReadZarvo->Enabled());
    EXPECT_TRUE(form->chkAutoRead->Checked());
    form->cmdOpen->Click();
    EXPECT_FALSE(form->tmrReadZarvo->Enabled());  // re-opening does not restart it
    // The box kept its check mark through the close, so this click clears it and the next one sets
    // it. Auto-read therefore takes two clicks to resume after re-opening.
    form->chkAutoRead->Click();
    EXPECT_FALSE(form->tmrReadZarvo->Enabled());
    form->chkAutoRead->Click();
    EXPECT_TRUE(form->tmrReadZarvo->Enabled());
}

// The click blocks this thread until the wait ends, so the record has to come from a second one.
// The 50 ms let the wait begin before the record arrives, well inside its time-out of 5000 ms.
TEST_F(ReceptionTest, WaitReportsARecordQueuedFromAnotherThread) {
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sim->Queue(CanRecord(1, 0x7E8, {}), 1.0);
    });
    form->cmdWaitForMessageWithTimeOut->Click();
    // Joined before any assertion that could leave the test: destroying a thread that is still
    // joinable ends the program.
    device.join();
    EXPECT_EQ(form->lblWaitForRxMessageWithTimeOutResult->Caption(), "Message received");
    const auto waits = sim->Calls("qelzarWaitForRxMessagesWithTimeOut");
    ASSERT_EQ(waits.size(), 1u);
    ASSERT_EQ(waits[0].args.size(), 2u);
    EXPECT_EQ(waits[0].args[1], 5000);
    // The wait reads nothing.
    EXPECT_EQ(form->lstMessages->Items().Count(), 0);
}

TEST_F(ReceptionTest, WaitResultOtherThanOneIsNotReceived) {
    // 2 and -1 are nonzero, so a handler that merely tested the result for truth would report a
    // message here.
    for (std::int32_t result : {0, 2, -1}) {
        sim->Force("qelzarWaitForRxMessagesWithTimeOut", result);
        form->cmdWaitForMessageWithTimeOut->Click();
        EXPECT_EQ(form->lblWaitForRxMessageWithTimeOutResult->Caption(), "Message Not received") << result;
    }
}

TEST_F(ReceptionTest, ErrorReadFailureEmptiesTheListAndSaysSo) {
    form->lstErrors->Items().Add("old");
    sim->Force("qelzarGetErrorMessages", 0);
    form->cmdReadErrors->Click();
    EXPECT_EQ(form->lstErrors->Items().Count(), 0);
    EXPECT_EQ(form->lblStatus->Caption(), "Problem Reading Error Messages");
}

TEST_F(ReceptionTest, ErrorsAreListedInQueueOrderEachClickAfresh) {
    form->lstErrors->Items().Add("old");
    form->cmdReadErrors->Click();  // an empty queue: an empty list, no label changed
    EXPECT_EQ(form->lstErrors->Items().Count(), 0);
    // The label still shows the caption it starts with, its own name, so an empty error queue
    // wrote nothing to it.
    EXPECT_EQ(form->lblStatus->Caption(), "lblStatus");

    // Three errors of the device, then their short descriptions in order.
    std::vector<std::string> expected;
    // The number 7 comes twice to show that repeated errors are listed each time and are not
    // merged or sorted.
    for (std::int32_t number : {7, 3, 7}) {
        ASSERT_TRUE(sim->QueueError(number));
        const std::string description = ErrorShortText(number);
        ASSERT_FALSE(description.empty());
        expected.push_back("Description = " + description + "\r\n");
    }
    SlotOverride noting(qelzarGetErrorInfo, &describeNotingLengths);
    describeForReal = noting.Saved<GetErrorInfoFn>();
    lengthsHanded.clear();
    // ErrorShortText above asks the library through the same entry point, so its calls are dropped
    // from the log before the click is counted.
    sim->ClearLog();
    form->cmdReadErrors->Click();
    EXPECT_EQ(Lines(form->lstErrors), expected);
    // Each description is asked for with the sizes of its buffers.
    EXPECT_EQ(lengthsHanded, std::vector<DescriptionLengths>(3, {100, 300}));
    const auto calls = sim->Calls("qelzarGetErrorInfo");
    ASSERT_EQ(calls.size(), 3u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        ASSERT_EQ(calls[i].args.size(), 7u);
        EXPECT_EQ(calls[i].args[0], (std::vector<std::int64_t>{7, 3, 7})[i]);
    }
    EXPECT_EQ(form->lblStatus->Caption(), "lblStatus");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ReceptionTest, ErrorCountsBeyondTheBufferAndUnterminatedTexts) {
    SlotOverride errors(qelzarGetErrorMessages, &getErrorsReporting);
    // Each pair is the reported count and the number of lines expected. Counts above 600 are cut
    // to 600, and -1 gives no line.
    const std::pair<std::int32_t, int> counts[] = {{3, 3}, {600, 600}, {601, 600}, {2147483647, 600}, {-1, 0}};
    for (const auto& [reported, listed] : counts) {
        reportedErrorCount = reported;
        form->cmdReadErrors->Click();
        EXPECT_EQ(form->lstErrors->Items().Count(), listed) << reported;
    }
    SlotOverride describe(qelzarGetErrorInfo, &describeWithoutTerminator);
    reportedErrorCount = 1;
    form->cmdReadErrors->Click();
    // The text must stop at the 100 bytes of its buffer: one character more would mean that the
    // handler read beyond it.
    EXPECT_EQ(Lines(form->lstErrors), std::vector<std::string>{"Description = " + std::string(100, 'x') + "\r\n"});
}
