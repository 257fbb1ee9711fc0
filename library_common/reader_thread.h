// The thread of an open device that reads its descriptors (sockets, a
// serial line) all the time, so that nothing waits in the operating system
// until a read of messages comes: it polls them together with an eventfd
// that Stop signals, so that a close never waits for a poll's time-out.
// It carries a name (/proc/self/task/*/comm, top -H), so that a benchmark
// can tell its processor time. The destructor stops and joins it.
//
//     reader_.Start("zarxyz reader", [this] { readerLoop(); }, why);
//     void readerLoop() {
//         pollfd line{line_.Descriptor(), POLLIN, 0};
//         for (;;) {
//             const auto woke = reader_.Wait(&line, 1, 50);
//             if (woke == ReaderThread::Woke::Stopped) return;
//             if (woke == ReaderThread::Woke::Ready) ... line.revents ...
//         }
//     }
#pragma once

#include <poll.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zarlib {

class ReaderThread {
public:
    ReaderThread() = default;
    // Stop.
    ~ReaderThread();
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // Runs loop on a new thread named name (the first 15 characters). The
    // loop returns once Wait answers Stopped. False, with why, when the
    // thread or its wake-up cannot be made; it may be started again after
    // a Stop.
    bool Start(const char* name, std::function<void()> loop, std::string& why);

    enum class Woke {
        Ready,     // a descriptor has events: see the revents of fds
        TimedOut,  // nothing within the time-out (or a signal came)
        Stopped,   // Stop was called: the loop returns
        Failed,    // poll itself failed (errno says why); nothing more can be read
    };
    // For the loop: waits up to timeoutMs (-1: without end) for events on
    // fds (count of them; a descriptor -1 is skipped, as poll does) or for
    // Stop. Called on the reader thread only.
    Woke Wait(pollfd* fds, std::size_t count, int timeoutMs);
    // Whether Stop was called; for a loop that works long between waits.
    bool Stopping() const { return stopping_.load(std::memory_order_acquire); }

    // Wakes a Wait at once, makes every later one answer Stopped, and joins
    // the thread. Does nothing when it is not running. Not from the reader
    // thread itself.
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    std::thread thread_;
    int wake_ = -1;  // an eventfd, signalled by Stop
    std::atomic<bool> stopping_{false};
    std::vector<pollfd> polled_;  // the reader's: the wake-up, then fds
};

}  // namespace zarlib
