// Traces through the simulated device: recording what a device's queues
// take (ZARVO_TRACE, the kit's, the same for every library) in candump's
// log format, and playing a log on the device's bus (ZARVO_SIM_REPLAY).
// Both variables are read at each open: each test sets them, then opens.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "library_common/error_table.h"
#include "tests/simulator/fixture.h"

namespace {

// Reads the whole file in one go. A file that cannot be opened gives an empty string, not an
// error, so the callers notice it only by their check on the number of lines.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A line break at the end of the text adds no empty last line, while blank lines in between are
// kept, so the size of the result can be compared directly with a number of records.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A trace line's stamp in microseconds, and the rest after it.
struct Stamped {
    // -1 when the line has no stamp of the expected form. A parsed stamp cannot be negative,
    // because the form takes digits only.
    std::int64_t microseconds;
    std::string rest;
};
// The six fraction digits are already whole microseconds: "(1700000000.250000) x" gives 1700000000
// * 1000000 + 250000. A leading "# " is accepted and dropped, so a caller that must tell a remark
// from a frame has to look at the raw line. A line that does not match comes back whole in rest.
Stamped SplitStamp(const std::string& line) {
    // Static because the function runs once for each line of a trace and building a regex is slow.
    static const std::regex form(R"(^(# )?\((\d{10})\.(\d{6})\) (.*)$)");
    std::smatch m;
    if (!std::regex_match(line, m, form)) return {-1, line};
    return {std::stoll(m[2]) * 1000000 + std::stoll(m[3]), m[4]};
}

// What candump -l writes after the stamp for a CAN-form record, built
// here from the record's fields.
std::string CandumpFrame(const char* interface, const DeviceMessage& m) {
    char text[64];
    // The width of the identifier is what tells the two kinds of frame apart in the log: 0x1 is
    // written 00000001 when extended and 001 when standard. Remote frames and header-form records
    // have no branch here; the test of the record forms spells their lines out.
    int n = (m.StatusFlags & StatusExtendedId) ? std::snprintf(text, sizeof text, "%s %08X#", interface, m.ArbitrationId)
                                               : std::snprintf(text, sizeof text, "%s %03X#", interface, m.ArbitrationId);
    // n is the length written so far, so each byte lands on the terminating zero of the text
    // before it. A frame without data ends at the "#".
    for (int i = 0; i < m.DataLength && i < 8; ++i)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%02X", m.DataBytes[i]);
    return text;
}

// Gives each test a scratch folder and the steps to run a device under one of the variables. The
// usual order is Reopen, then ReadUntil, then Close; a trace file is read only after Close, when
// the recording has ended.
class TraceTest : public SimulatorTest {
protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zarvo-trace-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The environment belongs to the whole process: a variable left set would start a trace or
        // a replay at the next test's open. The folder goes last, after the base class has
        // finished with the device.
        unsetenv("ZARVO_TRACE");
        unsetenv("ZARVO_SIM_REPLAY");
        SimulatorTest::TearDown();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Closes the fixture's device and opens it again under the variable's
    // value; what the library said on stderr meanwhile.
    std::string Reopen(const char* variable, const std::string& value) {
        // The old device is closed before the capture begins, so anything it says on ending stays
        // out of the returned text. handle is 0 after Close, and then there is nothing to close.
        // The variable must be set before the open, and the 1 lets a later case overwrite the
        // value of an earlier one.
        if (handle) qelzarClosePort(handle, nullptr);
        setenv(variable, value.c_str(), 1);
        testing::internal::CaptureStderr();
        handle = OpenFirstDevice();
        return testing::internal::GetCapturedStderr();
    }
    // Closes the device (ending its trace or replay); what it said.
    std::string Close() {
        // handle is set to 0 so that a following Reopen does not close the same device twice.
        testing::internal::CaptureStderr();
        EXPECT_EQ(qelzarClosePort(handle, nullptr), 1);
        handle = 0;
        return testing::internal::GetCapturedStderr();
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out. Writing to a name again replaces the old
        // content, as the tests that loop over cases rely on.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Every record read after moving the clock to device time t.
    std::vector<DeviceMessage> ReadUntil(double t) {
        // AdvanceClock takes a step and not a target, hence the difference: after ReadUntil(1.5),
        // ReadUntil(2.0) moves the clock by 0.5 s.
        sim->AdvanceClock(t - sim->DeviceTime());
        std::vector<DeviceMessage> all;
        // Reads again until a read brings nothing, so the result is complete even if one read
        // returns only part of the queue.
        for (std::vector<DeviceMessage> part; !(part = Read()).empty();) all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    std::string dir;
};

}  // namespace

// --- recording ------------------------------------------------------------------

TEST_F(TraceTest, ATraceOfTheVehicleHoldsTheRecordsReadInCandumpsLogSyntax) {
    const std::string path = dir + "/drive.log";
    EXPECT_EQ(Reopen("ZARVO_TRACE", path), "");
    ASSERT_NE(handle, 0);
    sim->SetTraffic(true);
    // Reading up to 1.5 s before sending places the request in the middle of the traffic, so the
    // trace has to keep its order among the periodic frames.
    std::vector<DeviceMessage> read = ReadUntil(1.5);
    ASSERT_TRUE(Send(CanRecord(NETID_HSCAN, 0x7DF, {0x02, 0x01, 0x0C}), NETID_HSCAN));
    const std::vector<DeviceMessage> more = ReadUntil(2.0);
    read.insert(read.end(), more.begin(), more.end());
    // Keeps the comparison from passing on a nearly empty trace. The vehicle sends 173 periodic
    // frames a second, so two seconds bring well over 200.
    ASSERT_GT(read.size(), 200u);
    std::vector<double> deviceStamps;
    for (const DeviceMessage& m : read) deviceStamps.push_back(Stamp(m));
    Close();

    std::vector<std::string> frames;
    std::vector<std::int64_t> stamps;
    for (const std::string& line : Lines(ReadFile(path))) {
        const Stamped s = SplitStamp(line);
        ASSERT_GE(s.microseconds, 0) << "not a candump log line: " << line;
        frames.push_back(s.rest);
        stamps.push_back(s.microseconds);
    }
    // One line for each record, no more and no fewer. It has to be an ASSERT because the loop
    // below uses one index for both lists.
    ASSERT_EQ(frames.size(), read.size());
    static const std::regex syntax(R"(^(HSCAN|MSCAN) ([0-9A-F]{3}|[0-9A-F]{8})#([0-9A-F]{2}){0,8}$)");
    // Each line is checked twice, against the general syntax and against the exact text for its
    // record. Times are compared as distances from the first record, since the wall-clock time of
    // the open is not known, with a tolerance of one microsecond, the resolution of the stamp.
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_TRUE(std::regex_match(frames[i], syntax)) << frames[i];
        EXPECT_EQ(frames[i], CandumpFrame(read[i].Network == NETID_HSCAN ? "HSCAN" : "MSCAN", read[i]));
        // Wall-clock stamps as far apart as the device's.
        EXPECT_NEAR(static_cast<double>(stamps[i] - stamps[0]) / 1e6, deviceStamps[i] - deviceStamps[0], 1e-6);
    }
    // The transmission is among them, where it went out, and the answer after it.
    const auto sent = std::find_if(read.begin(), read.end(), [](const DeviceMessage& m) {
        return (m.StatusFlags & StatusTransmitted) && m.ArbitrationId == 0x7DF;
    });
    // The device's own transmission is read back as a record, so its index in read is also the
    // index of its trace line.
    ASSERT_NE(sent, read.end());
    EXPECT_EQ(frames[static_cast<std::size_t>(sent - read.begin())], "HSCAN 7DF#02010C");
    EXPECT_FALSE(On(read, NETID_HSCAN, 0x7E8).empty());
}

TEST_F(TraceTest, EachFormOfRecordLossAndErrorHasItsLine) {
    const std::string path = dir + "/forms.log";
    Reopen("ZARVO_TRACE", path);
    ASSERT_NE(handle, 0);
    struct Case {
        DeviceMessage record;
        double stamp;
        const char* line;
    };
    // An extended identifier keeps eight digits even when its value is 1. A remote frame shows its
    // length after the R, and nothing when the length is 0. Header-form records have the header
    // before the "#" and the data after it, and either may be empty. The stamps never fall from
    // one case to the next.
    const Case cases[] = {
        {CanRecord(NETID_HSCAN, 0x123, {0xDE, 0xAD, 0xBE, 0xEF}), 0.25, "HSCAN 123#DEADBEEF"},
        {CanRecord(NETID_HSCAN, 0x18DAF110, {0x02, 0x10, 0x03}, StatusExtendedId), 0.5, "HSCAN 18DAF110#021003"},
        {CanRecord(NETID_HSCAN, 0x00000001, {}, StatusExtendedId), 0.5, "HSCAN 00000001#"},
        {CanRecord(NETID_MSCAN, 0x7DF, {}, StatusRemoteFrame), 0.75, "MSCAN 7DF#R"},
        {CanRecord(NETID_MSCAN, 0x7DF, {0, 0}, StatusRemoteFrame), 0.75, "MSCAN 7DF#R2"},
        {CanRecord(NETID_TESK_HSCAN2, 0x7FF, {0x00}), 1.0, "HSCAN2 7FF#00"},
        {CanRecord(NETID_SWCAN, 0x001, {1, 2, 3, 4, 5, 6, 7, 8}), 1.0, "SWCAN 001#0102030405060708"},
        {HeaderRecord(NETID_JVPW, {0x68, 0x6A, 0xF1}, {0x01, 0x0D}), 1.5, "J1850VPW 686AF1#010D"},
        {HeaderRecord(NETID_J1708, {0x80}, {0x54, 0x00}), 2.0, "J1708 80#5400"},
        {HeaderRecord(NETID_ISO, {}, {}), 2.0, "ISOKW2k #"},
        {HeaderRecord(NETID_TESK_LIN2, {0x3C}, {0xFF}), 2.5, "LIN2 3C#FF"},
    };
    for (const Case& c : cases) ASSERT_TRUE(sim->Queue(c.record, c.stamp));
    sim->QueueError(0x201);  // HS CAN receive error
    // A queue of one record loses the next two.
    Read();
    // The queue has just been emptied, so with room for one the first 0x3B1 is kept and the second
    // and third are dropped. That gives one frame line and one loss line counting 2.
    sim->SetQueueCapacity(1);
    for (int i = 0; i < 3; ++i) sim->Queue(CanRecord(NETID_MSCAN, 0x3B1, {}), 3.0);
    Close();

    const std::vector<std::string> lines = Lines(ReadFile(path));
    // The three lines beyond the cases are the error, the one frame kept and the loss.
    ASSERT_EQ(lines.size(), std::size(cases) + 3);
    // The first case is stamped 0.25 s in device time, so the wall-clock time of device time 0
    // lies 250000 microseconds before its line. The other lines are measured from there, and as
    // their stamps are multiples of a quarter second they can be compared exactly.
    const std::int64_t opened = SplitStamp(lines[0]).microseconds - 250000;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Stamped s = SplitStamp(lines[i]);
        EXPECT_EQ(s.rest, cases[i].line);
        EXPECT_EQ(s.microseconds - opened, static_cast<std::int64_t>(cases[i].stamp * 1e6)) << cases[i].line;
    }
    // SplitStamp drops the "# ", so the mark that keeps an error from looking like a frame is
    // checked on the raw line. The number itself is written in decimal: 0x201 is 513.
    EXPECT_EQ(lines[std::size(cases)].substr(0, 2), "# ");
    EXPECT_EQ(SplitStamp(lines[std::size(cases)]).rest, "error 513: " + ErrorShortText(0x201));
    EXPECT_EQ(SplitStamp(lines[std::size(cases) + 1]).rest, "MSCAN 3B1#");
    EXPECT_EQ(SplitStamp(lines[std::size(cases) + 2]).rest, "lost: MS CAN: 2 frames lost, receive queue full");
}

TEST_F(TraceTest, AFileThatCannotBeOpenedIsSaidAndTheDeviceWorksWithoutIt) {
    // The scratch folder is new for each test, so the folders below it do not exist and opening
    // the file must fail.
    const std::string said = Reopen("ZARVO_TRACE", dir + "/no/such/folder/trace.log");
    EXPECT_EQ(said, "qelzar40 (simulated): trace " + dir +
                        "/no/such/folder/trace.log: No such file or directory; the device runs without it\n");
    ASSERT_NE(handle, 0);
    ASSERT_TRUE(sim->Queue(CanRecord(NETID_HSCAN, 0x123, {1}), 0.5));
    EXPECT_EQ(Read().size(), 1u);
}

TEST_F(TraceTest, AFullDiskLosesTraceLinesNeverRecords) {
    // On Linux /dev/full opens normally and fails each write for lack of space, so the trouble
    // starts only once records are being traced, not at the open.
    Reopen("ZARVO_TRACE", "/dev/full");
    ASSERT_NE(handle, 0);
    sim->SetTraffic(true);
    // Started after Reopen and ended before Close, because both capture stderr themselves and
    // Google Test allows only one capture at a time.
    testing::internal::CaptureStderr();
    const std::vector<DeviceMessage> read = ReadUntil(10.0);
    const std::string said = testing::internal::GetCapturedStderr();
    // 10 s of the vehicle: 100 + 50 + 10 frames a second on HS CAN, 10 + 2 + 1 on MS CAN.
    EXPECT_EQ(read.size(), 1730u);
    // The first failed write is reported at once and the later ones are only counted. The total
    // comes at the close, one line for each of the 1730 records.
    EXPECT_EQ(said, "qelzar40 (simulated): trace /dev/full: No space left on device; trace lines are lost, the "
                    "device goes on\n");
    EXPECT_EQ(Close(), "qelzar40 (simulated): trace /dev/full: 1730 lines lost (No space left on device)\n");
}

// --- playing --------------------------------------------------------------------

TEST_F(TraceTest, AReplayDeliversItsFramesAtTheirOffsetsOnTheirNetworks) {
    // The first stamp becomes offset 0, so 1700000002.5 plays at 2.5 s; a fraction may have fewer
    // than six digits. Remarks and blank lines are skipped without a message, and dots may
    // separate data bytes.
    const std::string log = Write("bench.log",
                                  "# recorded on the bench\n"
                                  "(1700000000.000000) can0 123#11\n"
                                  "(1700000000.250000) HSCAN 18DAF110#01.02\n"
                                  "(1700000000.500000) vcan1 3B1#R\n"
                                  "(1700000000.500000) MSCAN 3C9#AABB\n"
                                  "\n"
                                  "(1700000001.000000) J1850VPW 686AF1#010D\n"
                                  "(1700000001.000001) HSCAN2 7E8#03410D00\n"
                                  "(1700000002.5) any0 7FF#\n");
    // Only vcan1 is mapped by the list. HSCAN, MSCAN, J1850VPW and HSCAN2 are taken as the
    // device's own network names, and can0 and any0, which are neither listed nor network names,
    // go to HS CAN.
    EXPECT_EQ(Reopen("ZARVO_SIM_REPLAY", "MSCAN=vcan1:" + log), "");
    ASSERT_NE(handle, 0);
    struct Expected {
        std::uint8_t network;
        std::uint32_t id;  // or the header's first byte
        double stamp;
    };
    // The VPW header 68 6A F1 appears as 0xF16A68 because its first byte is the lowest byte of
    // ArbitrationId.
    const Expected expected[] = {{NETID_HSCAN, 0x123, 0.0},      {NETID_HSCAN, 0x18DAF110, 0.25},
                                 {NETID_MSCAN, 0x3B1, 0.5},      {NETID_MSCAN, 0x3C9, 0.5},
                                 {NETID_JVPW, 0xF16A68, 1.0},    {NETID_TESK_HSCAN2, 0x7E8, 1.000001},
                                 {NETID_HSCAN, 0x7FF, 2.5}};
    EXPECT_EQ(ReadUntil(0.2).size(), 1u) << "only the first frame is due at 0.2 s";
    const std::vector<DeviceMessage> rest = ReadUntil(10.0);
    // The first frame was taken by the read at 0.2 s, so rest begins with the second expected
    // entry and the loop pairs expected[i] with rest[i - 1].
    ASSERT_EQ(rest.size(), std::size(expected) - 1);
    for (std::size_t i = 1; i < std::size(expected); ++i) {
        const DeviceMessage& m = rest[i - 1];
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(m.Network, expected[i].network);
        // A VPW header here has three bytes, so the fourth byte of the field is masked out of the
        // comparison.
        EXPECT_EQ(m.ArbitrationId & (m.Network == NETID_JVPW ? 0xFFFFFFu : 0xFFFFFFFFu), expected[i].id);
        EXPECT_DOUBLE_EQ(Stamp(m), expected[i].stamp);
    }
    EXPECT_EQ(rest[0].StatusFlags, StatusExtendedId);
    EXPECT_EQ(Data(rest[0]), (std::vector<std::uint8_t>{0x01, 0x02}));
    EXPECT_EQ(rest[1].StatusFlags, StatusRemoteFrame);
    EXPECT_EQ(rest[3].HeaderLength, 3);
    EXPECT_EQ(Data(rest[3]), (std::vector<std::uint8_t>{0x01, 0x0D}));
    EXPECT_EQ(Close(), "") << "a clean file says nothing";
}

TEST_F(TraceTest, BareInterfaceNamesTakeTheCanNetworksInTheOrderOfTheBitRateList) {
    const std::string log = Write("two.log", "(1.000000) can1 100#01\n(1.000000) can0 200#02\n(1.1) can2 300#\n");
    // Names without a network take HS CAN first and MS CAN second, by their place in the list and
    // not by their order in the log. That is why the log's first frame, on can1, arrives on MS
    // CAN. Frames with equal stamps keep the order of the file.
    Reopen("ZARVO_SIM_REPLAY", "can0,can1:" + log);
    const std::vector<DeviceMessage> read = ReadUntil(1.0);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].Network, NETID_MSCAN);
    EXPECT_EQ(read[1].Network, NETID_HSCAN);
    EXPECT_EQ(read[2].Network, NETID_HSCAN) << "an interface the list lacks is HS CAN";
}

TEST_F(TraceTest, ALoopingReplayStartsAgainOneMeanGapAfterItsLastFrame) {
    // The three frames span 0.2 s over two gaps, a mean of 0.1 s, so the second pass begins at 0.2
    // + 0.1 = 0.3 s and the rhythm goes on unbroken. The frame due exactly at 1.0 s is still
    // delivered, which makes eleven.
    const std::string log = Write("loop.log", "(5.000000) can0 001#\n(5.100000) can0 002#\n(5.200000) can0 003#\n");
    Reopen("ZARVO_SIM_REPLAY", "loop:" + log);
    const std::vector<DeviceMessage> read = ReadUntil(1.0);
    ASSERT_EQ(read.size(), 11u) << "0, 0.1, ... 1.0 s";
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].ArbitrationId, 1 + i % 3);
        EXPECT_NEAR(Stamp(read[i]), 0.1 * static_cast<double>(i), 1e-9);
    }
}

TEST_F(TraceTest, TheWindowsTransmissionsStillGoOutAndComeBackDuringAReplay) {
    const std::string log = Write("one.log", "(1.0) can0 0C9#01\n(3.0) can0 0C9#02\n");
    Reopen("ZARVO_SIM_REPLAY", log);
    // The logged frames play at 0 and 2.0 s. Sending at 1.0 s puts the echo between them, and the
    // count of three shows that no engine controller answers the request.
    sim->AdvanceClock(1.0);
    ASSERT_TRUE(Send(CanRecord(NETID_HSCAN, 0x7DF, {0x02, 0x01, 0x0D}), NETID_HSCAN));
    const std::vector<DeviceMessage> read = ReadUntil(5.0);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].ArbitrationId, 0x0C9u);
    EXPECT_EQ(read[1].ArbitrationId, 0x7DFu);
    EXPECT_EQ(read[1].StatusFlags & StatusTransmitted, StatusTransmitted);
    EXPECT_DOUBLE_EQ(Stamp(read[1]), 1.0);
    EXPECT_EQ(Data(read[2]), (std::vector<std::uint8_t>{0x02}));
}

TEST_F(TraceTest, HostileFilesGiveCountedReportedFailuresAndTheGoodFramesStillPlay) {
    // The first good line fixes offset 0 and the last one must still play at 1.0 s, so whatever
    // stands between them may neither stop the replay nor shift its time.
    const std::string good1 = "(1.000000) can0 100#01\n", good2 = "(2.000000) can0 200#02\n";
    struct Case {
        const char* what;
        std::string middle;  // between the two good lines
        std::uint64_t unreadable;
        const char* first;   // the reason of the first
    };
    const Case cases[] = {
        {"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\xff\xfe\n\0\0\x13", 17) + "\n", 2,
         "line 2: not a trace line (no time stamp)"},
        {"one huge line", std::string(1 << 20, 'A') + "\n", 1, "line 2: longer than 4096 bytes"},
        {"a cut stamp", "(1.5\n(1.5) \n(1.5) can0\n", 3, "line 2: time stamp not SECONDS.FRACTION"},
        {"an unknown network", "(1.5) NET77 123#\n(1.5) DEVICE 123#\n", 2,
         "line 2: \"NET77\" names no network of the device"},
        {"frames the record cannot carry",
         "(1.5) can0 123##0112233445566778899\n(1.5) can0 123#001122334455667788\n(1.5) can0 20000004#00\n"
         "(1.5) can0 800#\n(1.5) can0 12#\n(1.5) J1708 0102030405#\n(1.5) can0 123#R9\n(1.5) can0 123#ABC\n"
         "(1.5) can0 123#11..22\n(1.5) can0 123#.11\n(1.5) can0 123#11.\n",
         11, "line 2: a CAN FD frame, which the record cannot carry"},
        {"more after the frame", "(1.5) can0 123#01 extra\n", 1, "line 2: more after the frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = Write("hostile.log", good1 + c.middle + good2);
        // Device time starts at 0 again with each open, so the same end time and the same stamps
        // hold for every case.
        Reopen("ZARVO_SIM_REPLAY", log);
        ASSERT_NE(handle, 0);
        testing::internal::CaptureStderr();
        const std::vector<DeviceMessage> read = ReadUntil(5.0);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[1].ArbitrationId, 0x200u);
        EXPECT_DOUBLE_EQ(Stamp(read[1]), 1.0);
        // The unreadable lines are reported during the replay in one message, with their total and
        // only the first reason.
        EXPECT_EQ(said, "qelzar40 (simulated): replay " + log + ": " + std::to_string(c.unreadable) +
                            (c.unreadable == 1 ? " line" : " lines") + " not played (the first, " + c.first + ")\n");
        EXPECT_EQ(Close(), "") << "said once";
    }
}

TEST_F(TraceTest, TimeGoingBackwardsPlaysTheFrameRightAfterTheOneBeforeAndSaysSo) {
    const std::string log = Write("steps.log",
                                  "(100.000000) can0 001#\n(100.500000) can0 002#\n(90.000000) can0 003#\n"
                                  "(90.250000) can0 004#\n(999999.0) can0 005#\n(999999.5) can0 006#\n");
    Reopen("ZARVO_SIM_REPLAY", log);
    testing::internal::CaptureStderr();
    const std::vector<DeviceMessage> read = ReadUntil(10.0);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(read.size(), 6u);
    // The gap to the line before is what counts. 90.0 after 100.5 goes back, so it plays at 0.5,
    // and 90.25 follows 0.25 s later at 0.75. The jump to 999999.0 is more than a day, so it also
    // plays at 0.75, and the last frame comes 0.5 s later at 1.25. Two frames were moved.
    const double stamps[] = {0, 0.5, 0.5, 0.75, 0.75, 1.25};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(Stamp(read[i]), stamps[i]) << i;
    EXPECT_EQ(said, "qelzar40 (simulated): replay " + log +
                        ": 2 frames stamped back in time or a day ahead, played right after the frame before\n");
}

TEST_F(TraceTest, AReplayThatCannotStartIsSaidAndTheVehiclePlays) {
    struct Case {
        std::string value;
        std::string said;
    };
    // The first two values are well formed but name a file that cannot be read; the last two are
    // rejected as values. For those only the beginning of the message is given, so the check
    // compares no further than the expected text.
    const Case cases[] = {
        {dir + "/missing.log", "qelzar40 (simulated): replay " + dir +
                                   "/missing.log: No such file or directory; the vehicle plays\n"},
        {"loop:" + dir, "qelzar40 (simulated): replay " + dir + ": Is a directory; the vehicle plays\n"},
        {"FOO=can0:x.log", "qelzar40 (simulated): ignoring ZARVO_SIM_REPLAY=\"FOO=can0:x.log\": \"FOO\" is not a "
                           "network name"},
        {"loop:", "qelzar40 (simulated): ignoring ZARVO_SIM_REPLAY=\"loop:\": no file after the list (LIST:FILE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        sim->SetTraffic(false);
        const std::string said = Reopen("ZARVO_SIM_REPLAY", c.value);
        EXPECT_EQ(said.substr(0, c.said.size()), c.said);
        ASSERT_NE(handle, 0);
        sim->SetTraffic(true);
        EXPECT_FALSE(On(ReadUntil(sim->DeviceTime() + 1.0), NETID_HSCAN, 0x0C9).empty()) << "the engine runs";
    }
}

TEST_F(TraceTest, ARecordedTracePlaysBackAsTheRecordsItHolds) {
    const std::string path = dir + "/round.log";
    Reopen("ZARVO_TRACE", path);
    sim->SetTraffic(true);
    const std::vector<DeviceMessage> recorded = ReadUntil(3.0);
    // Adds a header-form request and its answer to the trace, so the round trip covers both forms
    // of record.
    ASSERT_TRUE(Send(HeaderRecord(NETID_JVPW, {0x68, 0x6A, 0xF1}, {0x01, 0x0D}), NETID_JVPW));
    const std::vector<DeviceMessage> answered = ReadUntil(3.5);
    std::vector<DeviceMessage> all = recorded;
    all.insert(all.end(), answered.begin(), answered.end());
    std::vector<double> stamps;
    for (const DeviceMessage& m : all) stamps.push_back(Stamp(m));
    Close();
    // With the variable still set, the next open would record into the very file it is to play.
    unsetenv("ZARVO_TRACE");
    sim->SetTraffic(false);
    sim->SetClock(0);
    Reopen("ZARVO_SIM_REPLAY", path);
    const std::vector<DeviceMessage> played = ReadUntil(10.0);
    ASSERT_EQ(played.size(), all.size());
    // The status flags are not compared: a trace line does not show that the device sent the frame
    // itself, so an echo cannot be told from a received frame when it is played.
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(played[i].Network, all[i].Network);
        EXPECT_EQ(played[i].ArbitrationId, all[i].ArbitrationId);
        EXPECT_EQ(played[i].HeaderLength, all[i].HeaderLength);
        EXPECT_EQ(Data(played[i]), Data(all[i]));
        // A replay counts from its first frame, so the first recorded stamp is subtracted. The
        // trace keeps whole microseconds, hence the tolerance.
        EXPECT_NEAR(Stamp(played[i]), stamps[i] - stamps[0], 1e-6);
    }
}
