// The contract's thread cases: every entry point is safe from any thread.
// Close racing close, free racing close, free racing free, and a close
// while other threads transmit, read and wait: no crash, no deadlock (each
// case bounds its own waits: a thread still running after a minute is a
// failure), and what every racing call answered is what the contract says. Each returns "" or what went wrong. Shared by
// the GoogleTest suite and the ThreadSanitizer program.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/contract_library.h"

namespace contract {

// Threads started together, each joined within a minute.
class Crowd {
public:
    void Add(std::function<void()> work) {
        threads_.emplace_back([this, work = std::move(work)] {
            while (!go_.load()) std::this_thread::yield();
            work();
            ++done_;
        });
    }
    // Releases them all at once and waits for them; false if one is still
    // running after a minute (it is then left behind: the case failed).
    bool Run() {
        go_ = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (done_.load() < threads_.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool all = done_.load() == threads_.size();
        for (auto& thread : threads_) {
            if (all) thread.join();
            else thread.detach();
        }
        threads_.clear();
        return all;
    }

private:
    std::vector<std::thread> threads_;
    std::atomic<bool> go_{false};
    std::atomic<std::size_t> done_{0};
};

// The calls that race on one handle.
enum class Call { Close, Free };

inline std::int32_t Make(const Library& library, Call call, std::int32_t handle) {
    std::int32_t errors = 0;
    return call == Call::Close ? library.qelzarClosePort(handle, &errors) : library.qelzarFreeObject(handle);
}

// Two calls at once on a newly opened handle, round after round: what the
// two answered must be as answered() wants ("" or what is wrong), and the
// handle must end closed but not freed (a free still takes it, once), or
// freed (neither a close nor a free takes it any more).
inline std::string RaceOnOneHandle(const Library& library, int rounds, Call first, Call second,
                                   const std::function<std::string(std::int32_t, std::int32_t)>& answered,
                                   bool endsFreed) {
    for (int round = 0; round < rounds; ++round) {
        const std::string at = "round " + std::to_string(round) + ": ";
        const std::int32_t handle = library.OpenFirst();
        if (!handle) return at + "no device opened";
        std::atomic<std::int32_t> a{-1}, b{-1};
        Crowd crowd;
        crowd.Add([&] { a = Make(library, first, handle); });
        crowd.Add([&] { b = Make(library, second, handle); });
        if (!crowd.Run()) return at + "a call did not return";
        const std::string wrong = answered(a.load(), b.load());
        if (!wrong.empty()) return at + wrong;
        std::int32_t errors = 0;
        if (library.qelzarClosePort(handle, &errors) != 0) return at + "the handle closed again afterwards";
        if (!endsFreed && library.qelzarFreeObject(handle) != 1) return at + "the closed handle was not freed";
        if (library.qelzarFreeObject(handle) != 0) return at + "the handle was freed twice";
    }
    return "";
}

// Two closes of one handle at once: exactly one succeeds; the handle is
// closed and still freed once.
inline std::string CloseRacingClose(const Library& library, int rounds) {
    return RaceOnOneHandle(library, rounds, Call::Close, Call::Close, [](std::int32_t a, std::int32_t b) {
        return a + b == 1 ? std::string() : std::to_string(a + b) + " of two closes succeeded, not one";
    }, false);
}

// A close and a free of one open handle at once: whichever comes first,
// the free answers 1 (it closes an open handle and frees a closed one) and
// the handle ends freed; the close answers 1 only if it came first.
inline std::string FreeRacingClose(const Library& library, int rounds) {
    return RaceOnOneHandle(library, rounds, Call::Close, Call::Free, [](std::int32_t closed, std::int32_t freed) {
        if (freed == 1 && (closed == 0 || closed == 1)) return std::string();
        return "the free answered " + std::to_string(freed) + " (the close " + std::to_string(closed) + ")";
    }, true);
}

// Two frees of one open handle at once: exactly one answers 1, and the
// handle ends freed.
inline std::string FreeRacingFree(const Library& library, int rounds) {
    return RaceOnOneHandle(library, rounds, Call::Free, Call::Free, [](std::int32_t a, std::int32_t b) {
        return a + b == 1 ? std::string() : std::to_string(a + b) + " of two frees succeeded, not one";
    }, true);
}

// Other threads transmit, read messages and errors, ask for stamps and wait
// while the device is closed under them.
inline std::string CloseWhileBusy(const Library& library, Peer& peer, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        const std::int32_t handle = library.OpenFirst();
        if (!handle) return "round " + std::to_string(round) + ": no device opened";
        std::atomic<bool> stop{false};
        std::atomic<int> waitsAfterClose{0};
        Crowd crowd;
        crowd.Add([&] {
            DeviceMessage frame = Frame(0x123);
            while (!stop.load() && library.qelzarTxMessages(handle, &frame, LibraryFacts.network, 1)) {
            }
        });
        crowd.Add([&] {
            std::vector<DeviceMessage> buffer(MessageBufferSize);
            std::int32_t count = 0, errors = 0;
            double stamp = 0;
            while (!stop.load() && library.qelzarGetMessages(handle, buffer.data(), &count, &errors))
                for (std::int32_t i = 0; i < count && i < MessageBufferSize; ++i)
                    library.qelzarGetTimeStampForMsg(handle, &buffer[static_cast<std::size_t>(i)], &stamp);
        });
        crowd.Add([&] {
            std::vector<std::int32_t> errors(ErrorBufferSize);
            std::int32_t count = 0;
            while (!stop.load() && library.qelzarGetErrorMessages(handle, errors.data(), &count)) {
            }
        });
        crowd.Add([&] {
            // A wait cut short by the close answers 0, and so does every later one.
            while (!stop.load())
                if (library.qelzarWaitForRxMessagesWithTimeOut(handle, 5000) != 1) ++waitsAfterClose;
        });
        crowd.Add([&] {
            for (int i = 0; i < 20; ++i) peer.Send(0x200 + static_cast<std::uint32_t>(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::int32_t errors = 0;
            library.qelzarClosePort(handle, &errors);
            // Every entry point now fails on the handle: the loops end.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            stop = true;
        });
        if (!crowd.Run()) return "round " + std::to_string(round) + ": a call did not return after the close";
        DeviceMessage frame = Frame(0x124);
        if (library.qelzarTxMessages(handle, &frame, LibraryFacts.network, 1) != 0) return "a closed handle transmitted";
        library.qelzarFreeObject(handle);
    }
    return "";
}

}  // namespace contract
