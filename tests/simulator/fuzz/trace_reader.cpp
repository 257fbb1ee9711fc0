// The trace reader as the simulator plays a file (ZARVO_SIM_REPLAY), on any
// bytes.
//
// The input is a flags byte (bit 0: loop; bit 1: the list "can0,can1"),
// then the file. Invariants: the frames come in time order, from device
// time 0, at most one per line read (a looping replay goes on past the
// file's end, each pass after the one before);
// each on a network of the device, in the form of its network: a CAN frame
// with an identifier of its width and at most 8 data bytes, or a header of
// at most 4 bytes; each frame written back as a trace line reads back as
// the same record; every line is a frame, a comment or a counted failure.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "library_common/trace_format.h"
#include "simulator/replay.h"

namespace {

// How many frames a looping replay is followed for.
constexpr std::size_t followed = 300;

void checkRecord(const DeviceMessage& m) {
    FUZZ_CHECK(m.Network != NETID_DEVICE && IsKnownNetwork(m.Network));
    FUZZ_CHECK(m.DataLength <= 8);
    if (zarlib::IsTraceCanNetwork(m.Network)) {
        FUZZ_CHECK(m.HeaderLength == 0);
        FUZZ_CHECK((m.StatusFlags & ~(StatusExtendedId | StatusRemoteFrame)) == 0);
        FUZZ_CHECK(m.ArbitrationId <= ((m.StatusFlags & StatusExtendedId) ? 0x1FFFFFFFu : 0x7FFu));
    } else {
        FUZZ_CHECK(m.HeaderLength <= 4);
        FUZZ_CHECK(m.StatusFlags == 0);
    }
    if (m.StatusFlags & StatusRemoteFrame)
        for (std::uint8_t b : m.DataBytes) FUZZ_CHECK(b == 0);
    for (std::size_t i = m.DataLength; i < 8; ++i) FUZZ_CHECK(m.DataBytes[i] == 0);
    if (!zarlib::IsTraceCanNetwork(m.Network))
        for (std::size_t i = m.HeaderLength; i < 4; ++i) FUZZ_CHECK(m.HeaderBytes[i] == 0);

    // Written as a trace line and read again: the same record.
    std::string line;
    zarlib::AppendTraceFrame(line, 1735689600123456, zarlib::TraceNetworkName(m.Network), m);
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    line.pop_back();
    zarlib::TraceLine split;
    std::string reason;
    FUZZ_CHECK(zarlib::SplitTraceLine(line, split, reason) == zarlib::TraceLineKind::Frame);
    FUZZ_CHECK(split.microseconds == 1735689600123456);
    FUZZ_CHECK(zarlib::NetworkOfTraceName(split.interface) == m.Network);
    DeviceMessage again{};
    again.Network = m.Network;
    FUZZ_CHECK(zarlib::ReadTraceFrame(split.frame, zarlib::IsTraceCanNetwork(m.Network), again, reason));
    FUZZ_CHECK(again.StatusFlags == m.StatusFlags && again.DataLength == m.DataLength &&
               again.HeaderLength == m.HeaderLength && again.ArbitrationId == m.ArbitrationId);
    for (std::size_t i = 0; i < 8; ++i) FUZZ_CHECK(again.DataBytes[i] == m.DataBytes[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const int fd = memfd_create("trace", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    for (std::size_t done = 1; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    std::uint64_t lines = 0;
    for (std::size_t i = 1; i < size; ++i) lines += data[i] == '\n';
    if (size > 1 && data[size - 1] != '\n') ++lines;

    std::string list = flags & 2 ? "can0,can1" : "";
    if (flags & 1) list += list.empty() ? "loop" : ",loop";
    const std::string value = list + ":/proc/self/fd/" + std::to_string(fd);
    zarsim::ReplaySetting setting;
    std::string problem;
    FUZZ_CHECK(zarsim::ParseReplaySetting(value, setting, problem));
    FUZZ_CHECK(setting.loop == ((flags & 1) != 0));
    std::unique_ptr<zarsim::Replay> replay = zarsim::Replay::Open(setting, problem);
    FUZZ_CHECK(replay);

    std::vector<zarsim::TimedFrame> frames;
    zarsim::Nanoseconds last = 0;
    std::size_t seen = 0;
    // Small slices, so that Take's stop at its limit is exercised.
    while (seen < followed) {
        frames.clear();
        const zarsim::Nanoseconds next = replay->NextTime();
        if (next < 0) break;
        FUZZ_CHECK(next >= last);
        const bool more = replay->Take(next, 3, frames);
        FUZZ_CHECK(!frames.empty() && frames.size() <= 3);
        FUZZ_CHECK(!more || frames.size() == 3);
        for (const zarsim::TimedFrame& f : frames) {
            FUZZ_CHECK(f.time >= last && f.time <= next);
            if (seen == 0) FUZZ_CHECK(f.time == 0);
            last = f.time;
            checkRecord(f.record);
            ++seen;
        }
    }
    const zarsim::ReplayCounts& counts = replay->Counts();
    FUZZ_CHECK(counts.played == seen);
    FUZZ_CHECK(counts.unreadable == 0 || !counts.firstProblem.empty());
    if (!setting.loop || seen < followed) {
        // Played out: every line counted once at most, in the one pass
        // (a looping file without frames does not loop).
        FUZZ_CHECK(counts.passes >= 1);
        if (counts.passes == 1 || seen == 0) {
            FUZZ_CHECK(counts.played + counts.unreadable <= lines);
            FUZZ_CHECK(counts.clockSteps <= counts.played);
        }
    }
    // Each pass starts after the last frame of the one before.
    if (setting.loop && counts.passes > 2) FUZZ_CHECK(last >= static_cast<zarsim::Nanoseconds>(counts.passes - 2));
    replay.reset();
    ::close(fd);
    return 0;
}
