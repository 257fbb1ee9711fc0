#include "library_common/trace_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "library_common/device_queues.h"
#include "library_common/trace_format.h"

namespace zarlib {

namespace {

// What gathers before a write, and how long a line may wait for one.
constexpr std::size_t writeAt = 64 * 1024;
constexpr std::int64_t writeAfterMicroseconds = 250000;

std::int64_t wallMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::unique_ptr<TraceRecorder> TraceRecorder::Open(const std::string& path, Names names, Describe describe,
                                                   Say say) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        say("trace " + path + ": " + std::strerror(errno) + "; the device runs without it");
        return nullptr;
    }
    return std::unique_ptr<TraceRecorder>(
        new TraceRecorder(fd, path, std::move(names), std::move(describe), std::move(say)));
}

TraceRecorder::TraceRecorder(int fd, std::string path, Names names, Describe describe, Say say)
    : fd_(fd),
      path_(std::move(path)),
      names_(std::move(names)),
      describe_(std::move(describe)),
      say_(std::move(say)),
      openedAtMicroseconds_(wallMicroseconds()),
      lastWriteMicroseconds_(steadyMicroseconds()) {
    buffer_.reserve(writeAt + 256);
}

TraceRecorder::~TraceRecorder() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        writeLocked();
        if (linesLost_ > 0)
            say_("trace " + path_ + ": " + std::to_string(linesLost_) + " lines lost (" + lossReason_ + ")");
    }
    ::close(fd_);
}

void TraceRecorder::frameLocked(const DeviceMessage& record, double seconds) {
    const double offset = std::isfinite(seconds) && seconds > 0 && seconds < 1e12 ? seconds * 1e6 : 0;
    AppendTraceFrame(buffer_, openedAtMicroseconds_ + std::llround(offset), names_[record.Network], record);
}

void TraceRecorder::Frame(const DeviceMessage& record, double seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    if (pendingLoss_.count > 0) lossLineLocked();
    frameLocked(record, seconds);
    afterLineLocked();
}

void TraceRecorder::Frames(const DeviceMessage* records, std::size_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    if (pendingLoss_.count > 0 && count > 0) lossLineLocked();
    for (std::size_t i = 0; i < count; ++i) {
        double seconds = 0;
        ReadStamp(records[i], seconds);
        frameLocked(records[i], seconds);
        if (buffer_.size() >= writeAt) writeLocked();
    }
    afterLineLocked();
}

void TraceRecorder::Lost(Loss loss, std::uint8_t network, std::uint64_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    // Losses of one kind in a row (a full queue losing record after record)
    // make one comment.
    if (pendingLoss_.count > 0 && (pendingLoss_.loss != loss || pendingLoss_.network != network)) lossLineLocked();
    if (pendingLoss_.count == 0) pendingLoss_.at = wallMicroseconds();
    pendingLoss_.loss = loss;
    pendingLoss_.network = network;
    pendingLoss_.count += count;
    afterLineLocked();
}

void TraceRecorder::lossLineLocked() {
    // One comment per number the error queue would report: a count of its
    // size at most.
    std::uint64_t count = pendingLoss_.count;
    pendingLoss_.count = 0;
    while (count > 0) {
        const auto part = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, MaxLossCount));
        AppendTraceComment(buffer_, pendingLoss_.at,
                           "lost: " + describe_(LossNumber(pendingLoss_.loss, pendingLoss_.network, part)));
        count -= part;
    }
}

void TraceRecorder::Error(std::int32_t number) {
    std::lock_guard<std::mutex> guard(lock_);
    if (pendingLoss_.count > 0) lossLineLocked();
    AppendTraceComment(buffer_, wallMicroseconds(), "error " + std::to_string(number) + ": " + describe_(number));
    afterLineLocked();
}

void TraceRecorder::Flush() {
    std::lock_guard<std::mutex> guard(lock_);
    writeLocked();
}

std::uint64_t TraceRecorder::LinesLost() const {
    std::lock_guard<std::mutex> guard(lock_);
    return linesLost_;
}

void TraceRecorder::afterLineLocked() {
    if (buffer_.size() >= writeAt || steadyMicroseconds() - lastWriteMicroseconds_ >= writeAfterMicroseconds)
        writeLocked();
}

void TraceRecorder::writeLocked() {
    lastWriteMicroseconds_ = steadyMicroseconds();
    if (pendingLoss_.count > 0) lossLineLocked();
    if (buffer_.empty()) return;
    std::size_t noteLength = 0;
    if (lostSinceReported_ > 0) {
        // Said in the file before the lines that follow the gap, on a line
        // of its own even if a failed write cut the last one.
        std::string note = lineCut_ ? "\n" : "";
        AppendTraceComment(note, wallMicroseconds(),
                           std::to_string(lostSinceReported_) + " trace lines lost (" + lossReason_ + ")");
        noteLength = note.size();
        buffer_.insert(0, note);
    }
    std::size_t done = 0;
    int error = ENOSPC;  // a write of nothing: no room
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        break;
    }
    if (done < buffer_.size()) {
        // The rest is lost: the lines whose end did not reach the file,
        // the one the write cut among them, counted; the note of an earlier
        // gap that did not reach it either is written again next time.
        lossReason_ = std::strerror(error);
        std::uint64_t lost = static_cast<std::uint64_t>(
            std::count(buffer_.begin() + static_cast<std::ptrdiff_t>(std::max(done, noteLength)), buffer_.end(), '\n'));
        if (done >= noteLength) lostSinceReported_ = 0;
        lostSinceReported_ += lost;
        linesLost_ += lost;
        lineCut_ = done > 0 && buffer_[done - 1] != '\n';
        buffer_.clear();
        if (!said_) {
            said_ = true;
            say_("trace " + path_ + ": " + lossReason_ + "; trace lines are lost, the device goes on");
        }
        return;
    }
    lostSinceReported_ = 0;
    lineCut_ = false;
    buffer_.clear();
}

}  // namespace zarlib
