// The ELM327 library as a client program uses it: loaded with dlopen from
// its program folder, driven through the kit's entry points, against the
// stand-in adapter on a pseudo-terminal named by ZARVO_ELM. Each wait is
// bounded; a call that hangs fails its test at ctest's time-out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "elm327/port_search.h"
#include "library_common/error_table.h"
#include "tests/child_process.h"
#include "tests/contract_library.h"
#include "tests/elm327/stand_in_adapter.h"
#include "tests/records.h"

namespace {

// Both statics are set up on the first call, so one loaded copy serves the whole test process and
// its state carries over from test to test. The expectation sits outside the static initialiser: a
// load that failed is reported again in each test that asks for the library, with the loader's own
// reason.
contract::Library& library() {
    static contract::Library lib;
    static const bool loaded = lib.Load(ELM327_LIBRARY_PATH);
    EXPECT_TRUE(loaded) << ELM327_LIBRARY_PATH << ": " << lib.error;
    return lib;
}

using TotalLostFn = std::int64_t (*)(std::int32_t, std::int32_t, std::int32_t);

// A header-form record as the window builds it, its network left to the send.
DeviceMessage headerRecord(std::vector<std::uint8_t> header, std::vector<std::uint8_t> data) {
    return HeaderRecord(NETID_DEVICE, std::move(header), std::move(data));
}

class ElmLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        adapter = std::make_unique<StandInAdapter>();
        setenv("ZARVO_ELM", adapter->Port().c_str(), 1);
        unsetenv("ZARVO_ELM_ISO");
        // Without the entry points there is nothing to call. A fatal failure here makes GoogleTest
        // skip the test body; TearDown still runs, finds the handle at 0 and closes nothing.
        ASSERT_TRUE(lib.qelzarFindZarDevices) << lib.error;
    }
    void TearDown() override {
        // A test that closes the port itself leaves the handle set, so this can be a second close
        // of the same handle, and its result is not checked. The object is freed after the close,
        // not before.
        if (handle) {
            std::int32_t errors = 0;
            lib.qelzarClosePort(handle, &errors);
            lib.qelzarFreeObject(handle);
        }
        unsetenv("ZARVO_ELM");
    }

    std::int32_t Open() {
        // The handle is stored even when a test only compares the result with 0, because TearDown
        // releases the port through this member.
        handle = lib.OpenFirst();
        return handle;
    }
    std::vector<DeviceMessage> Read() {
        // The call is given no capacity, as count goes in as 0, so the buffer must have the full
        // MessageBufferSize; the resize then cuts it to what came. The check is an EXPECT because
        // GoogleTest's ASSERT macros need a function that returns void.
        std::vector<DeviceMessage> records(MessageBufferSize);
        std::int32_t count = 0, errors = 0;
        EXPECT_EQ(lib.qelzarGetMessages(handle, records.data(), &count, &errors), 1);
        records.resize(static_cast<std::size_t>(count));
        return records;
    }
    // The short descriptions of the errors waiting, in order.
    std::vector<std::string> ReadErrors() {
        // Errors come in two steps: one call hands out the waiting numbers, then each number is
        // turned into its texts. Tests compare the whole list, so an unexpected extra error fails
        // them as surely as a missing one.
        std::vector<std::int32_t> numbers(ErrorBufferSize);
        std::int32_t count = 0;
        EXPECT_EQ(lib.qelzarGetErrorMessages(handle, numbers.data(), &count), 1);
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < count; ++i) {
            char shortText[100] = {}, longText[300] = {};
            // Both lengths are passed by address with the buffer sizes in them, so they are set
            // afresh for each error and not once before the loop.
            std::int32_t shortLength = 100, longLength = 300, severity = 0, restart = 0;
            EXPECT_EQ(lib.qelzarGetErrorInfo(numbers[static_cast<std::size_t>(i)], shortText, longText, &shortLength,
                                             &longLength, &severity, &restart),
                      1);
            EXPECT_GT(longLength, 0) << shortText;
            texts.emplace_back(shortText);
        }
        return texts;
    }
    bool Send(const DeviceMessage& record, std::uint8_t network) {
        // The entry point takes a pointer to a record it may write to. Sending a copy lets a test
        // keep one const request and send it several times unchanged.
        DeviceMessage copy = record;
        return lib.qelzarTxMessages(handle, &copy, network, 1) == 1;
    }

    contract::Library& lib = library();
    std::unique_ptr<StandInAdapter> adapter;
    std::int32_t handle = 0;
};

TEST_F(ElmLibraryTest, FindsOneOskoAndOpensIt) {
    ZarDevice devices[4] = {};
    // The count works both ways: it goes in as the room in the array and comes back as the number
    // found. That is why it is set to 4 again before the second find.
    std::int32_t count = 4;
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, devices, &count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(devices[0].typeCode, DeviceTypeOsko);
    EXPECT_GE(devices[0].serialNumber, 100000);
    EXPECT_LE(devices[0].serialNumber, 999999);
    // Asked for other types only: none.
    count = 4;
    // The result of this filtered find goes to the second element, so the device checked above
    // stays as it was.
    ASSERT_EQ(lib.qelzarFindZarDevices(DeviceTypeQuibCan3, devices + 1, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_NE(Open(), 0);
    EXPECT_EQ(lib.qelzarGetDLLVersion(), 14);
}

TEST_F(ElmLibraryTest, ASerialLineCarriesOneOpenDeviceAtATime) {
    ZarDevice device{};
    std::int32_t count = 1;
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, &device, &count), 1);
    ASSERT_NE(Open(), 0);
    // Cleared after the open, so that the empty list checked below covers both the second find and
    // the refused open: neither may send the adapter a command while the first handle uses it.
    adapter->ClearCommands();
    // Still attached, found without a word to the adapter.
    ZarDevice again{};
    count = 1;
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, &again, &count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(again.serialNumber, device.serialNumber);
    std::uint8_t networks[NetworkMapSize] = {};
    std::int32_t second = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(lib.qelzarOpenZarDevice(&again, &second, networks, 1, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is open already"), std::string::npos);
    EXPECT_TRUE(adapter->Commands().empty());
    // Once closed, it opens again.
    std::int32_t errors = 0;
    ASSERT_EQ(lib.qelzarClosePort(handle, &errors), 1);
    // This open gives a handle of its own, closed and freed by the test, while the fixture's
    // handle is left to TearDown.
    EXPECT_EQ(lib.qelzarOpenZarDevice(&again, &second, networks, 1, 0), 1);
    lib.qelzarClosePort(second, &errors);
    lib.qelzarFreeObject(second);
}

// Two outcomes are kept apart. A setting that cannot be read makes the find itself fail and return
// 0; a readable setting with no adapter behind it is a find that worked, returning 1 with a count
// of 0 and the reason on standard error.
TEST(ElmLibrarySetting, AWrongSettingFailsTheFindAndNoAdapterFindsNone) {
    contract::Library& lib = library();
    ZarDevice device{};
    std::int32_t count = 1;
    // In turn: a name that is no path under /dev, a colon with no rate after it, a number that is
    // no accepted rate, a rate without a port, and a number too large for 32 bits.
    for (const char* wrong : {"ttyUSB0", "/dev/ttyUSB0:", "/dev/ttyUSB0:12345", ":38400", "/dev/ttyUSB0:99999999999"}) {
        setenv("ZARVO_ELM", wrong, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(lib.qelzarFindZarDevices(0xFFFF, &device, &count), 0) << wrong;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("qelzar40 (ELM327): ZARVO_ELM=\""), std::string::npos) << said;
    }
    setenv("ZARVO_ELM", "/dev/zarvo-absent-adapter", 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, &device, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open /dev/zarvo-absent-adapter"), std::string::npos);

    StandInAdapter silent;
    silent.GoSilent();
    // Naming the rate keeps the search to that one, so the silent port is waited on once and not
    // for each usual rate.
    setenv("ZARVO_ELM", (silent.Port() + ":38400").c_str(), 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, &device, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no ELM327 adapter answered"), std::string::npos);

    setenv("ZARVO_ELM", silent.Port().c_str(), 1);
    // With an acceptable ISO setting a silent port gives 1 and no device, as just seen. The 0
    // expected here therefore comes from the refused setting and not from the missing answer.
    setenv("ZARVO_ELM_ISO", "6", 1);
    EXPECT_EQ(lib.qelzarFindZarDevices(0xFFFF, &device, &count), 0);
    unsetenv("ZARVO_ELM_ISO");
    unsetenv("ZARVO_ELM");
}

TEST_F(ElmLibraryTest, AnAnswerComesBackWithTheSentMessageStampedByDeviceTime) {
    ASSERT_NE(Open(), 0);
    ASSERT_TRUE(Send(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW));
    const std::vector<DeviceMessage> records = Read();
    // At least two and not exactly two: the transmitted record and the answer come first, but
    // monitored traffic may already have added more behind them.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].StatusFlags, StatusTransmitted);
    EXPECT_EQ(records[1].Network, NETID_JVPW);
    EXPECT_EQ(records[1].HeaderLength, 3);
    EXPECT_EQ(records[1].HeaderBytes[0], 0x48);
    EXPECT_EQ(records[1].DataLength, 3);
    EXPECT_EQ(records[1].DataBytes[2], 0x32);
    double sent = -1, answered = -1;
    EXPECT_EQ(lib.qelzarGetTimeStampForMsg(handle, const_cast<DeviceMessage*>(&records[0]), &sent), 1);
    EXPECT_EQ(lib.qelzarGetTimeStampForMsg(handle, const_cast<DeviceMessage*>(&records[1]), &answered), 1);
    EXPECT_GE(sent, 0.0);
    EXPECT_LE(sent, answered);
    // Times count from the adapter's answer at the open, so they stay small; a stamp taken from
    // the clock of the day would be far above 30 seconds.
    EXPECT_LT(answered, 30.0);
    // Monitored traffic between transmissions wakes a wait.
    EXPECT_EQ(lib.qelzarWaitForRxMessagesWithTimeOut(handle, 3000), 1);
    EXPECT_TRUE(ReadErrors().empty());
}

TEST_F(ElmLibraryTest, LossesAreCountedAndEveryFailureIsDescribed) {
    ASSERT_NE(Open(), 0);
    const auto totalLost = lib.Extra<TotalLostFn>("zarlibTotalLost");
    ASSERT_NE(totalLost, nullptr);
    const DeviceMessage request = headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D});
    // This first send selects the bus and header, so each scripted reply below answers the message
    // itself. A full buffer or a damaged answer still counts as sent; UNABLE TO CONNECT does not.
    ASSERT_TRUE(Send(request, NETID_JVPW));
    adapter->ReplyNextMessageWith({"BUFFER FULL"});
    EXPECT_TRUE(Send(request, NETID_JVPW));
    adapter->ReplyNextMessageWith({"48 6B 10 41 0D 32 00 <DATA ERROR"});
    EXPECT_TRUE(Send(request, NETID_JVPW));
    adapter->ReplyNextMessageWith({"UNABLE TO CONNECT"});
    EXPECT_FALSE(Send(request, NETID_JVPW));
    EXPECT_EQ(totalLost(handle, static_cast<int>(zarlib::Loss::DroppedByAdapter), NETID_JVPW), 1);
    EXPECT_EQ(totalLost(handle, static_cast<int>(zarlib::Loss::Damaged), NETID_JVPW), 1);
    // The order is not that of the sends: the refusal, sent last, is read first, and the two
    // losses follow as counted summaries.
    EXPECT_EQ(ReadErrors(), (std::vector<std::string>{"J1850 VPW: UNABLE TO CONNECT",
                                                      "J1850 VPW: 1 frames lost in the adapter",
                                                      "J1850 VPW: 1 damaged frames discarded"}));
}

// Five calls fail and each leaves exactly one error, in call order. The accepted 500000 in between
// adds none, so the list read at the end has five entries.
TEST_F(ElmLibraryTest, WhatTheAdapterCannotDoFailsWithItsReason) {
    ASSERT_NE(Open(), 0);
    DeviceMessage j1708 = headerRecord({0x80, 0x00, 0x00}, {0x01});
    EXPECT_FALSE(Send(j1708, NETID_J1708));
    EXPECT_EQ(lib.qelzarSetBitRate(handle, 125000, NETID_HSCAN), 0);
    EXPECT_EQ(lib.qelzarSetBitRate(handle, 500000, NETID_HSCAN), 1);
    std::uint8_t block[ConfigBlockSize] = {};
    std::int32_t byteCount = ConfigBlockSize;
    EXPECT_EQ(lib.qelzarGetConfiguration(handle, block, &byteCount), 0);
    EXPECT_EQ(lib.qelzarSendConfiguration(handle, block, ConfigBlockSize), 0);
    // An Osko has no third-generation record: the kit refuses it.
    QCAN3Settings settings{};
    EXPECT_EQ(lib.qelzarGetQCAN3Settings(handle, &settings, QCAN3SettingsSize), 0);
    EXPECT_EQ(ReadErrors(), (std::vector<std::string>{"J1708: not a bus of the adapter", "HS CAN: bit rate refused",
                                                      "HS CAN: no bit timing", "HS CAN: no bit timing",
                                                      "Settings record refused"}));
}

TEST_F(ElmLibraryTest, AnAdapterPulledOutMidLineFailsAtOnceAndCloseAndOpenRecover) {
    ASSERT_NE(Open(), 0);
    const DeviceMessage request = headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D});
    ASSERT_TRUE(Send(request, NETID_JVPW));
    // Background traffic is stopped and the waiting records are read away first. Otherwise an old
    // record could satisfy the long wait below and hide whether the unplugging ends it.
    adapter->SetBackgroundRate(0);
    Read();
    adapter->HangUpOn("010D");
    EXPECT_FALSE(Send(request, NETID_JVPW));
    EXPECT_FALSE(Send(request, NETID_JVPW));
    const std::vector<std::string> errors = ReadErrors();
    ASSERT_FALSE(errors.empty());
    // Only the first error is compared, as the second failed send may add one of its own.
    EXPECT_EQ(errors.front(), "J1850 VPW: adapter unplugged");
    // No record comes any more: the wait answers at once, the read fails.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.qelzarWaitForRxMessagesWithTimeOut(handle, 10000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    std::vector<DeviceMessage> records(MessageBufferSize);
    std::int32_t count = 0, waiting = 0;
    EXPECT_EQ(lib.qelzarGetMessages(handle, records.data(), &count, &waiting), 0);
    std::int32_t errorCount = 0;
    EXPECT_EQ(lib.qelzarClosePort(handle, &errorCount), 1);

    // The adapter is back (on another port, as a USB adapter may be).
    adapter = std::make_unique<StandInAdapter>();
    setenv("ZARVO_ELM", adapter->Port().c_str(), 1);
    // Freed here because Open overwrites the handle, after which TearDown would know only the new
    // session.
    lib.qelzarFreeObject(handle);
    handle = 0;
    ASSERT_NE(Open(), 0);
    EXPECT_TRUE(Send(request, NETID_JVPW));
}

TEST_F(ElmLibraryTest, CloseWhileAnotherThreadWaitsOrSendsToASilentAdapterEndsPromptly) {
    ASSERT_NE(Open(), 0);
    adapter->GoSilent();
    std::thread sender([&] { Send(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW); });
    std::thread waiter([&] { lib.qelzarWaitForRxMessagesWithTimeOut(handle, 20000); });
    // The pause lets both threads get inside their calls before the close. The close must come
    // before the joins: the waiter asked for 20 seconds and would hold its join that long. The
    // time is taken after both joins, so the bound covers the threads' return as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    std::int32_t errors = 0;
    EXPECT_EQ(lib.qelzarClosePort(handle, &errors), 1);
    sender.join();
    waiter.join();
    // Well within a command's time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(ElmLibraryTest, ThreeHundredOpenAndCloseCyclesWithoutFreeStayFlat) {
    adapter->SetBackgroundRate(0);
    ZarDevice device{};
    std::int32_t count = 1;
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, &device, &count), 1);
    ASSERT_EQ(count, 1);
    const DeviceMessage request = headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D});
    long first = 0;
    for (int cycle = 0; cycle < 300; ++cycle) {
        std::uint8_t networks[NetworkMapSize] = {};
        std::int32_t opened = 0;
        ASSERT_EQ(lib.qelzarOpenZarDevice(&device, &opened, networks, 1, 0), 1) << "cycle " << cycle;
        DeviceMessage copy = request;
        EXPECT_EQ(lib.qelzarTxMessages(opened, &copy, NETID_JVPW, 1), 1);
        std::int32_t errors = 0;
        ASSERT_EQ(lib.qelzarClosePort(opened, &errors), 1);
        // Memory is measured after the first cycle, which leaves one-time allocations out. The
        // limit of 4096 KiB over the other 299 cycles allows about 13.7 KiB for each, so even a
        // modest leak in the close shows.
        if (cycle == 0) first = contract::ResidentKiB();
    }
    EXPECT_LT(contract::ResidentKiB() - first, 4 * 1024);
}

TEST_F(ElmLibraryTest, AnAdapterThatResetsItselfIsSetUpAgainAndItsAnswersReachTheRecords) {
    ASSERT_NE(Open(), 0);
    const DeviceMessage request = headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D});
    ASSERT_TRUE(Send(request, NETID_JVPW));
    // The reset must hit an adapter that is already monitoring. The commands are then cleared, so
    // the single ATMA, ATH1 and ATSP2 counted below belong to the new set-up.
    ASSERT_TRUE(adapter->WaitForMonitoring(2000));
    Read();
    // The car's power dips at cranking, between two calls.
    adapter->ClearCommands();
    adapter->ResetNow(true);
    // The reads of AutoRead set it up again: the monitor comes back alone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (adapter->CountOf("ATMA") == 0 && std::chrono::steady_clock::now() < deadline) {
        Read();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(adapter->CountOf("ATMA"), 1);
    EXPECT_EQ(adapter->CountOf("ATH1"), 1);
    EXPECT_EQ(adapter->CountOf("ATSP2"), 1);
    ASSERT_TRUE(Send(request, NETID_JVPW));
    std::vector<DeviceMessage> records = Read();
    // The answer is searched for and not taken by position, since background frames can lie around
    // it.
    const auto answer = std::find_if(records.begin(), records.end(), [](const DeviceMessage& r) {
        return r.HeaderBytes[0] == 0x48 && r.DataLength == 3 && r.DataBytes[2] == 0x32;
    });
    EXPECT_NE(answer, records.end());
    EXPECT_EQ(ReadErrors(), (std::vector<std::string>{"J1850 VPW: LV RESET", "J1850 VPW: adapter reset: set up again"}));

    // The banner instead of an answer: that call fails, the next works.
    adapter->ResetOn("010C", false);
    EXPECT_FALSE(Send(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0C}), NETID_JVPW));
    EXPECT_TRUE(Send(request, NETID_JVPW));
    // No LV RESET is printed this time, so there is one error and not two; the earlier pair was
    // taken by the read before.
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"J1850 VPW: adapter reset: set up again"});
}

TEST_F(ElmLibraryTest, ASecondProgramOnThePortIsRefusedAtOnceWithoutAWordToTheAdapter) {
    ASSERT_NE(Open(), 0);
    const DeviceMessage request = headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D});
    ASSERT_TRUE(Send(request, NETID_JVPW));
    ASSERT_TRUE(adapter->WaitForMonitoring(2000));
    const std::uint64_t heard = adapter->BytesReceived();
    // Root passes TIOCEXCL; the lock stops it all the same.
    const ChildResult second = RunChild(ELM327_SECOND_PROGRAM, {ELM327_LIBRARY_PATH}, ".");
    ASSERT_EQ(second.status, 0) << second.standardError;
    // Searching from position 0 only makes this a test for a prefix. What follows the prefix is
    // the time, so an output of "found 0 opened 0 ms 3" gives 3.
    EXPECT_EQ(second.standardOutput.rfind("found 0 opened 0 ms ", 0), 0u) << second.standardOutput;
    const long ms = std::stol(second.standardOutput.substr(std::string("found 0 opened 0 ms ").size()));
    EXPECT_LT(ms, 100) << (geteuid() == 0 ? "as root" : "as a user");
    // The words differ by user: an ordinary user is already turned away when opening the port,
    // while root gets past that and is stopped by the lock.
    const std::string reason = geteuid() == 0 ? " is in use: another program" : "(another program holds it)";
    EXPECT_NE(second.standardError.find("qelzar40 (ELM327): no device: "), std::string::npos) << second.standardError;
    EXPECT_NE(second.standardError.find(reason), std::string::npos) << second.standardError;
    EXPECT_EQ(adapter->BytesReceived(), heard);
    // The first session is untouched.
    EXPECT_TRUE(adapter->WaitForMonitoring(100));
    Read();
    ASSERT_TRUE(Send(request, NETID_JVPW));
    EXPECT_GE(Read().size(), 2u);
    EXPECT_TRUE(ReadErrors().empty());
}

TEST(ElmLibraryRates, TheRateFoundIsKeptForTheOpenAndDeviceTimeStartsWhenTheAdapterAnswered) {
    contract::Library& lib = library();
    StandInAdapter slow;
    slow.SetBaud(9600);
    // A clone slow to name itself.
    slow.DelayAnswer("ATI", 400);
    setenv("ZARVO_ELM", slow.Port().c_str(), 1);
    ZarDevice device{};
    std::int32_t count = 1;
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, &device, &count), 1);
    ASSERT_EQ(count, 1);
    // The search asked 38400 and 115200 before 9600; the open asks no rate
    // but the one found.
    const int garbled = slow.GarbledCommands();
    EXPECT_GE(garbled, 2);
    std::uint8_t networks[NetworkMapSize] = {};
    std::int32_t handle = 0;
    ASSERT_EQ(lib.qelzarOpenZarDevice(&device, &handle, networks, 1, 0), 1);
    EXPECT_EQ(slow.GarbledCommands(), garbled);
    EXPECT_EQ(slow.Baud(), 115200u);
    DeviceMessage request = HeaderRecord(NETID_DEVICE, {0x68, 0x6A, 0xF1}, {0x01, 0x0D});
    ASSERT_EQ(lib.qelzarTxMessages(handle, &request, NETID_JVPW, 1), 1);
    std::vector<DeviceMessage> records(MessageBufferSize);
    std::int32_t got = 0, errors = 0;
    ASSERT_EQ(lib.qelzarGetMessages(handle, records.data(), &got, &errors), 1);
    ASSERT_GE(got, 1);
    double sent = -1;
    ASSERT_EQ(lib.qelzarGetTimeStampForMsg(handle, records.data(), &sent), 1);
    // Not from the start of the open call, which waited 400 ms for ATI.
    EXPECT_LT(sent, 0.3);
    lib.qelzarClosePort(handle, &errors);
    lib.qelzarFreeObject(handle);
    // The close took the adapter back to its own rate: by AT BRD, or where
    // its confirmation came too late (a loaded machine), by the ATZ after it,
    // which the stand-in may read only once the line has closed.
    for (int i = 0; i < 200 && slow.Baud() != 9600u; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(slow.Baud(), 9600u);
    unsetenv("ZARVO_ELM");
}

TEST(ElmLibraryPorts, WithNoPortGivenThePortsAnAdapterAppearsAsAreTriedAndNamed) {
    contract::Library& lib = library();
    unsetenv("ZARVO_ELM");
    ZarDevice device{};
    std::int32_t count = 1;
    testing::internal::CaptureStderr();
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, &device, &count), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    // The test asks the library's own port search which case holds on this machine. Where ports
    // exist a real adapter may even answer, so a count of 1 is accepted too.
    if (elm::AdapterPortCandidates(elm::AdapterPortPatterns()).empty()) {
        EXPECT_EQ(count, 0);
        EXPECT_NE(said.find("qelzar40 (ELM327): no device: no serial port an adapter appears as is present "
                            "(/dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM* and /dev/rfcomm*)"),
                  std::string::npos)
            << said;
    } else {
        // This machine has serial ports: each one tried is named.
        EXPECT_TRUE(count == 1 || said.find("no ELM327 adapter on the ports an adapter appears as") !=
                                      std::string::npos)
            << said;
    }
}

TEST(ElmPortSearch, StableNamesFirstThenEachKindInNaturalOrderEachPortOnce) {
    char folder[] = "/tmp/zarvo-ports-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string root = folder;
    ASSERT_EQ(mkdir((root + "/by-id").c_str(), 0700), 0);
    // Five plain files stand in for ports, since the search goes by names and links and does not
    // open them. With the link below, six names match the patterns but only five ports come back:
    // ttyUSB2 is reached twice and kept under the pattern that stands first.
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "rfcomm0", "ttyUSB0"}) {
        FILE* f = std::fopen((root + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    ASSERT_EQ(symlink((root + "/ttyUSB2").c_str(), (root + "/by-id/usb-OBDII_Adapter-if00-port0").c_str()), 0);
    const std::vector<std::string> ports = elm::AdapterPortCandidates(
        {root + "/by-id/*", root + "/ttyUSB*", root + "/ttyACM*", root + "/rfcomm*"});
    // ttyUSB2 is the adapter of the stable name: tried once, under it.
    EXPECT_EQ(ports, (std::vector<std::string>{root + "/by-id/usb-OBDII_Adapter-if00-port0", root + "/ttyUSB0",
                                               root + "/ttyUSB10", root + "/ttyACM0", root + "/rfcomm0"}));
    std::system(("rm -rf " + root).c_str());
}

}  // namespace
