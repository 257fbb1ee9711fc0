// The simulated device answering the library calls: find and open, the
// handles, the receive queue with its time stamps, the wait, the error
// queue, transmission, the configuration block and the settings records;
// and, with every hostile behaviour on, never a write outside the caller's
// buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "tests/simulator/fixture.h"

namespace {

// The tests queue these two numbers and look up their descriptions. The short text of 1 is
// "Receive queue overflow"; 3 is also what the device queues for a transmission on a network it
// lacks.
constexpr std::int32_t ErrorRxQueueOverflow = 1;
constexpr std::int32_t ErrorInvalidNetwork = 3;

// One arrangement of attached devices, each given as type code and serial number in the order
// passed to SetDevices. An empty list stands for no device attached.
struct DeviceList {
    std::vector<std::pair<std::int32_t, std::int32_t>> devices;
};

}  // namespace

// --- find, open, handles -------------------------------------------------------------

TEST_F(SimulatorTest, FindFillsTheOneRecordItHasRoomForAndCountsEveryDevice) {
    // Covers zero, one and three devices, a negative serial number, and a plain type code of 2.
    // The expectations below follow from each list, so another arrangement needs only a new entry.
    const std::vector<DeviceList> lists = {
        {{}}, {{{DeviceTypeTesk, 60123}}}, {{{DeviceTypeOsko, 11}, {DeviceTypeQuibCan3, -22}, {2, 33}}}};
    for (const auto& list : lists) {
        sim->SetDevices(list.devices);
        ZarDevice found[2] = {};
        found[1].typeCode = 0x7777;  // beyond the room given
        // The count goes in as the room in the array and comes back as the number of devices
        // attached. With three devices and room for one, it returns 3 while a single record is
        // filled, so a caller must not take the returned count as the number of valid records.
        std::int32_t count = 1;
        ASSERT_EQ(qelzarFindZarDevices(0xFFFF, found, &count), 1);
        EXPECT_EQ(count, static_cast<std::int32_t>(list.devices.size()));
        if (!list.devices.empty()) {
            EXPECT_EQ(found[0].typeCode, list.devices[0].first);
            EXPECT_EQ(found[0].serialNumber, list.devices[0].second);
        }
        EXPECT_EQ(found[1].typeCode, 0x7777);
    }
}

// A negative room, or a null pointer where something has to be written, gives 0. A null array is
// accepted only together with a room of 0, since nothing is written to it then; this is how a
// caller asks for the count alone.
TEST_F(SimulatorTest, FindRefusesNegativeRoomAndMissingOutputs) {
    ZarDevice device{};
    std::int32_t count = -1;
    EXPECT_EQ(qelzarFindZarDevices(0xFFFF, &device, &count), 0);
    count = 1;
    EXPECT_EQ(qelzarFindZarDevices(0xFFFF, nullptr, &count), 0);
    EXPECT_EQ(qelzarFindZarDevices(0xFFFF, &device, nullptr), 0);
    count = 0;  // no room: only counts
    EXPECT_EQ(qelzarFindZarDevices(0xFFFF, nullptr, &count), 1);
    EXPECT_EQ(count, 1);
}

// Checks the life of a handle through both ways of ending it. Close and free each succeed once and
// give 0 the second time, and the handle opened after a close differs from the closed one, so a
// stale handle cannot silently refer to the new session.
TEST_F(SimulatorTest, EveryOpenGivesANewHandleAndAnOpenDeviceCannotBeOpenedTwice) {
    ASSERT_NE(handle, 0);
    EXPECT_EQ(OpenFirstDevice(), 0) << "the device is already open";
    std::int32_t errors = 0;
    ASSERT_EQ(qelzarClosePort(handle, &errors), 1);
    EXPECT_EQ(qelzarClosePort(handle, &errors), 0) << "closed already";
    const std::int32_t second = OpenFirstDevice();
    EXPECT_NE(second, 0);
    EXPECT_NE(second, handle);
    EXPECT_EQ(qelzarFreeObject(second), 1);
    EXPECT_EQ(qelzarFreeObject(second), 0);
}

TEST_F(SimulatorTest, OpenTakesOnlyARecordThatFindFilledForTheAttachedDevice) {
    std::int32_t opened = 0;
    std::uint8_t map[NetworkMapSize] = {};
    ZarDevice blank{};
    EXPECT_EQ(qelzarOpenZarDevice(&blank, &opened, map, 1, 0), 0);
    EXPECT_EQ(qelzarOpenZarDevice(nullptr, &opened, map, 1, 0), 0);

    // The record is filled by a real find, so the first refusal below is due to the null handle
    // pointer. The second comes after the device list changes: the record still describes serial
    // 5, but the device in that place is now serial 6, so open must compare the record with what
    // is attached.
    sim->SetDevices({{DeviceTypeOsko, 5}});
    ZarDevice found{};
    std::int32_t count = 1;
    ASSERT_EQ(qelzarFindZarDevices(0xFFFF, &found, &count), 1);
    EXPECT_EQ(qelzarOpenZarDevice(&found, nullptr, map, 1, 0), 0);
    sim->SetDevices({{DeviceTypeQuibCan3, 6}});  // a different device in that place now
    EXPECT_EQ(qelzarOpenZarDevice(&found, &opened, map, 1, 0), 0);
}

TEST_F(SimulatorTest, OperationsOnAHandleThatIsNotOpenFail) {
    std::int32_t closed = handle;
    std::int32_t errors = 0;
    ASSERT_EQ(qelzarClosePort(closed, &errors), 1);

    // The arguments are valid buffers and the sizes or counts the calls accept, so a 0 can be put
    // down to the handle and not to a bad argument.
    DeviceMessage m{};
    double t = 0;
    std::int32_t count = 0, errorCount = 0, numbers[600];
    std::uint8_t block[1024] = {};
    TeskSettings tesk{};
    QCAN3Settings qcan3{};
    std::uint8_t parameters[72] = {};
    // Each call is wrapped to take just the handle, which lets one loop try every operation with
    // every bad handle and name the failing pair. A new library call that takes a handle belongs
    // in this table.
    const std::vector<std::pair<const char*, std::function<std::int32_t(std::int32_t)>>> operations = {
        {"GetMessages", [&](std::int32_t h) { return qelzarGetMessages(h, messageBuffer, &count, &errorCount); }},
        {"TxMessages", [&](std::int32_t h) { return qelzarTxMessages(h, &m, NETID_HSCAN, 1); }},
        {"Wait", [&](std::int32_t h) { return qelzarWaitForRxMessagesWithTimeOut(h, 10); }},
        {"TimeStamp", [&](std::int32_t h) { return qelzarGetTimeStampForMsg(h, &m, &t); }},
        {"ErrorMessages", [&](std::int32_t h) { return qelzarGetErrorMessages(h, numbers, &count); }},
        {"GetConfiguration", [&](std::int32_t h) { return qelzarGetConfiguration(h, block, &count); }},
        {"SendConfiguration", [&](std::int32_t h) { return qelzarSendConfiguration(h, block, 1024); }},
        {"GetTesk", [&](std::int32_t h) { return qelzarGetTeskSettings(h, &tesk, TeskSettingsSize); }},
        {"SetTesk", [&](std::int32_t h) { return qelzarSetTeskSettings(h, &tesk, TeskSettingsSize, 1); }},
        {"GetQCAN3", [&](std::int32_t h) { return qelzarGetQCAN3Settings(h, &qcan3, QCAN3SettingsSize); }},
        {"SetQCAN3", [&](std::int32_t h) { return qelzarSetQCAN3Settings(h, &qcan3, QCAN3SettingsSize, 1); }},
        {"SetBitRate", [&](std::int32_t h) { return qelzarSetBitRate(h, 500000, NETID_HSCAN); }},
        {"ISO15765", [&](std::int32_t h) {
             return qelzarSetISO15765RxParameters(h, 1, 0, parameters, &m, 100, 3, 0, 0);
         }},
        {"ClosePort", [&](std::int32_t h) { return qelzarClosePort(h, &errors); }},
    };
    // Four kinds of bad handle: one that was valid until the close above, zero, a negative number,
    // and a number this test never received from an open.
    for (std::int32_t h : {closed, 0, -1, 9999})
        for (const auto& [name, operation] : operations) EXPECT_EQ(operation(h), 0) << name << " on handle " << h;
}

// Each call gets the open handle and a single null pointer among otherwise usable arguments, so
// every pointer is checked by itself. The calls on the handle have to come before the close at the
// end.
TEST_F(SimulatorTest, NullPointersFailWithoutHarm) {
    std::int32_t count = 0;
    double t = 0;
    DeviceMessage m{};
    EXPECT_EQ(qelzarGetMessages(handle, nullptr, &count, &count), 0);
    EXPECT_EQ(qelzarGetMessages(handle, messageBuffer, nullptr, &count), 0);
    EXPECT_EQ(qelzarGetMessages(handle, messageBuffer, &count, nullptr), 0);
    EXPECT_EQ(qelzarTxMessages(handle, nullptr, NETID_HSCAN, 1), 0);
    EXPECT_EQ(qelzarGetTimeStampForMsg(handle, nullptr, &t), 0);
    EXPECT_EQ(qelzarGetTimeStampForMsg(handle, &m, nullptr), 0);
    EXPECT_EQ(qelzarGetErrorMessages(handle, nullptr, &count), 0);
    EXPECT_EQ(qelzarGetConfiguration(handle, nullptr, &count), 0);
    EXPECT_EQ(qelzarSendConfiguration(handle, nullptr, 1024), 0);
    EXPECT_EQ(qelzarGetTeskSettings(handle, nullptr, TeskSettingsSize), 0);
    EXPECT_EQ(qelzarSetTeskSettings(handle, nullptr, TeskSettingsSize, 1), 0);
    // The description call differs from the others: its outputs are optional. With all of them
    // null it still returns 1, because the error number is known.
    EXPECT_EQ(qelzarGetErrorInfo(ErrorRxQueueOverflow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    std::int32_t closeErrors = 0;
    // The error count of a close is optional too. The second close giving 0 shows that the first
    // one really closed the handle and did not merely return 1.
    EXPECT_EQ(qelzarClosePort(handle, nullptr), 1);
    EXPECT_EQ(qelzarClosePort(handle, &closeErrors), 0);
}

// A forced result comes back from every one of the 42 entry points, before
// the call looks at any argument.
TEST_F(SimulatorTest, AForcedResultAnswersEveryEntryPointOnce) {
    using AnyCall = std::int32_t (*)(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                     std::int64_t, std::int64_t, std::int64_t, std::int64_t);
    // Counting up gives each entry point a value of its own, 101 for the first, 102 for the second
    // and so on, so a result left over from another entry cannot pass by chance.
    std::int32_t forced = 100;
    sim->ClearLog();
    for (const EntryPointName& entry : entryPointTable) {
        ASSERT_NE(entry.slot->Address(), nullptr) << entry.name;
        sim->Force(entry.name, ++forced);
        // One signature with nine wide integers serves for all entries, whatever their own
        // parameters are; the ISO 15765 call is one that takes nine. All arguments are zero, which
        // stands for a null pointer or an unopened handle, so the forced value can come back only
        // if it is answered before the arguments are examined.
        const auto call = reinterpret_cast<AnyCall>(entry.slot->Address());
        EXPECT_EQ(call(0, 0, 0, 0, 0, 0, 0, 0, 0), forced) << entry.name;
    }
    EXPECT_EQ(qelzarGetDLLVersion(), 53) << "a force is used up by one call";
    // The extra one is the version call just above, which ran without a force.
    EXPECT_EQ(sim->Calls().size(), entryPointTable.size() + 1) << "forced calls are logged too";
}

TEST_F(SimulatorTest, TheLogHoldsTheCallsTheCallerMadeAndNoneTheLibraryMadeItself) {
    // A free of an open handle closes it inside the library: no close is
    // logged, and a result forced for the next close is left for it.
    sim->ClearLog();
    // The force is set before the free on purpose. If the free went through the public close, it
    // would use up the 7 and add a second name to the log, and both checks below would fail.
    sim->Force("qelzarClosePort", 7);
    ASSERT_EQ(qelzarFreeObject(handle), 1);
    EXPECT_EQ(sim->CallNames(), std::vector<std::string>{"qelzarFreeObject"});
    std::int32_t errors = 0;
    EXPECT_EQ(qelzarClosePort(handle, &errors), 7) << "the force is still there for the caller's close";
    EXPECT_EQ(sim->CallNames(), (std::vector<std::string>{"qelzarFreeObject", "qelzarClosePort"}));
    // The free has already ended this handle, so the member is cleared and the old number is not
    // used again.
    handle = 0;
}

// --- the receive queue and its time stamps -------------------------------------------------

TEST_F(SimulatorTest, AReadDeliversAtMost20000RecordsAndLeavesTheRestQueued) {
    // The index doubles as the arbitration id, so the ids show both the order and the exact place
    // of the cut: the first read holds 0 to 19999, the second 20000 to 20004. The queue itself
    // takes more than one read can deliver.
    for (int i = 0; i < 20005; ++i)
        ASSERT_TRUE(sim->Queue(CanRecord(NETID_HSCAN, static_cast<std::uint32_t>(i), {}), i * 1e-3));
    const auto first = Read();
    ASSERT_EQ(first.size(), 20000u);
    EXPECT_EQ(first.front().ArbitrationId, 0u);
    EXPECT_EQ(first.back().ArbitrationId, 19999u);
    const auto rest = Read();
    ASSERT_EQ(rest.size(), 5u);
    EXPECT_EQ(rest.front().ArbitrationId, 20000u);
    EXPECT_TRUE(Read().empty());
}

TEST_F(SimulatorTest, TheTimeStampTravelsInTheRecordItself) {
    ASSERT_TRUE(sim->Queue(CanRecord(NETID_MSCAN, 0x100, {1}), 1234.5));
    ASSERT_TRUE(sim->Queue(HeaderRecord(NETID_JVPW, {0x68, 0x6A, 0xF1}, {1, 0x0D}), 0.25));
    const auto records = Read();
    ASSERT_EQ(records.size(), 2u);
    // The stamps are asked for on copies at other addresses, and the second record before the
    // first. A library that remembered stamps by address or by order of delivery would fail here;
    // the stamp has to be found from the bytes of the record.
    DeviceMessage copies[2];
    std::memcpy(copies, records.data(), sizeof copies);  // as the window copies them
    EXPECT_EQ(Stamp(copies[1]), 0.25);
    EXPECT_EQ(Stamp(copies[0]), 1234.5);

    // A record that the device never delivered has no stamp: the call fails
    // and leaves the variable alone.
    DeviceMessage foreign = CanRecord(NETID_HSCAN, 0x100, {});
    // The 7 is a marker: a failed call that still wrote a stamp, even zero, would change it.
    double t = 7;
    EXPECT_EQ(qelzarGetTimeStampForMsg(handle, &foreign, &t), 0);
    EXPECT_EQ(t, 7);
}

TEST_F(SimulatorTest, AReadCountsTheErrorsWaitingInTheErrorQueue) {
    ASSERT_TRUE(sim->QueueError(ErrorRxQueueOverflow));
    ASSERT_TRUE(sim->QueueError(3));
    // Both counts start at -1, so the zero messages and two errors expected below must have been
    // written by the call.
    std::int32_t count = -1, errors = -1;
    ASSERT_EQ(qelzarGetMessages(handle, messageBuffer, &count, &errors), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(errors, 2);
    // The read only counted the errors; both are still there to be fetched. Fetching them empties
    // the queue, which is why the next read of messages reports 0.
    EXPECT_EQ(Errors().size(), 2u);
    ASSERT_EQ(qelzarGetMessages(handle, messageBuffer, &count, &errors), 1);
    EXPECT_EQ(errors, 0);
}

TEST_F(SimulatorTest, ClosingTheDeviceDiscardsItsQueues) {
    ASSERT_TRUE(sim->Queue(CanRecord(NETID_HSCAN, 1, {}), 0));
    ASSERT_TRUE(sim->QueueError(3));
    std::int32_t errors = 0;
    ASSERT_EQ(qelzarClosePort(handle, &errors), 1);
    EXPECT_EQ(errors, 1) << "close reports the errors still queued";
    // The queues are checked through a new handle, since reads on the closed one would fail.
    // Neither the record nor the error queued before the close may reach the new session.
    handle = OpenFirstDevice();
    EXPECT_TRUE(Read().empty());
    EXPECT_TRUE(Errors().empty());
}

// --- the wait ------------------------------------------------------------------------------

TEST_F(SimulatorTest, TheWaitAnswersAtOnceWhenARecordIsWaitingAndDoesNotTakeIt) {
    // The record is queued before the wait, so the long timeout of 5000 never has to run out. The
    // read afterwards still finds the record, which shows that the wait only looks.
    ASSERT_TRUE(sim->Queue(CanRecord(NETID_HSCAN, 1, {}), 0));
    EXPECT_EQ(qelzarWaitForRxMessagesWithTimeOut(handle, 5000), 1);
    EXPECT_EQ(Read().size(), 1u);
}

TEST_F(SimulatorTest, TheWaitEndsWithOneWhenAnotherThreadQueuesARecord) {
    std::thread sender([this] {
        // The pause makes it likely that the main thread is already waiting when the record
        // arrives. The result does not depend on it: a record queued first also ends the wait with
        // 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sim->Queue(CanRecord(NETID_HSCAN, 0x7E8, {1}), 0.5);
    });
    const std::int32_t result = qelzarWaitForRxMessagesWithTimeOut(handle, 5000);
    // The thread is joined before the result is checked and before the test ends, because it uses
    // the fixture through this.
    sender.join();
    EXPECT_EQ(result, 1);
}

TEST_F(SimulatorTest, TheWaitEndsWithOneWhenTheClockBringsTraffic) {
    sim->SetTraffic(true);
    std::thread clock([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // With the simulated clock, traffic appears only when time is moved. The step of 2 ms goes
        // past the end of the first frame, so the advance itself has to create the record and wake
        // the waiting thread.
        sim->AdvanceClock(0.002);  // the first engine frame ends at 1 ms
    });
    const std::int32_t result = qelzarWaitForRxMessagesWithTimeOut(handle, 5000);
    clock.join();
    EXPECT_EQ(result, 1);
}

TEST_F(SimulatorTest, TheWaitTimesOutWithZeroWhenNothingComes) {
    EXPECT_EQ(qelzarWaitForRxMessagesWithTimeOut(handle, 20), 0);
    // The limit is set in the simulator, not by the caller: a wait asked for 5000 must also end
    // with 0 when nothing comes. It lets a test try code with long timeouts without sitting
    // through them.
    sim->LimitWait(20);
    EXPECT_EQ(qelzarWaitForRxMessagesWithTimeOut(handle, 5000), 0);
}

TEST_F(SimulatorTest, TheWaitOnTheRealClockSleepsUntilTheNextEngineFrame) {
    // Nothing here queues a record or moves the clock. The wait has to work out by itself when
    // traffic is due and wake up then, and the record it wakes for must be ready for the read that
    // follows.
    sim->UseRealClock();
    sim->SetTraffic(true);
    EXPECT_EQ(qelzarWaitForRxMessagesWithTimeOut(handle, 5000), 1);
    const auto records = Read();
    ASSERT_FALSE(records.empty());
    EXPECT_GT(Stamp(records.front()), 0);
}

// --- the error queue -----------------------------------------------------------------------

TEST_F(SimulatorTest, TheErrorQueueKeepsItsOrderAndEmptiesWhenRead) {
    // The numbers are out of numerical order on purpose, so a queue that sorted them would be
    // noticed.
    for (std::int32_t n : {3, 1, 4, 0x101}) ASSERT_TRUE(sim->QueueError(n));
    EXPECT_EQ(Errors(), (std::vector<std::int32_t>{3, 1, 4, 0x101}));
    EXPECT_TRUE(Errors().empty());
}

// The errors beyond the 600 places are counted, never dropped silently:
// the next read reports how many were lost.
TEST_F(SimulatorTest, TheErrorQueueIsBoundedAndCountsTheErrorsItLost) {
    // Of the 700 errors, 600 fit and 100 are lost. The loss takes no place among the 600; it
    // arrives in the next read as a single error number whose short text carries the count, and
    // after that the queue is empty with the count cleared.
    for (int i = 0; i < 700; ++i) sim->QueueError(3);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 600u);
    EXPECT_EQ(errors[599], 3);
    const auto later = Errors();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(ErrorShortText(later[0]), "100 errors lost, error queue full");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(SimulatorTest, ErrorDescriptionsAreCutToTheLengthsGiven) {
    struct Case {
        std::int32_t shortLength;
        std::string expected;  // "-" : buffer untouched
    };
    // The length includes the closing zero. Length 8 leaves seven letters, "Receive"; length 1
    // leaves room for the zero alone, so the text is empty; with 0 or less there is not even room
    // for that, and the buffer must stay as it was.
    const Case cases[] = {{100, "Receive queue overflow"}, {8, "Receive"}, {1, ""}, {0, "-"}, {-5, "-"}};
    for (const Case& c : cases) {
        char shortText[100], longText[300];
        std::memset(shortText, '-', sizeof shortText);
        shortText[sizeof shortText - 1] = '\0';
        std::memset(longText, 0, sizeof longText);
        // The lengths are passed by pointer, so they are set afresh for each case instead of being
        // carried over from the last call.
        std::int32_t shortLength = c.shortLength, longLength = 300, severity = 0, restart = 0;
        qelzarGetErrorInfo(ErrorRxQueueOverflow, shortText, longText, &shortLength, &longLength, &severity, &restart);
        if (c.expected == "-") {
            EXPECT_EQ(shortText[0], '-') << c.shortLength;
            continue;
        }
        EXPECT_EQ(std::string(shortText), c.expected) << c.shortLength;
        // The text ends at index size and its zero sits there, so index size + 1 is the first byte
        // that must still hold the fill. For length 8 that is index 8, just past the room given.
        EXPECT_EQ(shortText[c.expected.size() + 1], '-') << "nothing written past the length " << c.shortLength;
        EXPECT_GT(std::strlen(longText), 20u);
    }
}

TEST_F(SimulatorTest, EveryErrorTheDeviceReportsHasADescription) {
    // Small numbers are errors of the device as a whole. From 0x101 on, the number is built from a
    // base and a network: 0x100 for transmit, 0x200 for receive. So 0x22C is a receive error on
    // network 0x2C, which is 44.
    for (std::int32_t n : {1, 2, 3, 4, 5, 6, 7, 0x101, 0x102, 0x201, 0x22C}) {
        char shortText[100] = {}, longText[300] = {};
        std::int32_t shortLength = 100, longLength = 300, severity = -1, restart = -1;
        EXPECT_EQ(qelzarGetErrorInfo(n, shortText, longText, &shortLength, &longLength, &severity, &restart), 1) << n;
        EXPECT_GT(std::strlen(shortText), 3u) << n;
        EXPECT_GT(std::strlen(longText), std::strlen(shortText)) << n;
        EXPECT_GE(severity, 0) << n;
    }
    EXPECT_EQ(ErrorShortText(0x201), "HS CAN: receive error");
    EXPECT_EQ(ErrorShortText(0x101), "HS CAN: transmit error");
    EXPECT_EQ(ErrorShortText(0x22C), "HS CAN 3: receive error");
    EXPECT_EQ(ErrorShortText(0x12B), "MS CAN 1: transmit error");
    EXPECT_EQ(ErrorShortText(0x132), "LIN 4: transmit error");
    EXPECT_EQ(ErrorShortText(0x109), "ISO/KW2k: transmit error");
    // The limits the texts name.
    auto longTextOf = [](std::int32_t n) {
        char shortText[100] = {}, text[300] = {};
        std::int32_t shortLength = 100, longLength = 300, severity = 0, restart = 0;
        qelzarGetErrorInfo(n, shortText, text, &shortLength, &longLength, &severity, &restart);
        return std::string(text);
    };
    // These texts repeat limits that the code enforces: 1024 bytes for the configuration block and
    // 20000 messages for a transmission. If a limit changes, its text and these checks must change
    // with it.
    EXPECT_NE(longTextOf(5).find("taken only whole, 1024 bytes."), std::string::npos) << longTextOf(5);
    EXPECT_NE(longTextOf(7).find("from 1 to 20000 messages."), std::string::npos) << longTextOf(7);
    // Includes numbers that look well formed but name no network: 0x100 would be network 0 and
    // 0x10A network 10, both of which a transmission refuses as well. An unknown number returns 0
    // but still fills in a text that can be shown.
    for (std::int32_t n : {0, -1, 99, 0x100, 0x10A, 0x300}) {
        char shortText[100] = {}, longText[300] = {};
        std::int32_t shortLength = 100, longLength = 300, severity = 0, restart = 0;
        EXPECT_EQ(qelzarGetErrorInfo(n, shortText, longText, &shortLength, &longLength, &severity, &restart), 0) << n;
        EXPECT_STREQ(shortText, "Unknown error") << n;
    }
}

// --- transmission --------------------------------------------------------------------------

TEST_F(SimulatorTest, ATransmissionComesBackAsTransmittedWithTheDeviceTime) {
    // The clock is moved away from zero first, so a stamp of 2.5 can only come from the device
    // time and not from a default.
    sim->AdvanceClock(2.5);
    ASSERT_TRUE(Send(CanRecord(0, 0x18DAF110, {1, 2, 3}, StatusExtendedId), NETID_HSCAN));
    ASSERT_TRUE(Send(HeaderRecord(0, {0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW));
    const auto records = Read();
    ASSERT_EQ(records.size(), 2u);
    // The records were built with network 0, so the network seen here comes from the argument of
    // the send. The flags are the caller's plus the transmitted bit: the extended id flag
    // survives, and the second record, sent without flags, has the transmitted bit alone.
    EXPECT_EQ(records[0].Network, NETID_HSCAN);
    EXPECT_EQ(records[0].StatusFlags, StatusTransmitted | StatusExtendedId);
    EXPECT_EQ(records[0].ArbitrationId, 0x18DAF110u);
    EXPECT_EQ(Data(records[0]), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(Stamp(records[0]), 2.5);
    EXPECT_EQ(records[1].Network, NETID_JVPW);
    EXPECT_EQ(records[1].StatusFlags, StatusTransmitted);
    EXPECT_EQ(records[1].HeaderLength, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(records[1].HeaderBytes, records[1].HeaderBytes + 3),
              (std::vector<std::uint8_t>{0x68, 0x6A, 0xF1}));
}

TEST_F(SimulatorTest, ATransmissionOnANetworkTheDeviceLacksFails) {
    for (std::int32_t network : {0, 10, 41, 45, 47, 51, 255, -1}) {
        EXPECT_FALSE(Send(CanRecord(0, 0x100, {}), network)) << network;
        // Each refusal leaves exactly one error, and the comparison with a list of one works in
        // every round only because fetching the texts empties the queue.
        EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Invalid network"}) << network;
    }
    for (std::int32_t network : {1, 2, 3, 4, 5, 6, 7, 8, 9, 42, 43, 44, 48, 49, 50})
        EXPECT_TRUE(Send(CanRecord(0, 0x100, {}), network)) << network;
    // The 15 accepted networks give one record each, and the refused sends before them must have
    // left none. A network added to the device changes this number and the list above.
    EXPECT_EQ(Read().size(), 15u);
}

TEST_F(SimulatorTest, ATransmissionOfNoOrTooManyRecordsFails) {
    DeviceMessage m{};
    // There is a single record behind the pointer, so a count such as 20001 has to be refused
    // before the array is read. 20000, the largest count allowed, is also the most that one read
    // delivers.
    for (std::int32_t count : {0, -1, 20001}) EXPECT_EQ(qelzarTxMessages(handle, &m, NETID_HSCAN, count), 0) << count;
    EXPECT_TRUE(Read().empty());
}

// --- the configuration block ---------------------------------------------------------------

TEST_F(SimulatorTest, TheBlockIsReadWholeWithTheHsCanRegistersFor500k) {
    // The count is output only: whether it goes in as the right size, zero or a negative number,
    // the whole block is written and 1024 comes back.
    for (std::int32_t before : {1024, 0, -3}) {
        std::uint8_t block[1024] = {};
        std::int32_t count = before;
        ASSERT_EQ(qelzarGetConfiguration(handle, block, &count), 1);
        EXPECT_EQ(count, 1024);
        EXPECT_EQ(block[520], 0x05);
        EXPECT_EQ(block[521], 0xB8);
        EXPECT_EQ(block[522], 0x01);
    }
    // Only the reported number changes. The buffer below still has 1024 bytes although 2000 is
    // reported, so this setting shows whether a caller trusts the count beyond its own buffer.
    sim->SetConfigByteCount(2000);
    std::uint8_t block[1024];
    std::int32_t count = 0;
    ASSERT_EQ(qelzarGetConfiguration(handle, block, &count), 1);
    EXPECT_EQ(count, 2000) << "the count can be set for trying callers";
}

TEST_F(SimulatorTest, TheBlockIsTakenOnlyWholeAndReadBackAsSent) {
    const auto original = sim->ConfigBlock();
    std::vector<std::uint8_t> changed = original;
    changed[100] = 0x42;
    // The last byte is changed as well as one near the start, so a block stored only in part would
    // not compare equal at the end.
    changed[1023] = 0x99;
    // The sizes lie on both sides of 1024, at a distance of one, along with zero and a negative
    // number. The vector holds 1024 bytes, so 1025 must be turned down before any copying.
    for (std::int32_t count : {0, 1, 1023, 1025, -1}) {
        EXPECT_EQ(qelzarSendConfiguration(handle, changed.data(), count), 0) << count;
        EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Configuration block refused"});
    }
    // The stored block is compared after all five refusals, which shows that a refused block is
    // not taken in part either.
    EXPECT_EQ(sim->ConfigBlock(), original);
    ASSERT_EQ(qelzarSendConfiguration(handle, changed.data(), 1024), 1);
    std::uint8_t block[1024];
    std::int32_t count = 0;
    ASSERT_EQ(qelzarGetConfiguration(handle, block, &count), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(block, block + 1024), changed);
}

// --- the settings records ------------------------------------------------------------------

TEST_F(SimulatorTest, EachModelHasTheSettingsRecordOfItsOwn) {
    struct Case {
        std::int32_t type;
        bool tesk, qcan3;
    };
    const Case cases[] = {{DeviceTypeTesk, true, false},
                          {DeviceTypeQuibCan3, false, true},
                          {DeviceTypeOsko, false, false},
                          {DeviceTypeQuibCan2, false, false}};
    for (const Case& c : cases) {
        // The loop does not close the handle of the previous model. It relies on SetDevices
        // leaving the new device free to be opened, which the assertion on the new handle
        // confirms.
        sim->SetDevices({{c.type, 1}});
        handle = OpenFirstDevice();
        ASSERT_NE(handle, 0);
        TeskSettings tesk{};
        QCAN3Settings qcan3{};
        EXPECT_EQ(qelzarGetTeskSettings(handle, &tesk, TeskSettingsSize), c.tesk ? 1 : 0) << c.type;
        EXPECT_EQ(qelzarGetQCAN3Settings(handle, &qcan3, QCAN3SettingsSize), c.qcan3 ? 1 : 0) << c.type;
        // The stored record has the size of the model's own structure, 284 or 40 bytes, and is
        // empty for a model without one.
        EXPECT_EQ(sim->Settings().size(), c.tesk ? 284u : c.qcan3 ? 40u : 0u);
    }
}

TEST_F(SimulatorTest, ASettingsRecordOfTheWrongSizeIsRefused) {
    TeskSettings tesk{};
    ASSERT_EQ(qelzarGetTeskSettings(handle, &tesk, TeskSettingsSize), 1);
    const auto before = sim->Settings();
    for (std::int32_t size : {283, 285, 40, 0, -1}) {
        EXPECT_EQ(qelzarGetTeskSettings(handle, &tesk, size), 0) << size;
        // The record is altered before each set, so a set that was wrongly accepted would show up
        // as a difference in the stored settings below.
        tesk.can1.BRP = 7;
        EXPECT_EQ(qelzarSetTeskSettings(handle, &tesk, size, 1), 0) << size;
    }
    EXPECT_EQ(sim->Settings(), before);
    // Five wrong sizes, each tried with a get and a set, leave one error per refusal: ten in all.
    EXPECT_EQ(Errors().size(), 10u);
}

TEST_F(SimulatorTest, ASettingsRecordSetIsReadBackByteForByte) {
    for (std::int32_t type : {DeviceTypeTesk, DeviceTypeQuibCan3}) {
        sim->SetDevices({{type, 1}});
        handle = OpenFirstDevice();
        std::vector<std::uint8_t> record(type == DeviceTypeTesk ? 284 : 40);
        // Stepping by 7 gives neighbouring bytes different values, and no value repeats within 256
        // bytes, so shifted or swapped fields are caught. The pattern ignores what the fields
        // mean, so the test also requires that the device stores a record without judging its
        // contents.
        for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::vector<std::uint8_t> back(record.size());
        if (type == DeviceTypeTesk) {
            ASSERT_EQ(qelzarSetTeskSettings(handle, reinterpret_cast<TeskSettings*>(record.data()), 284, 1), 1);
            ASSERT_EQ(qelzarGetTeskSettings(handle, reinterpret_cast<TeskSettings*>(back.data()), 284), 1);
        } else {
            ASSERT_EQ(qelzarSetQCAN3Settings(handle, reinterpret_cast<QCAN3Settings*>(record.data()), 40, 1), 1);
            ASSERT_EQ(qelzarGetQCAN3Settings(handle, reinterpret_cast<QCAN3Settings*>(back.data()), 40), 1);
        }
        EXPECT_EQ(back, record) << type;
    }
}

// The default first channel carries real timing: 20 MHz / (BRP * quanta).
TEST_F(SimulatorTest, TheDefaultFirstChannelIsTimedFor500k) {
    for (std::int32_t type : {DeviceTypeTesk, DeviceTypeQuibCan3}) {
        sim->SetDevices({{type, 1}});
        const auto record = sim->Settings();
        // The first channel sits at the very start of both kinds of record, so copying the leading
        // bytes serves for either model. Moving it within a record would break this.
        CanSettings can1{};
        std::memcpy(&can1, record.data(), sizeof can1);
        // A bit is one fixed quantum plus the three segments. For 500000 bits per second from 20
        // MHz, BRP times quanta must be 40, for example 2 times 20 or 4 times 10. BRP is checked
        // first because it is a divisor.
        const int quanta = 1 + can1.TqProp + can1.TqSeg1 + can1.TqSeg2;
        ASSERT_GT(can1.BRP, 0);
        EXPECT_EQ(20000000 / (can1.BRP * quanta), 500000) << type;
        // CAN timing does not allow the resynchronisation jump to be longer than the second phase
        // segment, since a bit can be shortened by no more than that.
        EXPECT_LE(can1.TqSync, can1.TqSeg2);
        EXPECT_GT(can1.TqSeg1, can1.TqSeg2) << "sample point past the middle";
    }
}

// --- the ISO 15765 call --------------------------------------------------------------------

TEST_F(SimulatorTest, TheIso15765CallIsLoggedWithBothRecords) {
    std::uint8_t parameters[72];
    // Every byte equals its index, so a log that copied from the wrong offset or too few bytes
    // would differ.
    for (int i = 0; i < 72; ++i) parameters[i] = static_cast<std::uint8_t>(i);
    DeviceMessage flowControl = CanRecord(0, 0x7E0, {0x30});
    sim->ClearLog();
    EXPECT_EQ(qelzarSetISO15765RxParameters(handle, 1, 0, parameters, &flowControl, 100, 3, 0, 0), 1);
    const auto calls = sim->Calls("qelzarSetISO15765RxParameters");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].args.size(), 9u);
    EXPECT_EQ(calls[0].args[0], handle);
    EXPECT_EQ(calls[0].args[5], 100);
    EXPECT_EQ(calls[0].args[6], 3);
    // The log keeps what the two pointers refer to, not just their values: 72 bytes of parameters,
    // then the message record of 64 bytes. Tests of callers can therefore inspect the contents
    // after the caller's buffers are gone.
    ASSERT_EQ(calls[0].data.size(), 72u + 64u);
    EXPECT_EQ(std::vector<std::uint8_t>(calls[0].data.begin(), calls[0].data.begin() + 72),
              std::vector<std::uint8_t>(parameters, parameters + 72));
    EXPECT_EQ(std::memcmp(calls[0].data.data() + 72, &flowControl, 64), 0);
}

// --- hostile values, never a write outside the buffers ---------------------------------------

TEST_F(SimulatorTest, TheHostileLibraryWritesOnlyWithinTheCallersBuffers) {
    sim->SetDevices({{DeviceTypeTesk, 1}, {DeviceTypeOsko, 2}, {DeviceTypeQuibCan3, 3}});
    handle = OpenFirstDevice();
    ASSERT_NE(handle, 0);
    // The text is fetched while the library still behaves, because hostile descriptions come
    // without a closing zero. It needs at least 10 characters for the comparison of the cut text
    // further down.
    const std::string invalidNetwork = ErrorShortText(ErrorInvalidNetwork);
    ASSERT_GE(invalidNetwork.size(), 10u);
    sim->SetHostile(ZarsimHostileAll);
    // Buffers are filled with this value and given spare room behind the part the library may use.
    // Any spare byte that no longer holds it marks a write past the limit.
    constexpr std::uint8_t untouched = 0xA5;
    auto allBytesAre = [](const void* p, std::size_t size, std::uint8_t value) {
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        return std::all_of(bytes, bytes + size, [value](std::uint8_t b) { return b == value; });
    };

    {  // the find: one record into room for one, 50 reported
        ZarDevice found[3];
        std::memset(found, untouched, sizeof found);
        std::int32_t room = 1;
        ASSERT_EQ(qelzarFindZarDevices(0xFFFF, found, &room), 1);
        EXPECT_EQ(room, ZarsimHostileFoundCount);
        EXPECT_EQ(found[0].serialNumber, 1);
        EXPECT_TRUE(allBytesAre(&found[1], 2 * sizeof(ZarDevice), untouched));
        // With no room given, the count is still the false one. Filling in a record would now be a
        // write the caller did not allow for.
        room = 0;
        ASSERT_EQ(qelzarFindZarDevices(0xFFFF, found, &room), 1);
        EXPECT_EQ(room, ZarsimHostileFoundCount);
        EXPECT_TRUE(allBytesAre(&found[1], 2 * sizeof(ZarDevice), untouched));
    }
    {  // the read of messages: 20000 records at most, and only those it has
        for (int i = 0; i < 20005; ++i) ASSERT_TRUE(sim->Queue(CanRecord(NETID_HSCAN, 0x100, {}), 0.5));
        // One record more than a read may deliver; the one at index 20000 is the guard.
        std::vector<DeviceMessage> buffer(20001);
        std::memset(buffer.data(), untouched, buffer.size() * sizeof(DeviceMessage));
        std::int32_t count = 0, errors = 0;
        ASSERT_EQ(qelzarGetMessages(handle, buffer.data(), &count, &errors), 1);
        EXPECT_EQ(count, ZarsimHostileHugeCount);
        EXPECT_EQ(errors, ZarsimHostileHugeCount);
        EXPECT_EQ(buffer[19999].ArbitrationId, 0x100u);
        // The lengths inside the records are false too. Both exceed the 64 bytes of a whole
        // record, so a caller that used them unchecked as a loop bound would run out of it.
        EXPECT_EQ(buffer[19999].DataLength, 255);
        EXPECT_EQ(buffer[19999].HeaderLength, 200);
        EXPECT_TRUE(allBytesAre(&buffer[20000], sizeof(DeviceMessage), untouched));

        // The reported counts alternate between huge and negative. The negative turn must write
        // nothing and take nothing, so the 5 records left from the first read stay queued and
        // arrive on the third, again under a huge count.
        std::memset(buffer.data(), untouched, buffer.size() * sizeof(DeviceMessage));
        ASSERT_EQ(qelzarGetMessages(handle, buffer.data(), &count, &errors), 1);  // the negative turn
        EXPECT_EQ(count, ZarsimHostileNegativeCount);
        EXPECT_EQ(errors, ZarsimHostileNegativeCount);
        EXPECT_TRUE(allBytesAre(buffer.data(), buffer.size() * sizeof(DeviceMessage), untouched));
        EXPECT_EQ(sim->Queued(), 5);

        ASSERT_EQ(qelzarGetMessages(handle, buffer.data(), &count, &errors), 1);
        EXPECT_EQ(count, ZarsimHostileHugeCount);
        EXPECT_EQ(buffer[4].ArbitrationId, 0x100u);
        EXPECT_TRUE(allBytesAre(&buffer[5], sizeof(DeviceMessage), untouched));
        EXPECT_EQ(sim->Queued(), 0);
    }
    {  // the read of errors: 600 numbers at most
        for (int i = 0; i < 700; ++i) ASSERT_TRUE(sim->QueueError(ErrorInvalidNetwork));
        std::int32_t numbers[601];
        // The marker is a number that no test queues as an error, so the guard at index 600 cannot
        // be mistaken for a delivered one.
        std::fill(std::begin(numbers), std::end(numbers), -77);
        std::int32_t count = 0;
        ASSERT_EQ(qelzarGetErrorMessages(handle, numbers, &count), 1);
        EXPECT_EQ(count, ZarsimHostileHugeCount);
        EXPECT_EQ(numbers[0], ErrorInvalidNetwork);
        // Every place holds a listed error; the 100 beyond them are counted,
        // for a later read.
        EXPECT_EQ(numbers[599], ErrorInvalidNetwork);
        EXPECT_EQ(numbers[600], -77);
    }
    {  // descriptions: every byte of the lengths given, no more, no zero
        // Two bytes longer than the lengths given below, 10 and 20, so a closing zero written just
        // past the end would overwrite a guard character.
        char shortText[12], longText[22];
        std::memset(shortText, '#', sizeof shortText);
        std::memset(longText, '#', sizeof longText);
        std::int32_t shortLength = 10, longLength = 20, severity = -1, restart = -1;
        qelzarGetErrorInfo(ErrorInvalidNetwork, shortText, longText, &shortLength, &longLength, &severity, &restart);
        EXPECT_EQ(shortLength, 10);
        EXPECT_EQ(longLength, 20);
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(shortText[i]))) << i;
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(longText[i]))) << i;
        // The length is given explicitly because no zero ends the text; reading it as an ordinary
        // string would run on into the guard. The expected part of "Invalid network" is "Invalid
        // ne".
        EXPECT_EQ(std::string(shortText, 10), invalidNetwork.substr(0, 10));
        EXPECT_EQ(std::string(shortText + 10, 2), "##");
        EXPECT_EQ(std::string(longText + 20, 2), "##");
        for (std::int32_t length : {0, -1}) {
            std::memset(shortText, '#', sizeof shortText);
            shortLength = length;
            qelzarGetErrorInfo(ErrorInvalidNetwork, shortText, longText, &shortLength, &longLength, &severity,
                               &restart);
            EXPECT_TRUE(allBytesAre(shortText, sizeof shortText, '#')) << length;
        }
    }
    {  // the configuration block: 1024 bytes written, 5000 reported
        std::uint8_t block[1025];
        std::memset(block, untouched, sizeof block);
        std::int32_t count = 1024;
        ASSERT_EQ(qelzarGetConfiguration(handle, block, &count), 1);
        EXPECT_EQ(count, ZarsimHostileConfigByteCount);
        EXPECT_EQ(block[0], 1);  // the serial number's low byte
        EXPECT_EQ(block[1024], untouched);
    }
    {  // time stamps: NaN, +infinity, -infinity in turn
        DeviceMessage record = CanRecord(NETID_HSCAN, 1, {});
        double stamps[4] = {};
        // This record was never delivered and would normally be refused, yet the hostile library
        // answers 1 each time. A caller therefore cannot rely on the result alone and has to check
        // that the stamp is finite. The fourth call shows that the cycle of three starts over.
        for (double& stamp : stamps) ASSERT_EQ(qelzarGetTimeStampForMsg(handle, &record, &stamp), 1);
        EXPECT_TRUE(std::isnan(stamps[0]));
        EXPECT_EQ(stamps[1], std::numeric_limits<double>::infinity());
        EXPECT_EQ(stamps[2], -std::numeric_limits<double>::infinity());
        EXPECT_TRUE(std::isnan(stamps[3]));
    }
}
