// A candump log of cangen's traffic played by the simulated device
// (ZARVO_SIM_REPLAY) in the window: the window's records are candump's
// frames, in order, at their offsets. Needs vcan and can-utils: it runs
// inside the test VM (tests/vm/run-bus-tests), never on the host.
#include <glob.h>

#include <regex>

#include "tests/form_fixture.h"
#include "tests/shell_commands.h"

namespace {

// A frame of candump's log, read here from its text.
struct Logged {
    // Seconds and fraction joined in one integer, so that differences between stamps are exact.
    std::int64_t microseconds;
    std::uint32_t id;
    bool extended, remote;
    std::vector<std::uint8_t> data;
    // Kept apart from the data because a remote frame states a length but carries no bytes.
    std::uint8_t length;
};

std::vector<Logged> ReadCandumpLog(const std::string& text) {
    // Three identifier digits make a standard frame and eight an extended one. After the # comes
    // either R with an optional length digit or whole pairs of hex digits.
    static const std::regex line(R"(^\((\d+)\.(\d{6})\) vcan0 ([0-9A-F]{3}|[0-9A-F]{8})#(R[0-8]?|(?:[0-9A-F]{2})*)$)");
    std::vector<Logged> frames;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        // A line that doesn't match fails the test but not the reading, so every odd line of the
        // log is shown.
        if (!std::regex_match(l, m, line)) {
            ADD_FAILURE() << "not a line of candump's log: " << l;
            continue;
        }
        // For example, "(12.000345) vcan0 123#R4" becomes 12 * 1000000 + 345 = 12000345 us,
        // identifier 0x123, standard, remote, and length 4 below. A bare R gives length 0.
        Logged f{std::stoll(m[1]) * 1000000 + std::stoll(m[2]), static_cast<std::uint32_t>(std::stoul(m[3], nullptr, 16)),
                 m[3].length() == 8, m[4].str().rfind("R", 0) == 0, {}, 0};
        const std::string body = m[4];
        if (f.remote) {
            f.length = body.size() == 2 ? static_cast<std::uint8_t>(body[1] - '0') : 0;
        } else {
            for (std::size_t i = 0; i < body.size(); i += 2)
                f.data.push_back(static_cast<std::uint8_t>(std::stoul(body.substr(i, 2), nullptr, 16)));
            f.length = static_cast<std::uint8_t>(f.data.size());
        }
        frames.push_back(f);
    }
    return frames;
}

class ReplayInterop : public FormTest {
protected:
    // Removed so that later tests in the process don't play this log.
    void TearDown() override {
        unsetenv("ZARVO_SIM_REPLAY");
        FormTest::TearDown();
    }
};

}  // namespace

TEST_F(ReplayInterop, CangensTrafficLoggedByCandumpPlaysInTheWindowFrameForFrame) {
    const std::string dir = scratchDirectory();
    {
        // The exec puts candump in the shell's place, so the signal that ends the block reaches
        // candump itself. The block must close before the log is looked for.
        Background candump("sh -c 'cd " + dir + " && exec candump -l vcan0'");
        // Whatever candump catches is the reference: no need to know when it listens.
        sh("sleep 1");
        // 60 frames of cangen's default kind, 30 extended and 10 remote, so that each form the
        // parser knows is played.
        ASSERT_TRUE(sh("cangen vcan0 -n 60 -g 1 && cangen vcan0 -n 30 -g 1 -e && cangen vcan0 -n 10 -g 1 -R"));
        sh("sleep 1");
    }  // SIGTERM: candump writes out its log and ends
    glob_t found{};
    // candump picks the log's name itself, hence the pattern in a scratch directory.
    ASSERT_EQ(glob((dir + "/candump-*.log").c_str(), 0, nullptr, &found), 0) << "candump -l wrote no log";
    const std::string log = found.gl_pathv[0];
    globfree(&found);
    const std::vector<Logged> logged = ReadCandumpLog(fileText(log));
    // Allows for frames sent while candump wasn't yet listening, and keeps front() and back()
    // below from meeting an empty list.
    ASSERT_GE(logged.size(), 50u) << fileText(log);

    setenv("ZARVO_SIM_REPLAY", log.c_str(), 1);
    OpenDevice();
    const double span = static_cast<double>(logged.back().microseconds - logged.front().microseconds) / 1e6;
    // The extra second brings the clock well past the last frame's time.
    sim->AdvanceClock(span + 1);
    std::vector<DeviceMessage> read;
    std::vector<double> stamps;
    const std::int32_t handle = FormState::deviceHandle(*form);
    // Each click fills messageBuffer anew, so records and stamps are copied out before the next
    // one. The loop ends at the first read without records, or after ten.
    for (int reads = 0; reads < 10; ++reads) {
        form->cmdGetMessages->Click();
        const std::string caption = form->lblStatus->Caption();
        // The number of records read is taken from the status text, after its first ": ".
        const int n = std::stoi(caption.substr(caption.find(": ") + 2));
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            read.push_back(messageBuffer[i]);
            double t = -1;
            qelzarGetTimeStampForMsg(handle, &messageBuffer[i], &t);
            stamps.push_back(t);
        }
    }
    // Has to stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(read.size(), logged.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const DeviceMessage& m = read[i];
        EXPECT_EQ(m.Network, NETID_HSCAN);
        EXPECT_EQ(m.ArbitrationId, logged[i].id);
        EXPECT_EQ((m.StatusFlags & StatusExtendedId) != 0, logged[i].extended);
        EXPECT_EQ((m.StatusFlags & StatusRemoteFrame) != 0, logged[i].remote);
        EXPECT_EQ(m.DataLength, logged[i].length);
        if (!logged[i].remote) {
            EXPECT_EQ(std::vector<std::uint8_t>(m.DataBytes, m.DataBytes + m.DataLength), logged[i].data);
        }
        // The replay begins at device time 0, so stamps are compared with the offset from the
        // first logged frame, not with the log's own times. The tolerance of 1 ns is far below the
        // log's step of 1 us.
        EXPECT_NEAR(stamps[i], static_cast<double>(logged[i].microseconds - logged[0].microseconds) / 1e6, 1e-9);
    }
}
