// The J1708 library as a client program uses it: loaded with dlopen from
// its program folder, driven through the kit's entry points, against the
// stand-in bus on a pseudo-terminal named by ZARVO_J1708. Each wait is
// bounded; a call that hangs fails its test at ctest's time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library_common/error_table.h"
#include "tests/contract_library.h"
#include "tests/j1708/stand_in_bus.h"
#include "tests/records.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

contract::Library& library() {
    static contract::Library lib;
    static const bool loaded = lib.Load(J1708_LIBRARY_PATH);
    EXPECT_TRUE(loaded) << J1708_LIBRARY_PATH << ": " << lib.error;
    return lib;
}

// A record as the window builds it for J1708: Count 1, H1 the MID.
DeviceMessage j1708Record(std::uint8_t mid, Bytes data) { return HeaderRecord(NETID_DEVICE, {mid}, std::move(data)); }

// A record in a test's words: "T" for transmitted, the network, the header
// and data bytes, in hexadecimal.
std::string describe(const DeviceMessage& m) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = (m.StatusFlags & StatusTransmitted) ? "T " : "";
    text += std::to_string(m.Network) + ":";
    const auto byte = [&](std::uint8_t b) {
        text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    };
    for (int i = 0; i < m.HeaderLength && i < 4; ++i) byte(m.HeaderBytes[i]);
    text += " |";
    for (int i = 0; i < m.DataLength && i < 8; ++i) byte(m.DataBytes[i]);
    return text;
}

class J1708LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<StandInBus>();
        setenv("ZARVO_J1708", bus->Port().c_str(), 1);
        unsetenv("ZARVO_J1708_ECHO");
        ASSERT_TRUE(lib.qelzarFindZarDevices) << lib.error;
    }
    void TearDown() override {
        Close();
        unsetenv("ZARVO_J1708");
        unsetenv("ZARVO_J1708_ECHO");
    }
    std::int32_t Open() {
        handle = lib.OpenFirst();
        return handle;
    }
    void Close() {
        if (!handle) return;
        std::int32_t errors = 0;
        lib.qelzarClosePort(handle, &errors);
        lib.qelzarFreeObject(handle);
        handle = 0;
    }
    bool Send(DeviceMessage record, std::uint32_t network = NETID_J1708) {
        return lib.qelzarTxMessages(handle, &record, static_cast<std::int32_t>(network), 1) == 1;
    }
    std::vector<std::string> Read() {
        std::vector<DeviceMessage> records(MessageBufferSize);
        std::int32_t count = 0, errors = 0;
        EXPECT_EQ(lib.qelzarGetMessages(handle, records.data(), &count, &errors), 1);
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < count; ++i) texts.push_back(describe(records[static_cast<std::size_t>(i)]));
        return texts;
    }
    // Reads until n records came (a few seconds at most), and a little
    // longer, so that a record too many shows.
    std::vector<std::string> ReadUntil(std::size_t n) {
        std::vector<std::string> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (all.size() < n && std::chrono::steady_clock::now() < deadline) {
            lib.qelzarWaitForRxMessagesWithTimeOut(handle, 100);
            const auto some = Read();
            all.insert(all.end(), some.begin(), some.end());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto more = Read();
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    // The short descriptions of the errors waiting, in order.
    std::vector<std::string> ReadErrors() { return lib.ErrorTexts(handle); }
    std::int64_t Lost(zarlib::Loss loss) {
        return lib.Extra<std::int64_t (*)(std::int32_t, std::int32_t, std::int32_t)>("zarlibTotalLost")(
            handle, static_cast<std::int32_t>(loss), NETID_J1708);
    }

    const contract::Library& lib = library();
    std::unique_ptr<StandInBus> bus;
    std::int32_t handle = 0;
};

TEST_F(J1708LibraryTest, FindsOneOskoOnTheSilentBusAndNoneWithoutAPort) {
    ZarDevice devices[4] = {};
    std::int32_t count = 4;
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, devices, &count), 1);
    ASSERT_EQ(count, 1) << "a silent bus is a bus";
    EXPECT_EQ(devices[0].typeCode, DeviceTypeOsko);
    EXPECT_GE(devices[0].serialNumber, 100000);
    EXPECT_LE(devices[0].serialNumber, 999999);
    count = 4;
    ASSERT_EQ(lib.qelzarFindZarDevices(DeviceTypeQuibCan3, devices, &count), 1);
    EXPECT_EQ(count, 0) << "a find for other types";

    setenv("ZARVO_J1708", "/dev/no-such-j1708-adapter", 1);
    count = 4;
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, devices, &count), 1);
    EXPECT_EQ(count, 0);
    for (const char* wrong : {"ttyUSB0", "/dev/ttyUSB0:", "/dev/ttyUSB0:12345"}) {
        setenv("ZARVO_J1708", wrong, 1);
        count = 4;
        EXPECT_EQ(lib.qelzarFindZarDevices(0xFFFF, devices, &count), 0) << wrong;
    }
    setenv("ZARVO_J1708", bus->Port().c_str(), 1);
    setenv("ZARVO_J1708_ECHO", "sometimes", 1);
    count = 4;
    EXPECT_EQ(lib.qelzarFindZarDevices(0xFFFF, devices, &count), 0) << "an echo setting that does not parse";
}

// "172 0 110" asks the engine for its coolant temperature: it goes out as
// AC 00 6E and its checksum, comes back once as transmitted, and the
// answer follows as a J1708 record with header 128. Whether the adapter
// echoes, is said not to, or is found out: one transmitted record.
TEST_F(J1708LibraryTest, ARequestGoesOutWithItsChecksumAndTheAnswerComesBack) {
    const struct {
        const char* echoSetting;
        bool adapterEchoes;
    } cases[] = {{"", true}, {"", false}, {"on", true}, {"off", false}, {"off", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("ZARVO_J1708_ECHO=") + c.echoSetting + (c.adapterEchoes ? ", echoes" : ", no echo"));
        bus = std::make_unique<StandInBus>();
        bus->SetEcho(c.adapterEchoes);
        setenv("ZARVO_J1708", bus->Port().c_str(), 1);
        setenv("ZARVO_J1708_ECHO", c.echoSetting, 1);
        ASSERT_NE(Open(), 0);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(Send(j1708Record(172, {0x00, 0x6E})));
            EXPECT_EQ(ReadUntil(2), (std::vector<std::string>{"T 6: AC | 00 6E", "6: 80 | 6E B4"})) << round;
        }
        ASSERT_TRUE(bus->WaitForSent(2, 1000));
        EXPECT_EQ(bus->Sent(), (std::vector<Bytes>{{0xAC, 0x00, 0x6E, 0xE6}, {0xAC, 0x00, 0x6E, 0xE6}}));
        EXPECT_EQ(ReadErrors(), std::vector<std::string>{});
        Close();
    }
}

TEST_F(J1708LibraryTest, TheEngineBroadcastsReachTheQueueInOrderWithRisingStamps) {
    ASSERT_NE(Open(), 0);
    bus->SetBroadcastInterval(20);
    const auto records = ReadUntil(6);
    ASSERT_GE(records.size(), 6u);
    for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
        EXPECT_EQ(records[i], "6: 80 | BE 70 17") << i;
        EXPECT_EQ(records[i + 1], "6: 80 | 54 6E") << i;
    }
}

// Noise between messages is no record: each run is one damaged frame,
// counted and reported; the messages around it arrive whole.
TEST_F(J1708LibraryTest, NoiseBetweenMessagesIsCountedAndNeverDelivered) {
    ASSERT_NE(Open(), 0);
    Bytes burst = StandInBus::WithChecksum({128, 84, 110});
    burst.insert(burst.end(), {0x55, 0x55, 0x55});
    const Bytes request = StandInBus::WithChecksum({172, 0, 110});
    burst.insert(burst.end(), request.begin(), request.end());
    // Each burst after an idle bus, so that each is a run of its own.
    const auto idle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    bus->SendRaw(burst);
    idle();
    bus->SendRaw({0x03, 0x05});  // noise alone
    idle();
    bus->SendRaw({128, 190, 0x70});  // half a message
    idle();
    bus->PutMessage({128, 84, 110});
    EXPECT_EQ(ReadUntil(3), (std::vector<std::string>{"6: 80 | 54 6E", "6: AC | 00 6E", "6: 80 | 54 6E"}));
    EXPECT_EQ(Lost(zarlib::Loss::Damaged), 3);
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"J1708: 3 damaged frames discarded"});
}

// Messages longer than the record's 8 data bytes are counted, not cut short.
TEST_F(J1708LibraryTest, AMessageLongerThanTheRecordIsCountedNotCut) {
    ASSERT_NE(Open(), 0);
    bus->PutMessage({128, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    bus->PutMessage({128, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(ReadUntil(1), std::vector<std::string>{"6: 80 | 01 02 03 04 05 06 07 08"});
    EXPECT_EQ(Lost(zarlib::Loss::TooLong), 1);
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"J1708: 1 long frames skipped"});
}

// A collision (the engine won the bus; its message came back instead of
// the echo) is retried; when every attempt collides, the call fails with
// the reason. The winner's messages are records like any other.
TEST_F(J1708LibraryTest, ACollisionIsRetriedThenReported) {
    setenv("ZARVO_J1708_ECHO", "on", 1);
    ASSERT_NE(Open(), 0);
    bus->CollideNext(1);
    ASSERT_TRUE(Send(j1708Record(172, {0x00, 0x54}))) << ::testing::PrintToString(ReadErrors());
    EXPECT_EQ(ReadUntil(3), (std::vector<std::string>{"6: 80 | 54 6E", "T 6: AC | 00 54", "6: 80 | 54 6E"}))
        << "the winner's message, ours on the second attempt, the answer";
    EXPECT_EQ(bus->Sent().size(), 2u);

    bus->CollideNext(100);
    EXPECT_FALSE(Send(j1708Record(172, {0x00, 0x54})));
    EXPECT_EQ(bus->Sent().size(), 2u + 4u) << "four attempts";
    EXPECT_EQ(ReadUntil(4), std::vector<std::string>(4, "6: 80 | 54 6E"));
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"J1708: collision, message not sent"});
}

// An adapter known to echo that gives nothing back: tried again, then the reason.
TEST_F(J1708LibraryTest, AMissingEchoIsRetriedThenReported) {
    setenv("ZARVO_J1708_ECHO", "on", 1);
    bus->SetEcho(false);
    ASSERT_NE(Open(), 0);
    EXPECT_FALSE(Send(j1708Record(172, {0x01, 0x02})));
    EXPECT_EQ(bus->Sent().size(), 4u);
    EXPECT_EQ(ReadErrors(), std::vector<std::string>{"J1708: no echo from the adapter"});
    EXPECT_EQ(Read(), std::vector<std::string>{}) << "no transmitted record";
}

TEST_F(J1708LibraryTest, WhatTheBusCannotCarryIsRefusedWithItsReason) {
    ASSERT_NE(Open(), 0);
    const struct {
        const char* name;
        DeviceMessage record;
        std::uint32_t network;
        std::string reason;
    } cases[] = {
        {"another network", j1708Record(172, {0x00, 0x6E}), NETID_HSCAN, "HS CAN: not a bus of the adapter"},
        {"an unknown network", j1708Record(172, {0x00, 0x6E}), 200, "adapter: not a bus of the adapter"},
        {"three header bytes", HeaderRecord(NETID_DEVICE, {172, 0, 110}, {}), NETID_J1708, "J1708: header refused"},
        {"no header byte", HeaderRecord(NETID_DEVICE, {}, {0x00, 0x6E}), NETID_J1708, "J1708: header refused"},
        {"no data", j1708Record(172, {}), NETID_J1708, "J1708: data length refused"},
        {"more data than a record holds",
         [] {
             DeviceMessage m = j1708Record(172, {0, 110});
             m.DataLength = 200;
             return m;
         }(),
         NETID_J1708, "J1708: data length refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Send(c.record, c.network));
        EXPECT_EQ(ReadErrors(), std::vector<std::string>{c.reason});
    }
    EXPECT_EQ(bus->Sent().size(), 0u) << "nothing went out";
    EXPECT_EQ(lib.qelzarSetBitRate(handle, 500000, NETID_HSCAN), 0);
    EXPECT_EQ(lib.qelzarSetBitRate(handle, 9600, NETID_J1708), 1) << "the bus's own rate";
    std::vector<std::uint8_t> block(ConfigBlockSize);
    std::int32_t count = 0;
    EXPECT_EQ(lib.qelzarGetConfiguration(handle, block.data(), &count), 0);
    EXPECT_EQ(ReadErrors(), (std::vector<std::string>{"HS CAN: bit rate refused", "J1708: no bit timing"}));
}

// Pulled out: the call in flight and every later one fail with the reason;
// the device closes, and opens again once the adapter is back.
TEST_F(J1708LibraryTest, AnUnpluggedAdapterFailsEveryCallUntilItIsOpenedAgain) {
    ASSERT_NE(Open(), 0);
    bus->PutMessage({128, 84, 110});
    EXPECT_EQ(ReadUntil(1), std::vector<std::string>{"6: 80 | 54 6E"});
    bus->HangUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Send(j1708Record(172, {0x00, 0x6E})));
    EXPECT_FALSE(Send(j1708Record(172, {0x00, 0x6E})));
    EXPECT_EQ(ReadErrors(), std::vector<std::string>(3, "J1708: adapter unplugged"));
    Close();
    bus = std::make_unique<StandInBus>();
    setenv("ZARVO_J1708", bus->Port().c_str(), 1);
    ASSERT_NE(Open(), 0);
    EXPECT_TRUE(Send(j1708Record(172, {0x00, 0x6E})));
}

// While the device is open, a find reports it without touching its line,
// and no second device opens on the port.
TEST_F(J1708LibraryTest, AnOpenPortIsFoundAgainButNotOpenedTwice) {
    ASSERT_NE(Open(), 0);
    ZarDevice device{};
    std::int32_t count = 1;
    ASSERT_EQ(lib.qelzarFindZarDevices(0xFFFF, &device, &count), 1);
    ASSERT_EQ(count, 1);
    std::uint8_t networks[NetworkMapSize] = {};
    std::int32_t second = 0;
    EXPECT_EQ(lib.qelzarOpenZarDevice(&device, &second, networks, 1, 0), 0);
    bus->PutMessage({128, 84, 110});
    EXPECT_EQ(ReadUntil(1), std::vector<std::string>{"6: 80 | 54 6E"}) << "the first device still reads its bus";
}

}  // namespace
