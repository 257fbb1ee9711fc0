// Playback of a trace on the simulated device's bus (ZARVO_SIM_REPLAY):
// the frames of a candump log, or of a trace a device library wrote
// (library_common/trace_format.h), in place of the vehicle's traffic, with
// their original spacing. The file is read as it plays: a line at a time,
// in memory of a fixed size whatever its length.
//
//   ZARVO_SIM_REPLAY=drive.log                      every interface name on HS CAN
//   ZARVO_SIM_REPLAY=loop:drive.log                 again and again
//   ZARVO_SIM_REPLAY=HSCAN=can0,MSCAN=can1:drive.log
//   ZARVO_SIM_REPLAY=can0,can1,loop:drive.log       bare names: HS CAN, MS CAN...
//
// Before the first ':' come items separated by commas: "loop", and the
// interfaces of the log as a list of CAN networks with their interfaces
// (library_common/channel_list.h); the rest is the file. A file name with a ':' in it is given after an
// empty list (":a:b.log"). A line's interface field picks its network: an
// interface the list names, else a network's own trace name ("HSCAN",
// "J1708"...), else HS CAN.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library_common/channel_list.h"
#include "simulator/sim_clock.h"
#include "simulator/vehicle.h"

namespace zarsim {

inline constexpr const char* ReplayVariable = "ZARVO_SIM_REPLAY";

struct ReplaySetting {
    std::string file;
    bool loop = false;
    std::vector<zarlib::Channel> channels;
};

// False, with the reason, for a value without a file or whose list does
// not parse.
bool ParseReplaySetting(std::string_view value, ReplaySetting& setting, std::string& problem);
// The setting of ZARVO_SIM_REPLAY now; none when it is unset or empty, or
// malformed (said once on stderr).
std::optional<ReplaySetting> ReplayFromEnvironment();

// The lines of a file, one at a time, through a buffer of a fixed size.
class TraceLineReader {
public:
    explicit TraceLineReader(int fd);
    // The next line without its '\n' (valid until the next call); a line
    // longer than MaxTraceLineLength comes as tooLong with no text. False
    // at the end of the file (or at a read that fails: error is set).
    bool Next(std::string_view& line, bool& tooLong);
    // Back to the first line.
    bool Rewind();
    std::uint64_t LineNumber() const { return lineNumber_; }
    int ReadError() const { return readError_; }

private:
    bool refill();

    int fd_;
    std::vector<char> chunk_;
    std::size_t pos_ = 0, end_ = 0;
    bool atEnd_ = false;
    std::string line_;  // a line spread over two reads
    std::uint64_t lineNumber_ = 0;
    int readError_ = 0;
};

// What a replay could not play, for the one line on stderr and the tests.
struct ReplayCounts {
    std::uint64_t played = 0;       // frames handed to the bus
    std::uint64_t unreadable = 0;   // lines that are not frames the device can carry
    std::uint64_t clockSteps = 0;   // frames whose time went back (or leapt a day ahead)
    std::uint64_t passes = 0;       // times the end of the file was reached
    std::string firstProblem;       // "line 7: ..."
};

class Replay {
public:
    // Opens the file; null, with the reason, when it cannot be read.
    static std::unique_ptr<Replay> Open(const ReplaySetting& setting, std::string& problem);
    // Says on stderr what could not be played, if the end was not reached.
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // Appends up to max frames that end at or before device time `to`, in
    // order; true when it stopped at max (more may be due).
    bool Take(Nanoseconds to, std::size_t max, std::vector<TimedFrame>& out);
    // The time of the next frame; -1 when the file is played out.
    Nanoseconds NextTime();
    const ReplayCounts& Counts() const { return counts_; }
    // The first frame of the file plays at device time `at` (default 0).
    void StartAt(Nanoseconds at) { passStart_ = at; }

private:
    Replay(int fd, ReplaySetting setting);
    bool readAhead();
    std::optional<std::uint8_t> networkOf(std::string_view interface);
    void unreadable(const std::string& reason);
    void report();

    const int fd_;
    const ReplaySetting setting_;
    TraceLineReader reader_;
    std::map<std::string, std::uint8_t, std::less<>> networks_;  // interface names seen

    std::optional<TimedFrame> next_;
    bool finished_ = false;
    bool reported_ = false;
    // The pass under way: where it started on the device's clock, the
    // last frame's stamp in the file and its offset from the pass's start.
    Nanoseconds passStart_ = 0;
    std::uint64_t passFrames_ = 0;
    std::int64_t lastMicroseconds_ = 0;
    Nanoseconds lastOffset_ = 0;
    ReplayCounts counts_;
};

}  // namespace zarsim
