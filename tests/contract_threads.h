// The contract's thread cases: every entry point is safe from any thread.
// Close racing close, free racing close, and a close while other threads
// transmit, read and wait: no crash, no deadlock (each case bounds its own
// waits: a thread still running after a minute is a failure), and the
// answers the contract gives. Each returns "" or what went wrong. Shared by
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

inline std::string CloseRacingClose(const Library& library, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        const std::int32_t handle = library.OpenFirst();
        if (!handle) return "round " + std::to_string(round) + ": no device opened";
        std::atomic<int> closed{0};
        Crowd crowd;
        for (int i = 0; i < 2; ++i)
            crowd.Add([&] {
                std::int32_t errors = 0;
                closed += library.qelzarClosePort(handle, &errors);
            });
        if (!crowd.Run()) return "round " + std::to_string(round) + ": a close did not return";
        if (closed.load() != 1) return "round " + std::to_string(round) + ": " + std::to_string(closed.load()) +
                                       " of two closes succeeded, not one";
        if (library.qelzarFreeObject(handle) != 1) return "the closed handle was not freed";
    }
    return "";
}

// After a race on the handle: it is freed, so that neither a close nor a
// free takes it any more. "" or what went wrong.
inline std::string FreedAfterwards(const Library& library, std::int32_t handle) {
    std::int32_t errors = 0;
    if (library.qelzarClosePort(handle, &errors) != 0) return "the handle closed again afterwards";
    if (library.qelzarFreeObject(handle) != 0) return "the handle was still there to free afterwards";
    return "";
}

// A close and a free of one open handle at once: whichever comes first,
// the free answers 1 (it closes an open handle and frees a closed one) and
// the handle ends freed; the close answers 1 only if it came first.
inline std::string FreeRacingClose(const Library& library, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        const std::string at = "round " + std::to_string(round) + ": ";
        const std::int32_t handle = library.OpenFirst();
        if (!handle) return at + "no device opened";
        std::atomic<std::int32_t> closed{-1}, freed{-1};
        Crowd crowd;
        crowd.Add([&] {
            std::int32_t errors = 0;
            closed = library.qelzarClosePort(handle, &errors);
        });
        crowd.Add([&] { freed = library.qelzarFreeObject(handle); });
        if (!crowd.Run()) return at + "a close or free did not return";
        if (freed.load() != 1)
            return at + "the free answered " + std::to_string(freed.load()) + " (the close " +
                   std::to_string(closed.load()) + ")";
        if (closed.load() != 0 && closed.load() != 1) return at + "the close answered " + std::to_string(closed.load());
        const std::string after = FreedAfterwards(library, handle);
        if (!after.empty()) return at + after;
    }
    return "";
}

// Two frees of one open handle at once: exactly one answers 1, and the
// handle ends freed.
inline std::string FreeRacingFree(const Library& library, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        const std::string at = "round " + std::to_string(round) + ": ";
        const std::int32_t handle = library.OpenFirst();
        if (!handle) return at + "no device opened";
        std::atomic<int> freed{0};
        Crowd crowd;
        for (int i = 0; i < 2; ++i) crowd.Add([&] { freed += library.qelzarFreeObject(handle); });
        if (!crowd.Run()) return at + "a free did not return";
        if (freed.load() != 1) return at + std::to_string(freed.load()) + " of two frees succeeded, not one";
        const std::string after = FreedAfterwards(library, handle);
        if (!after.empty()) return at + after;
    }
    return "";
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
