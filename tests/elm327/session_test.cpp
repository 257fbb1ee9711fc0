// The adapter session against the stand-in adapter on a pseudo-terminal:
// what it sends for each network, the records its answers become, every
// failure text, the monitor between commands, and a misbehaving adapter.
// Each wait is bounded: a session that hangs fails its test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "elm327/adapter_session.h"
#include "tests/elm327/stand_in_adapter.h"
#include "tests/records.h"

namespace {

using elm::Failure;

// Collects what a session reports. Monitored frames and errors arrive while the test thread is
// doing something else, so each callback takes the lock, and the accessors return copies that can
// be examined without holding it. A test polls these copies until the expected event appears or
// its deadline passes.
struct Recorder : elm::SessionEvents {
    void Received(const DeviceMessage& record, double seconds) override {
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(record);
        stamps.push_back(seconds);
    }
    void Error(std::int32_t number) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(number);
    }
    void Lose(Lost kind, std::uint8_t network, std::uint64_t count) override {
        std::lock_guard<std::mutex> lock(mutex);
        losses.push_back({kind, network, count});
    }
    struct Loss {
        Lost kind;
        std::uint8_t network;
        std::uint64_t count;
    };
    std::vector<DeviceMessage> Records() {
        std::lock_guard<std::mutex> lock(mutex);
        return records;
    }
    std::vector<std::int32_t> Errors() {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
    // Works on the copy Errors returns and takes no lock itself: Errors locks the same mutex, and
    // a std::mutex must not be locked twice by one thread.
    bool HasError(Failure failure, std::uint8_t network) {
        const std::vector<std::int32_t> all = Errors();
        return std::find(all.begin(), all.end(), elm::ErrorNumber(failure, network)) != all.end();
    }
    std::mutex mutex;
    std::vector<DeviceMessage> records;
    // Runs parallel to records: both are appended under one lock, so the same index gives a record
    // and its time.
    std::vector<double> stamps;
    std::vector<std::int32_t> errors;
    std::vector<Loss> losses;
};

// A header-form record as the window builds it, its network left to the send.
DeviceMessage headerRecord(std::vector<std::uint8_t> header, std::vector<std::uint8_t> data) {
    return HeaderRecord(NETID_DEVICE, std::move(header), std::move(data));
}

// The flag and not the size of the id decides between the two id lengths, so a test can build an
// 11-bit record with an id that does not fit, such as 0x800.
DeviceMessage canRecord(std::uint32_t id, bool extended, std::vector<std::uint8_t> data) {
    return CanRecord(NETID_DEVICE, id, std::move(data), extended ? StatusExtendedId : 0);
}

// The braces build the vector from the pointer range, not from two elements. As a vector, a fixed
// array in a record can be compared by content and printed when a test fails.
std::vector<std::uint8_t> bytesOf(const std::uint8_t* bytes, std::size_t count) { return {bytes, bytes + count}; }

// Short time-outs: the misbehaving cases wait for them.
constexpr elm::SessionTimeouts testTimeouts{1500, 800, 1500};

// Gives each test a connected and configured session whose adapter has an empty command list, so a
// test sees only the commands it caused.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<elm::AdapterSession>(events, testTimeouts);
        elm::PortSetting port;
        port.path = adapter.Port();
        // One rate is given, so the connection must succeed at the first one asked; the search
        // over several rates has its own test.
        port.bauds = {38400};
        std::string identity, why;
        unsigned baud = 0;
        ASSERT_TRUE(session->Connect(port, true, identity, baud, why)) << why;
        EXPECT_EQ(baud, 38400u);
        EXPECT_EQ(identity, "ELM327 v1.5");
        ASSERT_TRUE(session->Configure(why)) << why;
        // The set-up commands are dropped here. Without this, the exact command lists the tests
        // compare would all begin with them.
        adapter.ClearCommands();
    }

    // The commands sent since the last check, without the monitor's stop.
    std::vector<std::string> TakeCommands() {
        // The monitor's ATMA is sent on its own after a call returns. Tests that want it in the
        // list wait for it first; the others remove it before comparing.
        std::vector<std::string> commands = adapter.Commands();
        adapter.ClearCommands();
        return commands;
    }

    // The order of these three matters. Members are destroyed last to first, so the session ends
    // while the recorder it reports to and the adapter it talks to still exist.
    StandInAdapter adapter;
    Recorder events;
    std::unique_ptr<elm::AdapterSession> session;
};

TEST_F(SessionTest, ConfigureSendsTheSettingsTheLibraryReads) {
    // Fresh session to see the whole start.
    StandInAdapter fresh;
    // A second adapter and session are needed because SetUp has already cleared the fixture's own
    // commands.
    Recorder recorder;
    elm::AdapterSession other(recorder, testTimeouts);
    elm::PortSetting port;
    port.path = fresh.Port();
    port.bauds = {38400};
    std::string identity, why;
    unsigned baud = 0;
    ASSERT_TRUE(other.Connect(port, true, identity, baud, why)) << why;
    ASSERT_TRUE(other.Configure(why)) << why;
    // The order is part of the check. ATD restores the adapter's defaults, so it has to come
    // before the settings; sent later, it would undo them.
    EXPECT_EQ(fresh.Commands(),
              (std::vector<std::string>{"ATI", "ATD", "ATE0", "ATL0", "ATS0", "ATH1", "ATAL", "ATCAF0", "ATD1"}));
    EXPECT_TRUE(recorder.Errors().empty());
}

// One message and what must come of it. The last entry of commands has to be the data bytes,
// because the second half of the test expects that entry alone when the same message is sent
// again.
struct TransmitCase {
    const char* name;
    std::uint8_t network;
    DeviceMessage sent;
    std::vector<std::string> commands;  // what the adapter reads, in order
    DeviceMessage answer;               // the received record (network and flags apart)
};

class TransmitOnEachBus : public SessionTest, public ::testing::WithParamInterface<TransmitCase> {};

TEST_P(TransmitOnEachBus, SendsProtocolHeaderAndDataAndDeliversEchoAndAnswer) {
    const TransmitCase& c = GetParam();
    // The 29-bit cases need a vehicle on protocol 7, which is 29-bit CAN at 500 kbit/s; the
    // message would otherwise find nobody of its kind to answer.
    if (c.network == NETID_HSCAN && (c.sent.StatusFlags & StatusExtendedId)) adapter.SetVehicleProtocols({7});
    ASSERT_TRUE(session->Transmit(c.sent, c.network));
    // The monitor starts afterwards (whether the adapter has read its ATMA
    // yet or not).
    std::vector<std::string> commands = TakeCommands();
    if (!commands.empty() && commands.back() == "ATMA") commands.pop_back();
    EXPECT_EQ(commands, c.commands);

    const std::vector<DeviceMessage> records = events.Records();
    // Both records are there as soon as Transmit returns, the sent message first. The count is
    // checked fatally because the lines below index both.
    ASSERT_EQ(records.size(), 2u);
    const DeviceMessage& echo = records[0];
    // The record was built with NETID_DEVICE, so this also shows that the network given to the
    // send is written into the delivered copy.
    EXPECT_EQ(echo.Network, c.network);
    EXPECT_TRUE(echo.StatusFlags & StatusTransmitted);
    EXPECT_EQ(bytesOf(echo.DataBytes, echo.DataLength), bytesOf(c.sent.DataBytes, c.sent.DataLength));
    const DeviceMessage& answer = records[1];
    EXPECT_EQ(answer.Network, c.network);
    EXPECT_FALSE(answer.StatusFlags & StatusTransmitted);
    EXPECT_EQ(bytesOf(answer.DataBytes, answer.DataLength), bytesOf(c.answer.DataBytes, c.answer.DataLength));
    if (c.network == NETID_HSCAN) {
        EXPECT_EQ(echo.ArbitrationId, c.sent.ArbitrationId);
        EXPECT_EQ(answer.ArbitrationId, c.answer.ArbitrationId);
        EXPECT_EQ(answer.StatusFlags & StatusExtendedId, c.answer.StatusFlags & StatusExtendedId);
    } else {
        // The left side uses the record's own length and the right side a fixed 3, so a header
        // delivered with a wrong length fails too.
        EXPECT_EQ(bytesOf(echo.HeaderBytes, echo.HeaderLength), bytesOf(c.sent.HeaderBytes, 3));
        EXPECT_EQ(bytesOf(answer.HeaderBytes, answer.HeaderLength), bytesOf(c.answer.HeaderBytes, 3));
    }
    EXPECT_LE(events.stamps[0], events.stamps[1]);

    // The next message goes on the same bus with the same header: only its
    // data bytes (on ISO: on the protocol that answered).
    ASSERT_TRUE(session->Transmit(c.sent, c.network));
    commands = TakeCommands();
    // The ATMA that follows the first message may be read only after the first list was taken, so
    // it can stand at the front here as well as at the end; it is removed wherever it is.
    commands.erase(std::remove(commands.begin(), commands.end(), "ATMA"), commands.end());
    // For J1850 VPW the first send gives ATSP2, ATSH686AF1 and 010D, the second 010D alone. For
    // ISO the session has kept protocol 3, so neither the failed ATSP5 nor ATSP3 is sent again.
    EXPECT_EQ(commands, std::vector<std::string>{c.commands.back()});
}

// The commands follow from the bytes of the message: header 68 6A F1 becomes ATSH686AF1 and data
// 01 0D becomes 010D. A 29-bit id is split: from 18DB33F1 the low three bytes go into ATSHDB33F1,
// and the top byte is the priority, sent only when it is not the default, so 10DB33F1 adds ATCP10.
// After a change of protocol the header is set again, as the ISO case shows.
INSTANTIATE_TEST_SUITE_P(
    Buses, TransmitOnEachBus,
    ::testing::Values(
        TransmitCase{"J1850Vpw", NETID_JVPW, headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D}),
                     {"ATSP2", "ATSH686AF1", "010D"}, headerRecord({0x48, 0x6B, 0x10}, {0x41, 0x0D, 0x32})},
        TransmitCase{"FordScp", NETID_FORDSCP, headerRecord({0x61, 0x6A, 0xF1}, {0x01, 0x0C}),
                     {"ATSP1", "ATSH616AF1", "010C"}, headerRecord({0x41, 0x6B, 0x10}, {0x41, 0x0C, 0x1A, 0xF8})},
        // The fast init finds no vehicle; ISO 9141-2's 5-baud init does.
        TransmitCase{"Iso", NETID_ISO, headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x05}),
                     {"ATSP5", "ATSH686AF1", "0105", "ATSP3", "ATSH686AF1", "0105"},
                     headerRecord({0x48, 0x6B, 0x10}, {0x41, 0x05, 0x7B})},
        TransmitCase{"HsCan11", NETID_HSCAN, canRecord(0x7DF, false, {0x02, 0x01, 0x0D}),
                     {"ATSP6", "ATSH7DF", "02010D"},
                     canRecord(0x7E8, false, {0x03, 0x41, 0x0D, 0x32, 0, 0, 0, 0})},
        // The adapter's default priority, 18, needs no ATCP.
        TransmitCase{"HsCan29", NETID_HSCAN, canRecord(0x18DB33F1, true, {0x02, 0x01, 0x0D}),
                     {"ATSP7", "ATSHDB33F1", "02010D"},
                     canRecord(0x18DAF110, true, {0x03, 0x41, 0x0D, 0x32, 0, 0, 0, 0})},
        TransmitCase{"HsCan29OtherPriority", NETID_HSCAN, canRecord(0x10DB33F1, true, {0x02, 0x01, 0x0D}),
                     {"ATSP7", "ATCP10", "ATSHDB33F1", "02010D"},
                     canRecord(0x18DAF110, true, {0x03, 0x41, 0x0D, 0x32, 0, 0, 0, 0})}),
    [](const ::testing::TestParamInfo<TransmitCase>& param) { return std::string(param.param.name); });

TEST_F(SessionTest, TheSameHeaderIsNotSetTwiceAndTheMonitorRunsBetweenMessages) {
    const DeviceMessage request = headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D});
    ASSERT_TRUE(session->Transmit(request, NETID_JVPW));
    ASSERT_TRUE(adapter.WaitForMonitoring(2000));
    // Background traffic arrives as J1850 VPW records.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (events.Records().size() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<DeviceMessage> seen = events.Records();
    // Two of the five are the sent message and its answer, so the third is the first frame that
    // came from monitoring.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(bytesOf(seen[2].HeaderBytes, 3), (std::vector<std::uint8_t>{0x88, 0x29, 0x10}));
    EXPECT_EQ(seen[2].Network, NETID_JVPW);
    adapter.ClearCommands();
    ASSERT_TRUE(session->Transmit(request, NETID_JVPW));
    // The monitor stopped by a character, then only the message.
    EXPECT_TRUE(adapter.WaitForCommand("ATMA", 2000));
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"010D", "ATMA"}));
    EXPECT_TRUE(events.Errors().empty());
}

// One scripted reply and its consequences. The flag sent is both the result Transmit must give and
// whether a transmitted record must appear. Errors are compared as a whole list in order, and each
// loss listed must have been reported with a count of 1.
struct FailureCase {
    const char* name;
    std::vector<std::string> reply;
    bool sent;
    std::vector<Failure> errors;
    std::vector<elm::SessionEvents::Lost> losses;
};

class FailureLines : public SessionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureLines, EachTextBecomesItsErrorOrLoss) {
    const FailureCase& c = GetParam();
    const DeviceMessage request = headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D});
    // The bus is chosen first, so that the reply is the message's own.
    ASSERT_TRUE(session->Transmit(request, NETID_JVPW));
    // The position of the first record the second message can produce. It is used as an index
    // further down, once the size has been checked to be larger.
    const std::size_t before = events.Records().size();
    adapter.ReplyNextMessageWith(c.reply);
    EXPECT_EQ(session->Transmit(request, NETID_JVPW), c.sent);
    std::vector<std::int32_t> expected;
    for (Failure f : c.errors) expected.push_back(elm::ErrorNumber(f, NETID_JVPW));
    // The list covers the whole test, so this also shows that the first, ordinary message caused
    // no error.
    EXPECT_EQ(events.Errors(), expected);
    ASSERT_EQ(events.losses.size(), c.losses.size());
    for (std::size_t i = 0; i < c.losses.size(); ++i) {
        EXPECT_EQ(events.losses[i].kind, c.losses[i]);
        EXPECT_EQ(events.losses[i].network, NETID_JVPW);
        EXPECT_EQ(events.losses[i].count, 1u);
    }
    // A message that went out comes back as transmitted.
    const std::vector<DeviceMessage> records = events.Records();
    ASSERT_GE(records.size(), before);
    const bool echoed = records.size() > before && (records[before].StatusFlags & StatusTransmitted);
    EXPECT_EQ(echoed, c.sent);
}

using Lost = elm::SessionEvents::Lost;
// The cases fall into two groups. Where the message went out but its answer is absent, damaged or
// unreadable, as with NO DATA or BUFFER FULL, the send still succeeds; where the adapter reports
// that it could not do its work, the send fails. A data line marked as damaged is counted as a
// loss, while the bare text DATA ERROR is an error. In WrongCheckByte the adapter prints no
// complaint at all: the session itself finds that the last byte, 00, does not fit the others.
INSTANTIATE_TEST_SUITE_P(
    Texts, FailureLines,
    ::testing::Values(FailureCase{"UnableToConnect", {"UNABLE TO CONNECT"}, false, {Failure::UnableToConnect}, {}},
                      FailureCase{"BusBusy", {"BUS BUSY"}, false, {Failure::BusBusy}, {}},
                      FailureCase{"BusError", {"BUS ERROR"}, false, {Failure::BusError}, {}},
                      FailureCase{"CanError", {"CAN ERROR"}, false, {Failure::CanError}, {}},
                      FailureCase{"DataError", {"DATA ERROR"}, true, {Failure::DataError}, {}},
                      FailureCase{"DamagedLine", {"48 6B 10 41 0D 32 00 <DATA ERROR"}, true, {}, {Lost::Damaged}},
                      FailureCase{"WrongCheckByte", {"486B10410D3200"}, true, {}, {Lost::Damaged}},
                      FailureCase{"RxError", {"<RX ERROR"}, true, {Failure::RxError}, {}},
                      FailureCase{"BufferFull", {"BUFFER FULL"}, true, {}, {Lost::Overrun}},
                      FailureCase{"Stopped", {"STOPPED"}, false, {Failure::Stopped}, {}},
                      FailureCase{"NoData", {"NO DATA"}, true, {Failure::NoData}, {}},
                      FailureCase{"BusInitError", {"BUS INIT: ...ERROR"}, false, {Failure::BusInitError}, {}},
                      FailureCase{"Question", {"?"}, false, {Failure::NotUnderstood}, {}},
                      FailureCase{"FeedbackError", {"FB ERROR"}, false, {Failure::FeedbackError}, {}},
                      FailureCase{"CanReset", {"ERR94"}, false, {Failure::CanReset}, {}},
                      FailureCase{"InternalError", {"ERR71"}, false, {Failure::InternalError}, {}},
                      FailureCase{"ActivityAlert", {"ACT ALERT"}, false, {Failure::ActivityAlert}, {}},
                      FailureCase{"LowPowerAlert", {"LP ALERT"}, false, {Failure::LowPowerAlert}, {}},
                      // The adapter restarted instead of answering: said once, set up again.
                      FailureCase{"LowVoltageReset", {"LV RESET"}, false,
                                  {Failure::LowVoltageReset, Failure::AdapterReset}, {}},
                      FailureCase{"IdentityInsteadOfAnAnswer", {"ELM327 v1.5"}, false, {Failure::AdapterReset}, {}},
                      FailureCase{"Garbage", {"%$#@!"}, true, {Failure::UnreadableLine}, {}}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// The refusals are decided before anything reaches the adapter, which the empty command list
// confirms. A header-form message needs three header bytes, so two are refused; 0x800 is one above
// 0x7FF, the largest 11-bit id. For MS CAN the network is what is refused, although 500000 is a
// rate the adapter has on another bus.
TEST_F(SessionTest, NetworksAndRatesTheAdapterLacksAreRefusedWithAReason) {
    const DeviceMessage header = headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D});
    EXPECT_FALSE(session->Transmit(header, NETID_J1708));
    EXPECT_FALSE(session->Transmit(canRecord(0x7DF, false, {1}), NETID_MSCAN));
    EXPECT_FALSE(session->Transmit(headerRecord({0x68, 0x6A}, {0x01, 0x0D}), NETID_JVPW));
    EXPECT_FALSE(session->Transmit(canRecord(0x800, false, {1}), NETID_HSCAN));
    EXPECT_FALSE(session->SetBitRate(125000, NETID_HSCAN));
    EXPECT_FALSE(session->SetBitRate(500000, NETID_MSCAN));
    EXPECT_EQ(events.Errors(), (std::vector<std::int32_t>{
                                   elm::ErrorNumber(Failure::NoSuchNetwork, NETID_J1708),
                                   elm::ErrorNumber(Failure::NoSuchNetwork, NETID_MSCAN),
                                   elm::ErrorNumber(Failure::HeaderRefused, NETID_JVPW),
                                   elm::ErrorNumber(Failure::HeaderRefused, NETID_HSCAN),
                                   elm::ErrorNumber(Failure::BitRateRefused, NETID_HSCAN),
                                   elm::ErrorNumber(Failure::NoSuchNetwork, NETID_MSCAN),
                               }));
    EXPECT_TRUE(TakeCommands().empty());
    // 250 kbit/s: protocol 8, monitored at once.
    EXPECT_TRUE(session->SetBitRate(250000, NETID_HSCAN));
    EXPECT_TRUE(adapter.WaitForCommand("ATMA", 2000));
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"ATSP8", "ATMA"}));
}

TEST_F(SessionTest, AMissingPromptFailsWithinTheTimeOutAndTheNextMessageWorks) {
    adapter.NoPromptAfter("010D");
    const DeviceMessage request = headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D});
    EXPECT_FALSE(session->Transmit(request, NETID_JVPW));
    EXPECT_TRUE(events.HasError(Failure::NoPrompt, NETID_JVPW));
    EXPECT_TRUE(session->Transmit(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0C}), NETID_JVPW));
}

TEST_F(SessionTest, AMonitorEndedByAFullBufferCountsTheLossAndStartsAgain) {
    ASSERT_TRUE(session->Transmit(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW));
    // The scripted end applies to a running monitor, so the test waits until there is one.
    ASSERT_TRUE(adapter.WaitForMonitoring(2000));
    adapter.EndMonitorWith({"BUFFER FULL"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (adapter.CountOf("ATMA") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One ATMA followed the message and one restarted the monitor. Counting exactly two shows that
    // the session does not keep restarting it.
    EXPECT_EQ(adapter.CountOf("ATMA"), 2);
    ASSERT_TRUE(adapter.WaitForMonitoring(2000));
    {
        // The monitor is running again and may report at this moment, so the list is read under
        // the recorder's lock. The braces release it before the next Transmit, whose callbacks
        // need the same mutex and would otherwise block for good.
        std::lock_guard<std::mutex> lock(events.mutex);
        ASSERT_EQ(events.losses.size(), 1u);
        EXPECT_EQ(events.losses[0].kind, Lost::Overrun);
        EXPECT_EQ(events.losses[0].network, NETID_JVPW);
    }
    EXPECT_TRUE(session->Transmit(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW));
}

TEST_F(SessionTest, GarbageWhileMonitoringIsReportedAndTrafficGoesOn) {
    ASSERT_TRUE(session->Transmit(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW));
    ASSERT_TRUE(adapter.WaitForMonitoring(2000));
    // The length is given because the text is raw bytes: three unprintable ones, a space, six
    // characters, then CR, LF and CR make 13. The parser drops the unprintable bytes and trims the
    // space, which leaves zz@@!! as the unreadable line.
    adapter.SendRaw(std::string("\x01\xFF\x80 zz@@!!\r\n\r", 13));
    adapter.SendRaw("48 6B 10 41");  // a line split over two writes
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Completes the line begun above, so the reader has to keep the first half across the pause.
    adapter.SendRaw(" 0D 32 C9\r");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!events.HasError(Failure::UnreadableLine, NETID_JVPW) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(events.HasError(Failure::UnreadableLine, NETID_JVPW));
    EXPECT_TRUE(session->Transmit(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW));
}

TEST_F(SessionTest, AHangUpMidLineFailsAtOnceAndEveryLaterCallFailsToo) {
    ASSERT_TRUE(session->Transmit(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW));
    adapter.HangUpOn("010C");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(session->Transmit(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0C}), NETID_JVPW));
    // Staying below the message time-out shows that the hang-up itself ended the call, not the
    // wait for a prompt.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(testTimeouts.messageMs));
    EXPECT_TRUE(events.HasError(Failure::Unplugged, NETID_JVPW));
    EXPECT_FALSE(session->Transmit(headerRecord({0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW));
    // The session stays failed for other kinds of call too: 500000 on HS CAN is a rate it would
    // accept on a live adapter.
    EXPECT_FALSE(session->SetBitRate(500000, NETID_HSCAN));
}

// Refused comfort settings do not stop the open, unlike a refused ATH1, which a later test shows
// to be fatal. Without ATS0 the lines keep their spaces, and without ATD1 they lack the length
// digit; the delivered record must be the same as from a full adapter.
TEST_F(SessionTest, AClonesMissingSettingsAreSaidAndItsLinesStillRead) {
    StandInAdapter clone;
    clone.Refuse("ATS0");
    clone.Refuse("ATD1");
    clone.Refuse("ATMA");
    Recorder recorder;
    elm::AdapterSession other(recorder, testTimeouts);
    elm::PortSetting port;
    port.path = clone.Port();
    port.bauds = {38400};
    std::string identity, why;
    unsigned baud = 0;
    ASSERT_TRUE(other.Connect(port, true, identity, baud, why)) << why;
    ASSERT_TRUE(other.Configure(why)) << why;
    ASSERT_TRUE(other.Transmit(canRecord(0x7DF, false, {0x02, 0x01, 0x0D}), NETID_HSCAN));
    const std::vector<DeviceMessage> records = recorder.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].ArbitrationId, 0x7E8u);
    EXPECT_EQ(bytesOf(records[1].DataBytes, records[1].DataLength),
              (std::vector<std::uint8_t>{0x03, 0x41, 0x0D, 0x32, 0, 0, 0, 0}));
    // The monitor is refused: said once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The refusal of ATMA arrives after Transmit has returned, so it is waited for. The errors
    // about settings belong to no bus and carry network 0.
    while (!recorder.HasError(Failure::MonitorMissing, NETID_HSCAN) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(recorder.HasError(Failure::LacksS0, 0));
    EXPECT_TRUE(recorder.HasError(Failure::LacksD1, 0));
    EXPECT_TRUE(recorder.HasError(Failure::MonitorMissing, NETID_HSCAN));
}

// A session opened and set up on the adapter, as the library's open does.
std::unique_ptr<elm::AdapterSession> OpenOn(StandInAdapter& adapter, Recorder& recorder, std::string& why,
                                            std::vector<unsigned> bauds = {38400}) {
    // The session keeps reporting to the recorder and talking to the adapter, so both must outlive
    // the pointer returned here.
    auto session = std::make_unique<elm::AdapterSession>(recorder, testTimeouts);
    elm::PortSetting port;
    port.path = adapter.Port();
    port.bauds = std::move(bauds);
    std::string identity;
    unsigned baud = 0;
    // Configure runs only after a successful Connect. On either failure the session is dropped and
    // null is returned, with the reason left in why for the caller to show.
    if (!session->Connect(port, true, identity, baud, why) || !session->Configure(why)) return nullptr;
    return session;
}

const DeviceMessage vpwRequest = HeaderRecord(NETID_DEVICE, {0x68, 0x6A, 0xF1}, {0x01, 0x0D});

TEST_F(SessionTest, AResetInTheMiddleFailsTheCallInFlightOnlyAndTheAdapterIsSetUpAgain) {
    // No traffic of its own: the records are the messages' alone.
    adapter.SetBackgroundRate(0);
    ASSERT_TRUE(session->Transmit(vpwRequest, NETID_JVPW));
    ASSERT_TRUE(adapter.WaitForMonitoring(2000));
    // A power dip while it monitors: LV RESET, its identity, the defaults.
    adapter.ResetNow(true);
    ASSERT_TRUE(adapter.WaitForCommand("ATMA", 2000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!events.HasError(Failure::AdapterReset, NETID_JVPW) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Cleared once the reset has been reported, so that the list below holds what the next message
    // causes.
    adapter.ClearCommands();
    const std::size_t before = events.Records().size();
    // No call was in flight: the next one sets the adapter up and goes out.
    ASSERT_TRUE(session->Transmit(vpwRequest, NETID_JVPW));
    ASSERT_TRUE(adapter.WaitForCommand("ATMA", 2000));
    // The restart has already restored the defaults, so neither ATI nor ATD is needed and the
    // settings begin at ATE0. Protocol and header were lost as well: ATSP2 and ATSH686AF1 come
    // again although the message is the same as before.
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"ATE0", "ATL0", "ATS0", "ATH1", "ATAL", "ATCAF0", "ATD1",
                                                        "ATSP2", "ATSH686AF1", "010D", "ATMA"}));
    const std::vector<DeviceMessage> records = events.Records();
    ASSERT_EQ(records.size(), before + 2);
    EXPECT_EQ(bytesOf(records.back().DataBytes, records.back().DataLength),
              (std::vector<std::uint8_t>{0x41, 0x0D, 0x32}));
    EXPECT_EQ(events.Errors(), (std::vector<std::int32_t>{elm::ErrorNumber(Failure::LowVoltageReset, NETID_JVPW),
                                                          elm::ErrorNumber(Failure::AdapterReset, NETID_JVPW)}));

    // A restart in answer to a message: that call fails, the next works.
    adapter.ResetOn("010C", false);
    EXPECT_FALSE(session->Transmit(HeaderRecord(NETID_DEVICE, {0x68, 0x6A, 0xF1}, {0x01, 0x0C}), NETID_JVPW));
    EXPECT_TRUE(session->Transmit(vpwRequest, NETID_JVPW));
    // Two errors came from the power dip, LV RESET and the reset itself. This restart prints no LV
    // RESET and adds just one, which makes three.
    EXPECT_EQ(events.Errors().size(), 3u);
    EXPECT_EQ(events.Errors().back(), elm::ErrorNumber(Failure::AdapterReset, NETID_JVPW));
    EXPECT_EQ(bytesOf(events.Records().back().DataBytes, 3), (std::vector<std::uint8_t>{0x41, 0x0D, 0x32}));
}

// Without the identity line there is no direct sign of a restart. The session has to conclude it
// from the returned echo and the missing headers, at the price of the message it was sending.
TEST_F(SessionTest, AResetWhoseIdentityWasMissedIsToldByItsEchoAndLinesAsAfterAReset) {
    adapter.SetBackgroundRate(0);
    const DeviceMessage request = canRecord(0x7DF, false, {0x02, 0x01, 0x0D});
    ASSERT_TRUE(session->Transmit(request, NETID_HSCAN));
    // The identity lost on the line: the adapter echoes again, and prints
    // CAN answers without headers, as its defaults say.
    adapter.ResetNow(false, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The call in flight fails; the next one works.
    EXPECT_FALSE(session->Transmit(request, NETID_HSCAN));
    EXPECT_TRUE(events.HasError(Failure::AdapterReset, NETID_HSCAN));
    const std::size_t before = events.Records().size();
    ASSERT_TRUE(session->Transmit(request, NETID_HSCAN));
    const std::vector<DeviceMessage> records = events.Records();
    ASSERT_EQ(records.size(), before + 2);
    // The id can only be read from a line with its header, so it shows that the settings are back
    // in force.
    EXPECT_EQ(records.back().ArbitrationId, 0x7E8u);
    EXPECT_EQ(bytesOf(records.back().DataBytes, 4), (std::vector<std::uint8_t>{0x03, 0x41, 0x0D, 0x32}));
}

// An adapter that refuses ATCAF0 goes on putting a length byte before the data. The session can
// use that when the first byte typed is exactly the number of bytes after it, and has to refuse
// the message when it is not.
TEST(SessionClone, WithoutAtcaf0TheBusSeesTheTypedBytesOrTheMessageIsRefused) {
    StandInAdapter clone;
    clone.Refuse("ATCAF0");
    Recorder recorder;
    std::string why;
    const auto session = OpenOn(clone, recorder, why);
    ASSERT_TRUE(session) << why;
    EXPECT_EQ(recorder.Errors(), std::vector<std::int32_t>{elm::ErrorNumber(Failure::LacksCAF0, 0)});
    // A single frame whose first byte is the length of the rest: the
    // adapter is given the rest and puts the length back.
    ASSERT_TRUE(session->Transmit(CanRecord(NETID_DEVICE, 0x7DF, {0x02, 0x01, 0x0D}), NETID_HSCAN));
    // From 02 01 0D only 010D is typed. The adapter puts the 02 back and fills up to eight bytes,
    // so the bus sees 02 01 0D and five zeros, while the transmitted record shows the three bytes
    // the user gave.
    EXPECT_EQ(clone.CountOf("010D"), 1);
    ASSERT_EQ(clone.BusFrames().size(), 1u);
    EXPECT_EQ(clone.BusFrames()[0], (std::vector<std::uint8_t>{0x02, 0x01, 0x0D, 0, 0, 0, 0, 0}));
    const std::vector<DeviceMessage> records = recorder.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(bytesOf(records[0].DataBytes, records[0].DataLength), (std::vector<std::uint8_t>{0x02, 0x01, 0x0D}));
    EXPECT_EQ(bytesOf(records[1].DataBytes, 4), (std::vector<std::uint8_t>{0x03, 0x41, 0x0D, 0x32}));
    // Anything else would reach the bus with a byte the user did not type.
    for (const std::vector<std::uint8_t>& data : std::vector<std::vector<std::uint8_t>>{
             {0x03, 0x01, 0x0D}, {0x01, 0x01, 0x0D}, {0x00, 0x0D}, {0x02}, {0x10, 0x14, 0x49, 0x02}}) {
        // In none of these does the first byte count the rest: 03 stands before two bytes, 01
        // before two, 00 before one, 02 before none, and 10, which is 16, before three.
        EXPECT_FALSE(session->Transmit(CanRecord(NETID_DEVICE, 0x7DF, data), NETID_HSCAN));
        EXPECT_TRUE(recorder.HasError(Failure::RawCanRefused, NETID_HSCAN));
    }
    // Still the one frame from the accepted message, so none of the refused ones reached the bus.
    EXPECT_EQ(clone.BusFrames().size(), 1u);
}

// The top byte of a 29-bit id can be changed only through ATCP. With that refused, 10DB33F1 would
// go out under another id than the one asked for, so it is not sent at all, while 18DB33F1 needs
// no ATCP and still works.
TEST(SessionClone, WithoutAtcpOnlyTheDefaultPriorityGoesOut) {
    StandInAdapter clone;
    clone.Refuse("ATCP10");
    clone.SetVehicleProtocols({7});
    Recorder recorder;
    std::string why;
    const auto session = OpenOn(clone, recorder, why);
    ASSERT_TRUE(session) << why;
    const DeviceMessage other = CanRecord(NETID_DEVICE, 0x10DB33F1, {0x02, 0x01, 0x0D}, StatusExtendedId);
    EXPECT_FALSE(session->Transmit(other, NETID_HSCAN));
    // Two errors with different reach: the missing command belongs to the adapter as a whole and
    // has network 0, the refused message belongs to HS CAN.
    EXPECT_TRUE(recorder.HasError(Failure::LacksCP, 0));
    EXPECT_TRUE(recorder.HasError(Failure::PriorityRefused, NETID_HSCAN));
    EXPECT_TRUE(clone.BusFrames().empty());
    // The default priority, 18: ATSH alone.
    ASSERT_TRUE(session->Transmit(CanRecord(NETID_DEVICE, 0x18DB33F1, {0x02, 0x01, 0x0D}, StatusExtendedId),
                                  NETID_HSCAN));
    EXPECT_EQ(clone.BusFrames().size(), 1u);
    // Not asked again.
    EXPECT_FALSE(session->Transmit(other, NETID_HSCAN));
    // The second attempt failed without a new ATCP10, so the session remembers the refusal and
    // does not ask for each message.
    EXPECT_EQ(clone.CountOf("ATCP10"), 1);
}

struct NoiseCase {
    const char* name;
    std::vector<std::string> answer;  // ATH1's, the given number of times
    int times;
    bool opens;
    const char* reason;  // of a failed open
};

class SettingAnswers : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(SettingAnswers, NoiseIsReadThroughAndOnlyARealRefusalFailsTheOpen) {
    const NoiseCase& c = GetParam();
    StandInAdapter noisy;
    noisy.AnswerWith("ATH1", c.answer, c.times);
    Recorder recorder;
    std::string why;
    const auto session = OpenOn(noisy, recorder, why);
    EXPECT_EQ(session != nullptr, c.opens) << why;
    if (!c.opens) {
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // There is no session after a failed open, so the rest of the test cannot run.
        return;
    }
    // Noise that was read through is not reported to the user as an error.
    EXPECT_TRUE(recorder.Errors().empty());
    ASSERT_TRUE(session->Transmit(vpwRequest, NETID_JVPW));
    EXPECT_EQ(recorder.Records().size(), 2u);
}

// An OK counts even with noise before it, on its own line or on the line above. An unreadable or
// absent answer gets one more try, so noise once is forgiven and noise twice fails the open. A
// question mark is a clear answer, and one is enough to fail it.
INSTANTIATE_TEST_SUITE_P(
    Noise, SettingAnswers,
    ::testing::Values(NoiseCase{"OkWithinNoise", {"~#OK"}, 1, true, ""},
                      NoiseCase{"NoiseLineBeforeOk", {"x~~!", "OK"}, 1, true, ""},
                      NoiseCase{"NoiseOnceThenAskedAgain", {"#@!"}, 1, true, ""},
                      NoiseCase{"NothingOnceThenAskedAgain", {}, 1, true, ""},
                      NoiseCase{"NoiseTwice", {"#@!"}, 2, false, "the adapter's answer to ATH1 was unreadable (\"#@!\")"},
                      NoiseCase{"Refused", {"?"}, 1, false, "the adapter refused ATH1 (it answered ?)"}),
    [](const ::testing::TestParamInfo<NoiseCase>& param) { return std::string(param.param.name); });

struct RateCase {
    const char* name;
    bool refuses;      // answers "?" to AT BRD
    bool cableSlow;    // the faster rate does not carry
    unsigned expected; // the line's rate after the open
};

class FasterLines : public ::testing::TestWithParam<RateCase> {};

// Raising the rate may fail but must not cost the connection: whatever happens, session and
// adapter have to end at the same rate and keep working there.
TEST_P(FasterLines, AtBrdToAFasterRateOrACleanFallBack) {
    const RateCase& c = GetParam();
    StandInAdapter adapter;
    if (c.refuses) adapter.Refuse("ATBRD23");
    if (c.cableSlow) adapter.BreakFasterRates();
    Recorder recorder;
    std::string why;
    auto session = OpenOn(adapter, recorder, why);
    ASSERT_TRUE(session) << why;
    // The return value is the rate the line ended at, not the one asked for, so a fall back shows
    // as 38400.
    EXPECT_EQ(session->RaiseRate(elm::LineSpeed{115200}), c.expected);
    EXPECT_EQ(adapter.Baud(), c.expected);
    // ATBRD takes a hexadecimal divisor of 4,000,000: 23 is 35, and 4,000,000 / 35 is about
    // 114,286, within one percent of 115200. The count of 1 shows that a failed change is not
    // tried again.
    EXPECT_EQ(adapter.CountOf("ATBRD23"), 1);
    // Messages and the monitor work at the rate the line ended at.
    ASSERT_TRUE(session->Transmit(vpwRequest, NETID_JVPW));
    ASSERT_EQ(recorder.Records().size(), 2u);
    EXPECT_TRUE(adapter.WaitForMonitoring(2000));
    EXPECT_TRUE(session->Transmit(vpwRequest, NETID_JVPW));
    EXPECT_TRUE(recorder.Errors().empty());
    // The close takes the adapter back to its own rate.
    session.reset();
    EXPECT_EQ(adapter.Baud(), 38400u);
}

INSTANTIATE_TEST_SUITE_P(Rates, FasterLines,
                         ::testing::Values(RateCase{"To115200", false, false, 115200},
                                           RateCase{"RefusedByAnOlderAdapter", true, false, 38400},
                                           RateCase{"ConfirmationFails", false, true, 38400}),
                         [](const ::testing::TestParamInfo<RateCase>& param) { return std::string(param.param.name); });

TEST(SessionSearch, EachRateIsAskedCheaplyAndALineThatChattersIsGivenUp) {
    // A 9600-baud adapter: found at its rate after two others.
    StandInAdapter slow;
    slow.SetBaud(9600);
    Recorder recorder;
    elm::AdapterSession session(recorder, testTimeouts);
    elm::PortSetting port;
    port.path = slow.Port();
    port.bauds = {38400, 115200, 9600};
    std::string identity, why;
    unsigned baud = 0;
    ASSERT_TRUE(session.Connect(port, false, identity, baud, why)) << why;
    EXPECT_EQ(baud, 9600u);
    EXPECT_EQ(slow.Commands(), std::vector<std::string>{"ATI"});

    for (const bool endless : {false, true}) {
        StandInAdapter talker;
        talker.Chatter(endless);
        elm::AdapterSession other(recorder, testTimeouts);
        port.path = talker.Port();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(other.Connect(port, false, identity, baud, why));
        // Bounded by the search, with room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
        EXPECT_NE(why.find("at 38400 baud (it sends without end and no prompt"), std::string::npos) << why;
    }
}

TEST_F(SessionTest, QuickSetOnAHeaderFormBusTakesItsOneRate) {
    EXPECT_TRUE(session->SetBitRate(10400, NETID_JVPW));
    EXPECT_TRUE(adapter.WaitForCommand("ATMA", 2000));
    // No ATSH is sent, as there is no message and so no header yet; choosing the protocol is
    // enough for monitoring.
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"ATSP2", "ATMA"}));
    // 41600 is a valid rate, but of Ford SCP and not of J1850 VPW, so the check is made for each
    // bus and not against one common list.
    EXPECT_FALSE(session->SetBitRate(41600, NETID_JVPW));
    EXPECT_TRUE(events.HasError(Failure::BitRateRefused, NETID_JVPW));
    EXPECT_TRUE(session->SetBitRate(41600, NETID_FORDSCP));
    EXPECT_FALSE(session->SetBitRate(500000, NETID_J1708));
    EXPECT_TRUE(events.HasError(Failure::NoSuchNetwork, NETID_J1708));
}

TEST_F(SessionTest, TheAdaptersOwnWaysAreReadSearchingStoppedAndTwoControllers) {
    adapter.PrintSearching();
    adapter.SetSecondController(true);
    ASSERT_TRUE(session->Transmit(vpwRequest, NETID_JVPW));
    std::vector<DeviceMessage> records = events.Records();
    // The sent message and one answer from each controller, told apart by the third header byte,
    // 10 and 18. The line the adapter prints while searching becomes neither a record nor an
    // error.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].HeaderBytes[2], 0x10);
    EXPECT_EQ(records[2].HeaderBytes[2], 0x18);
    EXPECT_TRUE(events.Errors().empty());
    // A message whose answer comes after the time-out: the next command
    // stops it (STOPPED) and goes on.
    adapter.DelayAnswer("010C", testTimeouts.messageMs + 1000);
    EXPECT_FALSE(session->Transmit(HeaderRecord(NETID_DEVICE, {0x68, 0x6A, 0xF1}, {0x01, 0x0C}), NETID_JVPW));
    EXPECT_TRUE(session->Transmit(vpwRequest, NETID_JVPW));
    // The late message is reported once, as a missing prompt. The STOPPED that the next command
    // provokes belongs to that old message, so it is not counted against the new one.
    EXPECT_EQ(events.Errors(), std::vector<std::int32_t>{elm::ErrorNumber(Failure::NoPrompt, NETID_JVPW)});
}

// Three ways of finding no adapter, each with its own reason: a port that says nothing, a device
// that answers with another identity and is quoted, and a port that cannot be opened, where the
// system's own error text is passed on.
TEST(SessionConnect, ASilentPortOrAnotherDeviceIsNoAdapterAndSaysWhy) {
    StandInAdapter silent;
    silent.GoSilent();
    Recorder recorder;
    elm::AdapterSession session(recorder, testTimeouts);
    elm::PortSetting port;
    port.path = silent.Port();
    port.bauds = {38400, 9600};
    std::string identity, why;
    unsigned baud = 0;
    EXPECT_FALSE(session.Connect(port, true, identity, baud, why));
    // Each rate asked with a bare CR.
    EXPECT_NE(why.find("no ELM327 adapter answered on " + silent.Port() + " at 38400, 9600 baud (it said nothing)"),
              std::string::npos)
        << why;

    // Something that answers, but not an ELM327: every rate is tried.
    StandInAdapter modem;
    modem.SetIdentity("OK MODEM");
    elm::AdapterSession other(recorder, testTimeouts);
    port.path = modem.Port();
    port.bauds = {38400, 9600};
    EXPECT_FALSE(other.Connect(port, true, identity, baud, why));
    EXPECT_NE(why.find("at 38400, 9600 baud (it said \"OK MODEM\")"), std::string::npos) << why;

    elm::AdapterSession absent(recorder, testTimeouts);
    port.path = "/dev/zarvo-no-such-port";
    EXPECT_FALSE(absent.Connect(port, true, identity, baud, why));
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

}  // namespace

namespace {

struct PortCase {
    const char* value;
    const char* path;  // null: refused
    std::vector<unsigned> bauds;
};

TEST(PortSetting, PortAndBaudRateOrAReason) {
    const std::vector<unsigned> usual = {38400, 115200, 9600};
    // A colon can belong to the path. In the first by-path name the text after the last colon is
    // 1.0-port0, which is no number, so the whole is the path; in the second it is 9600, so it is
    // cut off and used as the only rate.
    const PortCase cases[] = {
        {"", "/dev/ttyUSB0", usual},
        {"/dev/rfcomm0", "/dev/rfcomm0", usual},
        {"/dev/ttyUSB0:115200", "/dev/ttyUSB0", {115200}},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", usual},
        {"/dev/serial/by-path/pci-0000:00:14.0-port0:9600", "/dev/serial/by-path/pci-0000:00:14.0-port0", {9600}},
        {"ttyUSB0", nullptr, {}},
        {"/dev/ttyUSB0:", nullptr, {}},
        {"/dev/ttyUSB0:12345", nullptr, {}},
        {":38400", nullptr, {}},
    };
    for (const PortCase& c : cases) {
        std::string why;
        const std::optional<elm::PortSetting> setting = elm::ParsePortSetting(c.value, why);
        if (!c.path) {
            EXPECT_FALSE(setting) << c.value;
            // A match at position 0 shows that the reason begins with the setting exactly as the
            // user wrote it.
            EXPECT_EQ(why.rfind(std::string("ZARVO_ELM=\"") + c.value + "\": ", 0), 0u) << why;
            continue;
        }
        ASSERT_TRUE(setting) << c.value << ": " << why;
        EXPECT_EQ(setting->path, c.path);
        EXPECT_EQ(setting->bauds, c.bauds) << c.value;
    }
}

TEST(PortSetting, APortTheUserMayNotOpenNamesTheGroupThatMay) {
    for (int error : {EACCES, EPERM})
        EXPECT_EQ(zarlib::SerialOpenFailure("/dev/ttyUSB0", error, "ZARVO_ELM"),
                  "cannot open /dev/ttyUSB0: " + std::string(std::strerror(error)) +
                      " (members of the group dialout may open serial ports: sudo adduser $USER dialout, then log "
                      "in again)");
    // The hint depends on the error: a missing device asks whether it is plugged in and a busy one
    // points to another program. The group is named for the two permission errors above.
    EXPECT_NE(zarlib::SerialOpenFailure("/dev/ttyUSB0", ENOENT, "ZARVO_ELM").find("plugged in"), std::string::npos);
    EXPECT_NE(zarlib::SerialOpenFailure("/dev/ttyUSB0", EBUSY, "ZARVO_ELM").find("another program"), std::string::npos);
}

TEST(LineParser, LinesArePrintableTrimmedAndTheSameHoweverTheBytesArrive) {
    static constexpr char text[] = "ATZ\r\r\rELM327 v1.5\r\r>48 6B 10\n\r41 0D 32\r\n\x00\x80 OK \r?>";
    // The text contains a zero byte, where construction from a plain C string would stop. The size
    // is given instead, less one for the terminator.
    const std::string bytes(text, sizeof text - 1);
    // Runs of line endings give no empty lines. A prompt needs no ending of its own and also ends
    // the text before it, so ?> gives a line and then a prompt.
    const std::vector<std::string> expected = {"ATZ", "ELM327 v1.5", ">", "48 6B 10", "41 0D 32", "OK", "?", ">"};
    for (std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{4}}) {
        // A new parser for each piece size, since a parser keeps an unfinished line and its count
        // of dropped bytes between calls.
        elm::LineParser parser;
        std::vector<elm::AdapterOutput> out;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            parser.Feed(bytes.data() + at, std::min(piece, bytes.size() - at), 0.0, out);
        std::vector<std::string> seen;
        for (const elm::AdapterOutput& o : out) seen.push_back(o.kind == elm::AdapterOutput::Prompt ? ">" : o.text);
        EXPECT_EQ(seen, expected) << "pieces of " << piece;
        // The two dropped bytes are 00 and 80, the unprintable ones; line endings are not counted.
        EXPECT_EQ(parser.DroppedBytes(), 2u);
    }
    // A line that never ends stays partial; an endless one is cut.
    elm::LineParser parser;
    std::vector<elm::AdapterOutput> out;
    const std::string endless(500, 'A');
    // 500 characters without an ending give no output, however long the line is already. The CR
    // then hands out one line, cut to MaxLineLength and marked as overlong so that a reader can
    // tell it is incomplete.
    parser.Feed(endless.data(), endless.size(), 0.0, out);
    EXPECT_TRUE(out.empty());
    parser.Feed("\r", 1, 0.0, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].overlong);
    EXPECT_EQ(out[0].text.size(), elm::LineParser::MaxLineLength);
}

}  // namespace

namespace {

TEST(MonitorSetting, TheAdaptersBusesByAnyOfTheirNames) {
    // Case and spacing do not matter, and a number works as well as a name. The whole text has to
    // match, so HSCAN2 is refused, and so are J1708 and MSCAN, which are real networks but not
    // among the adapter's buses.
    const std::pair<const char*, int> cases[] = {
        {"HSCAN", NETID_HSCAN}, {"hs can", NETID_HSCAN}, {"1", NETID_HSCAN},    {"FORDSCP", NETID_FORDSCP},
        {"Ford SCP", NETID_FORDSCP}, {"jvpw", NETID_JVPW}, {"J1850 VPW", NETID_JVPW}, {"ISO", NETID_ISO},
        {"ISO/KW2k", NETID_ISO},   {"9", NETID_ISO},       {"J1708", -1},          {"MSCAN", -1},
        {"", -1},                  {"42", -1},             {"HSCAN2", -1},
    };
    for (const auto& [text, expected] : cases) {
        std::uint8_t network = 0;
        EXPECT_EQ(elm::ParseAdapterNetwork(text, network), expected >= 0) << text;
        // The network is compared only after a match, as a refused name promises nothing about its
        // value.
        if (expected >= 0) {
            EXPECT_EQ(network, expected) << text;
        }
    }
}

}  // namespace
