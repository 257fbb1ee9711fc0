/*
 * Runs a caller's loop on its own thread and lets another thread end it promptly. Start makes the
 * eventfd before the thread, the loop calls Wait to poll that eventfd beside its own descriptors,
 * and Stop sets the flag, signals the eventfd and joins.
 */
#include "library_common/reader_thread.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace zarlib {

ReaderThread::~ReaderThread() { Stop(); }

bool ReaderThread::Start(const char* name, std::function<void()> loop, std::string& why) {
    Stop();
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        why = std::string("no event descriptor for the reader thread: ") + std::strerror(errno);
        return false;
    }
    // Cleared before the thread exists: a flag left from an earlier Stop would make the first Wait
    // answer Stopped.
    stopping_.store(false, std::memory_order_release);
    try {
        thread_ = std::thread(std::move(loop));
    } catch (const std::system_error& e) {
        why = std::string("cannot start the reader thread: ") + e.what();
        ::close(wake_);
        wake_ = -1;
        return false;
    }
    // Linux takes at most 15 characters and the end.
    char shortName[16] = {};
    std::strncpy(shortName, name, sizeof shortName - 1);
    pthread_setname_np(thread_.native_handle(), shortName);
    return true;
}

ReaderThread::Woke ReaderThread::Wait(pollfd* fds, std::size_t count, int timeoutMs) {
    if (Stopping()) return Woke::Stopped;
    polled_.resize(count + 1);
    polled_[0] = {wake_, POLLIN, 0};
    // Slot 0 is the wake-up, so the caller's descriptor i sits at i + 1.
    for (std::size_t i = 0; i < count; ++i) polled_[i + 1] = {fds[i].fd, fds[i].events, 0};
    const int ready = ::poll(polled_.data(), polled_.size(), timeoutMs);
    // The wake-up is never drained: once signalled, every later poll returns at once.
    if (Stopping()) return Woke::Stopped;
    if (ready < 0) return errno == EINTR ? Woke::TimedOut : Woke::Failed;
    for (std::size_t i = 0; i < count; ++i) fds[i].revents = polled_[i + 1].revents;
    return ready == 0 ? Woke::TimedOut : Woke::Ready;
}

void ReaderThread::Stop() {
    if (!thread_.joinable()) return;
    // Set before the write, so that a poll woken by it finds Stopping true.
    stopping_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    // Joined before the close, as the loop may still be polling wake_.
    thread_.join();
    ::close(wake_);
    wake_ = -1;
}

}  // namespace zarlib
