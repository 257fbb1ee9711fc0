// The contract of every device library (library_common/README.md), the
// same cases for each, built once per library with that library's facts
// file (tests/CMakeLists.txt, add_contract_tests).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "library_common/error_table.h"
#include "tests/contract_threads.h"

using contract::Frame;

namespace {

class ContractTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library = new contract::Library;
        ASSERT_TRUE(library->Load(CONTRACT_LIBRARY)) << CONTRACT_LIBRARY << ": " << library->error;
    }
    void SetUp() override {
        ASSERT_NE(library->module, nullptr);
        peer = contract::MakePeer(*library);
        handle = library->OpenFirst();
        ASSERT_NE(handle, 0) << "no device found and opened";
    }
    void TearDown() override {
        std::int32_t errors = 0;
        lib().qelzarClosePort(handle, &errors);
        lib().qelzarFreeObject(handle);
        peer.reset();
    }
    static const contract::Library& lib() { return *library; }

    // One read, cut to the records delivered. The count starts at -1, so a library that leaves it
    // unset fails the lower bound. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::vector<DeviceMessage> Read() {
        std::vector<DeviceMessage> buffer(MessageBufferSize + 1);
        std::int32_t count = -1, errors = -1;
        EXPECT_EQ(lib().qelzarGetMessages(handle, buffer.data(), &count, &errors), 1);
        EXPECT_GE(count, 0);
        EXPECT_LE(count, MessageBufferSize);
        // A count outside 0 to MessageBufferSize has already failed above; the clamp keeps the
        // resize valid so that the case can go on and report.
        buffer.resize(static_cast<std::size_t>(std::clamp(count, 0, MessageBufferSize)));
        return buffer;
    }
    std::vector<std::int32_t> Errors() {
        // One number more than a read may deliver, all set to -7: the last one still being -7
        // shows that the library stopped at its limit.
        std::vector<std::int32_t> numbers(ErrorBufferSize + 1, -7);
        std::int32_t count = -1;
        EXPECT_EQ(lib().qelzarGetErrorMessages(handle, numbers.data(), &count), 1);
        EXPECT_LE(count, ErrorBufferSize);
        EXPECT_EQ(numbers[ErrorBufferSize], -7) << "written beyond the 600 numbers";
        numbers.resize(static_cast<std::size_t>(std::clamp(count, 0, ErrorBufferSize)));
        return numbers;
    }
    // Waits until n records arrived (a minute at most), reading them all.
    std::vector<DeviceMessage> ReadUntil(std::size_t n) {
        // The result can hold more than n records, since a read takes whatever is queued, and
        // fewer if the minute runs out, so callers check the size themselves.
        std::vector<DeviceMessage> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (all.size() < n && std::chrono::steady_clock::now() < deadline) {
            const auto some = Read();
            all.insert(all.end(), some.begin(), some.end());
            // Waits only after an empty read, and for 200 ms at a time, so the deadline is looked
            // at again even if nothing ever arrives.
            if (some.empty()) lib().qelzarWaitForRxMessagesWithTimeOut(handle, 200);
        }
        return all;
    }

    static contract::Library* library;
    std::unique_ptr<contract::Peer> peer;
    std::int32_t handle = 0;
};

contract::Library* ContractTest::library = nullptr;

// Takes the whole list gathered so far, so the result is the total and callers must not add up
// successive answers.
std::uint64_t LostToAFullQueue(const std::vector<std::int32_t>& numbers) {
    return zarlib::LostIn(numbers.data(), numbers.size(), zarlib::Loss::QueueFull);
}

}  // namespace

TEST_F(ContractTest, AClosedDeviceOpensAgainAndItsOldHandleIsStillFreed) {
    EXPECT_NE(lib().qelzarGetDLLVersion(), 0);
    std::int32_t errors = -1;
    ASSERT_EQ(lib().qelzarClosePort(handle, &errors), 1);
    EXPECT_GE(errors, 0);
    // The old handle is closed but not yet freed here, which is why the new one has to differ from
    // it.
    const std::int32_t again = library->OpenFirst();
    ASSERT_NE(again, 0) << "the device opens again after a close";
    EXPECT_NE(again, handle);
    EXPECT_EQ(lib().qelzarFreeObject(handle), 1) << "a closed handle is still freed";
    EXPECT_EQ(lib().qelzarFreeObject(handle), 0) << "but only once";
    handle = again;
}

TEST_F(ContractTest, AnOpenDeviceOpensUnderNoSecondHandle) {
    // Its record found again, and that same record once more.
    ZarDevice device{};
    std::int32_t count = 1;
    ASSERT_EQ(lib().qelzarFindZarDevices(0xFFFF, &device, &count), 1);
    ASSERT_GE(count, 1);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::uint8_t networks[NetworkMapSize] = {};
        std::int32_t second = -5;
        EXPECT_EQ(lib().qelzarOpenZarDevice(&device, &second, networks, 1, 0), 0) << "open " << attempt;
        EXPECT_EQ(second, -5) << "a failed open writes no handle";
    }
    // The first handle is still open; once it is closed, the device opens.
    std::vector<std::int32_t> numbers(ErrorBufferSize);
    std::int32_t errors = 0;
    EXPECT_EQ(lib().qelzarGetErrorMessages(handle, numbers.data(), &errors), 1);
    ASSERT_EQ(lib().qelzarClosePort(handle, &errors), 1);
    ASSERT_EQ(lib().qelzarFreeObject(handle), 1);
    handle = 0;
    std::uint8_t networks[NetworkMapSize] = {};
    ASSERT_EQ(lib().qelzarOpenZarDevice(&device, &handle, networks, 1, 0), 1);
}

// The export beyond the 42: the reason of the calling thread's last call,
// none after a call that succeeded, cut to the caller's buffer with its
// whole length told.
TEST_F(ContractTest, TheLastCallsReasonIsHandedOverCutToTheBufferAndGoneAfterTheNextCall) {
    using ReasonFn = std::int32_t (*)(char*, std::int32_t*);
    const auto reasonOf = reinterpret_cast<ReasonFn>(dlsym(library->module, "qelzarGetLastReason"));
    ASSERT_NE(reasonOf, nullptr);
    char text[64];
    std::int32_t length = sizeof text;
    EXPECT_EQ(reasonOf(nullptr, &length), 0);
    EXPECT_EQ(reasonOf(text, nullptr), 0);

    // The open device cannot be opened under a second handle, and the
    // library says why.
    ZarDevice device{};
    std::int32_t count = 1;
    ASSERT_EQ(lib().qelzarFindZarDevices(0xFFFF, &device, &count), 1);
    std::int32_t second = 0;
    std::uint8_t networks[NetworkMapSize] = {};
    ASSERT_EQ(lib().qelzarOpenZarDevice(&device, &second, networks, 1, 0), 0);
    length = sizeof text;
    ASSERT_EQ(reasonOf(text, &length), 1);
    ASSERT_GT(length, 4);
    const std::string whole(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
    EXPECT_EQ(std::string(text), whole);
    EXPECT_EQ(whole.rfind("qelzar40 (", 0), 0u) << whole;
    // A buffer of 4 bytes takes 3 and the zero; the length stays whole.
    char small[8] = "#######";
    std::int32_t smallLength = 4;
    EXPECT_EQ(reasonOf(small, &smallLength), 1);
    EXPECT_EQ(smallLength, length);
    EXPECT_EQ(std::string(small), whole.substr(0, 3));
    EXPECT_EQ(small[4], '#');

    // A call that succeeds leaves no reason.
    EXPECT_NE(lib().qelzarGetDLLVersion(), 0);
    length = sizeof text;
    text[0] = '#';
    EXPECT_EQ(reasonOf(text, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(text[0], '\0');
}

// Each thread has its own reason: a call that succeeds on one thread leaves
// another thread's reason as it was, until that thread's next call.
TEST_F(ContractTest, EachThreadKeepsItsOwnReason) {
    using ReasonFn = std::int32_t (*)(char*, std::int32_t*);
    const auto reasonOf = reinterpret_cast<ReasonFn>(dlsym(library->module, "qelzarGetLastReason"));
    ASSERT_NE(reasonOf, nullptr);
    auto hasReason = [&] {
        char text[8];
        std::int32_t length = sizeof text;
        return reasonOf(text, &length) == 1 && length > 0;
    };
    auto failAnOpen = [&] {
        ZarDevice device{};
        std::int32_t count = 1, second = 0;
        std::uint8_t networks[NetworkMapSize] = {};
        return lib().qelzarFindZarDevices(0xFFFF, &device, &count) == 1 &&
               lib().qelzarOpenZarDevice(&device, &second, networks, 1, 0) == 0;
    };
    ASSERT_TRUE(failAnOpen());
    ASSERT_TRUE(hasReason());
    for (int round = 0; round < 2; ++round) {
        // Another thread's calls, the one that succeeds and the one that
        // fails, touch only its own reason.
        const bool other = std::async(std::launch::async, [&] {
                               const bool none = lib().qelzarGetDLLVersion() != 0 && !hasReason();
                               return none && failAnOpen() && hasReason() && lib().qelzarGetDLLVersion() != 0 &&
                                      !hasReason();
                           }).get();
        EXPECT_TRUE(other) << round;
        EXPECT_TRUE(hasReason()) << round;
    }
    EXPECT_NE(lib().qelzarGetDLLVersion(), 0);
    EXPECT_FALSE(hasReason());
    // And a reason comes again after the last one was forgotten.
    ASSERT_TRUE(failAnOpen());
    EXPECT_TRUE(hasReason());
    EXPECT_NE(lib().qelzarGetDLLVersion(), 0);
    EXPECT_FALSE(hasReason());
}

// Every entry point that takes a handle answers 0 for one that is not open,
// and leaves its outputs alone.
TEST_F(ContractTest, EveryEntryPointAnswersZeroForAHandleThatIsNotOpen) {
    std::int32_t errors = 0;
    const std::int32_t closed = handle;
    ASSERT_EQ(lib().qelzarClosePort(closed, &errors), 1);
    handle = library->OpenFirst();
    for (const std::int32_t bad : {0, -1, 0x7FFFFFFF, closed}) {
        SCOPED_TRACE(bad);
        DeviceMessage message = Frame(0x10);
        std::vector<DeviceMessage> buffer(MessageBufferSize);
        std::int32_t count = -9, errorCount = -9;
        std::vector<std::int32_t> numbers(ErrorBufferSize);
        std::vector<std::uint8_t> block(ConfigBlockSize);
        TeskSettings tesk{};
        QCAN3Settings qcan3{};
        double stamp = -9;
        std::uint8_t filter[Iso15765ParameterRecordSize] = {};
        DeviceMessage flow{};
        EXPECT_EQ(lib().qelzarClosePort(bad, &count), 0);
        EXPECT_EQ(lib().qelzarTxMessages(bad, &message, contract::LibraryFacts.network, 1), 0);
        EXPECT_EQ(lib().qelzarGetMessages(bad, buffer.data(), &count, &errorCount), 0);
        EXPECT_EQ(lib().qelzarWaitForRxMessagesWithTimeOut(bad, 10), 0);
        EXPECT_EQ(lib().qelzarGetTimeStampForMsg(bad, &message, &stamp), 0);
        EXPECT_EQ(lib().qelzarGetErrorMessages(bad, numbers.data(), &count), 0);
        EXPECT_EQ(lib().qelzarGetConfiguration(bad, block.data(), &count), 0);
        EXPECT_EQ(lib().qelzarSendConfiguration(bad, block.data(), ConfigBlockSize), 0);
        EXPECT_EQ(lib().qelzarGetTeskSettings(bad, &tesk, sizeof tesk), 0);
        EXPECT_EQ(lib().qelzarSetTeskSettings(bad, &tesk, sizeof tesk, 1), 0);
        EXPECT_EQ(lib().qelzarGetQCAN3Settings(bad, &qcan3, sizeof qcan3), 0);
        EXPECT_EQ(lib().qelzarSetQCAN3Settings(bad, &qcan3, sizeof qcan3, 1), 0);
        EXPECT_EQ(lib().qelzarSetBitRate(bad, 500000, NETID_HSCAN), 0);
        EXPECT_EQ(lib().qelzarSetISO15765RxParameters(bad, NETID_HSCAN, 1, filter, &flow, 100, 3, 0, 0), 0);
        EXPECT_EQ(count, -9);
        EXPECT_EQ(errorCount, -9);
        EXPECT_EQ(stamp, -9);
    }
    EXPECT_EQ(lib().qelzarFreeObject(closed), 1) << "the closed handle is still freed";
    EXPECT_EQ(lib().qelzarFreeObject(0), 0);
}

TEST_F(ContractTest, ATransmittedFrameComesBackMarkedTransmittedOnItsNetwork) {
    DeviceMessage frame = Frame(0x321);
    ASSERT_EQ(lib().qelzarTxMessages(handle, &frame, contract::LibraryFacts.network, 1), 1);
    EXPECT_EQ(lib().qelzarWaitForRxMessagesWithTimeOut(handle, 5000), 1);
    const auto records = ReadUntil(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].StatusFlags & StatusTransmitted);
    EXPECT_EQ(records[0].Network, contract::LibraryFacts.network);
    EXPECT_EQ(records[0].HeaderLength, frame.HeaderLength);
    EXPECT_EQ(records[0].ArbitrationId, frame.ArbitrationId) << "the identifier, or the header bytes";
    EXPECT_EQ(records[0].DataLength, 2);
}

// ZARVO_TRACE: what the device's queue took, received and transmitted, in
// the order read, in candump's log syntax (on a header-form network its
// line of the same shape: the header bytes where the identifier stands),
// the interface field the same on every line of the network (its name, or
// its interface's).
TEST_F(ContractTest, ATraceHoldsTheRecordsReadInCandumpsLogSyntax) {
    lib().qelzarClosePort(handle, nullptr);
    lib().qelzarFreeObject(handle);
    char folder[] = "/tmp/zarvo-contract-trace-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/trace.log";
    setenv("ZARVO_TRACE", path.c_str(), 1);
    handle = library->OpenFirst();
    unsetenv("ZARVO_TRACE");
    ASSERT_NE(handle, 0);
    for (std::uint32_t id = 0x100; id < 0x105; ++id) ASSERT_TRUE(peer->Send(id));
    const DeviceMessage frame = Frame(0x321);
    DeviceMessage sent = frame;
    ASSERT_EQ(lib().qelzarTxMessages(handle, &sent, contract::LibraryFacts.network, 1), 1);
    const auto records = ReadUntil(6);
    ASSERT_EQ(records.size(), 6u);
    ASSERT_EQ(lib().qelzarClosePort(handle, nullptr), 1);  // the trace is complete

    // A record as its trace line's last field: identifier or header bytes, '#', data.
    const auto field = [](const DeviceMessage& record) {
        char text[40];
        int n = 0;
        if (record.HeaderLength == 0)
            n = std::snprintf(text, sizeof text, "%03X", record.ArbitrationId);
        for (int b = 0; b < record.HeaderLength && b < 4; ++b)
            n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%02X", record.HeaderBytes[b]);
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "#");
        for (int b = 0; b < record.DataLength && b < 8; ++b)
            n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%02X", record.DataBytes[b]);
        return std::string(text);
    };

    std::ifstream in(path);
    std::vector<std::string> frames;
    std::string interface;
    static const std::regex line(R"(^\(\d{10}\.\d{6}\) (\S+) ((([0-9A-F]{3})|([0-9A-F]{2}){1,4})#([0-9A-F]{2}){0,8})$)");
    for (std::string text; std::getline(in, text);) {
        if (text.rfind("# (", 0) == 0) continue;  // a loss or an error
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        if (interface.empty()) interface = m[1];
        EXPECT_EQ(m[1], interface) << "every line of the network names it alike";
        frames.push_back(m[2]);
    }
    std::remove(path.c_str());
    rmdir(folder);
    ASSERT_EQ(frames.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(frames[i], field(records[i]));
    EXPECT_NE(std::find(frames.begin(), frames.end(), field(frame)), frames.end()) << "the transmission";
}

TEST_F(ContractTest, StampsRiseFromZeroAtOpen) {
    for (std::uint32_t id = 1; id <= 20; ++id) ASSERT_TRUE(peer->Send(id));
    const auto records = ReadUntil(20);
    ASSERT_EQ(records.size(), 20u);
    // Starting at 0 makes the first stamp prove it is not negative. Equal neighbours pass, so
    // stamps may repeat but not fall.
    double previous = 0;
    for (const DeviceMessage& record : records) {
        double stamp = -1;
        DeviceMessage copy = record;
        ASSERT_EQ(lib().qelzarGetTimeStampForMsg(handle, &copy, &stamp), 1);
        EXPECT_GE(stamp, previous);
        EXPECT_LT(stamp, 600.0) << "seconds since the open";
        previous = stamp;
    }
    DeviceMessage stranger = Frame(7);
    double stamp = -1;
    EXPECT_EQ(lib().qelzarGetTimeStampForMsg(handle, &stranger, &stamp), 0) << "a record the library never delivered";
}

// A read hands over at most 20000 records and 600 errors; what a full queue
// cannot take is counted in the error queue, the sum exact.
TEST_F(ContractTest, ReadsAreBoundedAndAnOverfullQueueCountsEveryLoss) {
    ASSERT_TRUE(peer->SetQueueCapacity(handle, 100));
    for (std::uint32_t id = 0; id < 150; ++id) peer->Send(0x100 + id);  // a frame not queued is no failure here
    // Every frame is either queued or counted: wait for the sum.
    std::vector<std::int32_t> errors;
    std::size_t queued = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Only errors are read in this loop. Reading messages would make room in the queue, and the
    // split of 150 frames into 100 queued and 50 lost would no longer hold.
    while (LostToAFullQueue(errors) < 50 && std::chrono::steady_clock::now() < deadline) {
        const auto more = Errors();
        errors.insert(errors.end(), more.begin(), more.end());
        if (more.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(LostToAFullQueue(errors), 50u);
    queued = Read().size();
    EXPECT_EQ(queued, 100u);

    // Room for all 20005 frames, so none is lost this time. The mask keeps identifiers within 11
    // bits: frame 2048 goes out as 0 again.
    ASSERT_TRUE(peer->SetQueueCapacity(handle, 262144));
    for (std::uint32_t id = 0; id < MessageBufferSize + 5; ++id) ASSERT_TRUE(peer->Send(id & 0x7FF));
    const auto first = ReadUntil(MessageBufferSize);
    EXPECT_GE(first.size(), static_cast<std::size_t>(MessageBufferSize));

    // 700 errors: 600 in one read, and the rest counted, in the next.
    DeviceMessage frame = Frame(0x1);
    // Each transmit on network 200 is expected to add one error. The first read takes 600, and the
    // second gets a single number that stands for the other 700 - 600 = 100.
    for (int i = 0; i < 700; ++i) lib().qelzarTxMessages(handle, &frame, 200, 1);
    EXPECT_EQ(Errors().size(), static_cast<std::size_t>(ErrorBufferSize));
    const auto rest = Errors();
    ASSERT_EQ(rest.size(), 1u);
    zarlib::Loss loss;
    std::uint8_t network = 0;
    std::uint32_t count = 0;
    ASSERT_TRUE(zarlib::DecodeLoss(rest[0], loss, network, count));
    EXPECT_EQ(loss, zarlib::Loss::ErrorsLost);
    EXPECT_EQ(count, 100u);
}

TEST_F(ContractTest, TheWaitAnswersOneForAMessageAndZeroAtTheTimeOutOrAClose) {
    EXPECT_EQ(lib().qelzarWaitForRxMessagesWithTimeOut(handle, 50), 0) << "nothing arrives";
    ASSERT_TRUE(peer->Send(0x55));
    EXPECT_EQ(lib().qelzarWaitForRxMessagesWithTimeOut(handle, 5000), 1);
    // Empties the queue, as a record left in it would end the next wait at once with 1.
    Read();
    // The wait is given 60 s but must end within 30 s below, so only the close can account for it.
    // The pause before the close lets the thread get into the wait.
    auto waiting = std::async(std::launch::async, [&] { return lib().qelzarWaitForRxMessagesWithTimeOut(handle, 60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::int32_t errors = 0;
    ASSERT_EQ(lib().qelzarClosePort(handle, &errors), 1);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the close ends the wait";
    EXPECT_EQ(waiting.get(), 0);
}

// A client that opens and closes without freeing (as the window does) stays
// flat in memory: a closed device keeps nothing of its queues.
TEST_F(ContractTest, ThreeHundredOpenAndCloseCyclesWithoutFreeStayFlat) {
    std::int32_t errors = 0;
    ASSERT_EQ(lib().qelzarClosePort(handle, &errors), 1);
    long first = 0;
    for (int cycle = 0; cycle < 300; ++cycle) {
        handle = library->OpenFirst();
        ASSERT_NE(handle, 0) << cycle;
        // Frames the queue holds when the device closes.
        for (std::uint32_t id = 0; id < 200; ++id) peer->Send(id);
        DeviceMessage frame = Frame(0x77);
        lib().qelzarTxMessages(handle, &frame, contract::LibraryFacts.network, 1);
        ASSERT_EQ(lib().qelzarClosePort(handle, &errors), 1);
        if (cycle == 0) first = contract::ResidentKiB();
    }
    const long last = contract::ResidentKiB();
    EXPECT_LE(last - first, 4 * 1024) << "KiB resident after 300 cycles against the first: " << first << " -> "
                                      << last;
    handle = library->OpenFirst();
}

TEST_F(ContractTest, TwoThreadsClosingOneHandleNeitherCrashNorHang) {
    std::int32_t errors = 0;
    lib().qelzarClosePort(handle, &errors);
    EXPECT_EQ(contract::CloseRacingClose(lib(), 50), "");
    handle = library->OpenFirst();
}

TEST_F(ContractTest, AFreeRacingAFreeOrACloseSucceedsOnceAndLeavesTheHandleFreed) {
    std::int32_t errors = 0;
    lib().qelzarClosePort(handle, &errors);
    EXPECT_EQ(contract::FreeRacingFree(lib(), contract::LibraryFacts.raceRounds), "");
    EXPECT_EQ(contract::FreeRacingClose(lib(), contract::LibraryFacts.raceRounds), "");
    handle = library->OpenFirst();
}

// The fixture's peer is lent to the helper, whose closing thread sends 20 frames through it just
// before the close, so the reader and the waiter have traffic when the device goes.
TEST_F(ContractTest, ACloseWhileOtherThreadsTransmitReadAndWaitEndsThemAll) {
    std::int32_t errors = 0;
    lib().qelzarClosePort(handle, &errors);
    EXPECT_EQ(contract::CloseWhileBusy(lib(), *peer, 10), "");
    handle = library->OpenFirst();
}
