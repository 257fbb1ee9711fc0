// The trace of one open device (ZARVO_TRACE=FILE): every record its queues
// take and every loss and error they count, appended to the file as lines
// of library_common/trace_format.h. The kit makes one when a device opens
// and the variable names a file; the device's queues feed it.
//
// Writing never holds up the device: lines gather in a buffer that goes to
// the file when it is full, a quarter of a second after the last write, at
// each read of the device and at the close. A write that fails (a full
// disk) loses those trace lines, counted; the records are not touched. The
// next write that succeeds first says how many lines were lost.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device/device_message.h"
#include "library_common/error_table.h"

namespace zarlib {

inline constexpr const char* TraceVariable = "ZARVO_TRACE";

class TraceRecorder {
public:
    // The interface field of each network (TraceNetworkName or an
    // interface's name).
    using Names = std::array<std::string, 256>;
    // The short description of an error number, for its comment line.
    using Describe = std::function<std::string(std::int32_t number)>;
    // A line on stderr, for what goes wrong with the file.
    using Say = std::function<void(const std::string& text)>;

    // Opens path for appending (created if missing). Null, with the reason
    // said, when it cannot be opened.
    static std::unique_ptr<TraceRecorder> Open(const std::string& path, Names names, Describe describe, Say say);
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    // A record queued, with its device time (seconds since the open): its
    // wall-clock stamp is the open's wall-clock time plus that.
    void Frame(const DeviceMessage& record, double seconds);
    // Records queued, each stamped (StampRecord).
    void Frames(const DeviceMessage* records, std::size_t count);
    void Lost(Loss loss, std::uint8_t network, std::uint64_t count);
    void Error(std::int32_t number);
    // Writes what has gathered.
    void Flush();

    // Lines lost to failed writes so far.
    std::uint64_t LinesLost() const;

private:
    TraceRecorder(int fd, std::string path, Names names, Describe describe, Say say);
    void frameLocked(const DeviceMessage& record, double seconds);
    void afterLineLocked();
    void lossLineLocked();
    void writeLocked();

    const int fd_;
    const std::string path_;
    const Names names_;
    const Describe describe_;
    const Say say_;
    const std::int64_t openedAtMicroseconds_;  // wall clock

    mutable std::mutex lock_;
    std::string buffer_;
    struct PendingLoss {
        Loss loss = Loss::QueueFull;
        std::uint8_t network = 0;
        std::uint64_t count = 0;
        std::int64_t at = 0;  // wall clock of the first
    } pendingLoss_;
    std::int64_t lastWriteMicroseconds_ = 0;  // steady clock
    std::uint64_t linesLost_ = 0;
    std::uint64_t lostSinceReported_ = 0;
    std::string lossReason_;
    bool said_ = false;      // the first failure was said on stderr
    bool lineCut_ = false;   // a failed write left half a line in the file
};

}  // namespace zarlib
