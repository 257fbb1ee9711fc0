// The J1708 bus through one serial adapter: the line opened at the bus's
// rate, a reader thread that frames every byte the line delivers into
// messages (message_framer.h) and hands them on as records, and the
// transmission of a message as a J1708 sender makes it: wait for the bus to
// fall idle, send MID + data + checksum, read the echo back and compare,
// try again after a collision, give up after a few attempts with the
// reason. The sender's own message comes back once, marked
// StatusTransmitted, whether the adapter echoes or not.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_message.h"
#include "j1708/bus_errors.h"
#include "j1708/message_framer.h"
#include "j1708/port_setting.h"
#include "library_common/error_table.h"
#include "library_common/reader_thread.h"
#include "library_common/serial_line.h"

namespace j1708 {

// Where a session's records, errors and losses go (the device's queues).
class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    virtual void Received(const DeviceMessage& record, double seconds) = 0;
    virtual void Error(std::int32_t number) = 0;
    virtual void Lose(zarlib::Loss kind, std::uint64_t count) = 0;
};

struct SessionTimings {
    int attempts = 4;        // a message is sent at most this often
    int echoMs = 300;        // the echo's wait beyond the message's own time on the line
    int idleWaitMs = 1000;   // the longest wait for an idle bus
    int writeMs = 1000;      // a write to the line
    int quietGapMs = 4;      // silence (beyond the adapter's latency) that ends a burst of bytes
    int priority = 8;        // the sender's priority, 1 (highest) to 8: its bus access time
};

// The record of a message (MID first, checksum last) on J1708: the MID as
// its one header byte, the data bytes after it.
DeviceMessage RecordOf(const std::vector<std::uint8_t>& message, bool transmitted);

// The name of a session's reader thread (/proc/self/task/*/comm).
inline constexpr const char* ReaderThreadName = "zarj1708 reader";

class BusSession {
public:
    BusSession(SessionEvents& events, EchoMode echo, SessionTimings timings = {});
    ~BusSession();
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;

    // Opens the port at the baud rate, asks its driver for low latency and
    // starts reading. False, with why, when it cannot.
    bool Start(const std::string& path, unsigned baud, std::string& why);
    // Sends one record on the network (J1708 only). False, with the reason
    // in the error queue, when it could not go.
    bool Transmit(const DeviceMessage& record, std::uint32_t network);
    // Reports a failure of the library's own (a refused operation).
    void Report(Failure failure, std::uint32_t network);

    // Blocking calls of other threads return soon; later ones fail.
    void Cancel();
    // Seconds since the session started.
    double Now() const;
    // What the session knows of the adapter's echo now.
    EchoMode Echo() const;
    // The silence that ends a burst of bytes, in milliseconds.
    int QuietMs() const { return quietMs_; }

private:
    using Clock = std::chrono::steady_clock;

    void readerLoop();
    // lock_ is held.
    void handle(std::vector<Framed>& framed);
    bool swallowLateEcho(const std::vector<std::uint8_t>& bytes, Clock::time_point now);
    // lock_ is held: waits until the bus has been idle for the access time.
    bool waitForIdle(std::unique_lock<std::mutex>& lock);
    enum class Attempt { Sent, Collided, NoEcho, Failed };
    // One attempt; delivered: whether the transmitted record is queued.
    Attempt attempt(const std::vector<std::uint8_t>& bytes, bool& delivered);
    void rememberLateEcho(const std::vector<std::uint8_t>& bytes, Clock::time_point now);

    SessionEvents& events_;
    const SessionTimings timings_;
    const Clock::time_point origin_ = Clock::now();
    unsigned baud_ = BusBaud;
    int quietMs_ = 4;
    int latencyMs_ = 0;

    zarlib::SerialLine line_;
    zarlib::ReaderThread reader_;
    MessageFramer framer_;  // the reader's

    std::mutex transmit_;  // one transmission at a time

    const bool echoSet_;  // the echo as set, not found out

    mutable std::mutex lock_;  // what the reader shares
    std::condition_variable changed_;
    EchoMode echo_;
    Clock::time_point lastByte_ = origin_;
    std::uint64_t bytesSeen_ = 0;
    bool gone_ = false;
    bool cancelled_ = false;
    // The transmission waiting for its echo.
    bool awaiting_ = false;
    bool echoSeen_ = false;
    bool collided_ = false;
    bool echoDelivers_ = false;  // the echo becomes the transmitted record
    std::vector<std::uint8_t> expected_;
    // Messages sent whose echo was not waited for (or waited for in vain):
    // an echo that still comes is not a second record.
    struct LateEcho {
        std::vector<std::uint8_t> bytes;
        Clock::time_point until;
    };
    std::deque<LateEcho> lateEchoes_;
};

}  // namespace j1708
