/*
 * Plays the bus from one thread that does all the reading and writing on the master side of the
 * pseudo-terminal. Each pass of the thread checks for a hang-up, queues a broadcast that is due,
 * writes the waiting bursts, then cuts what the library wrote into messages. Each message is
 * recorded and may queue a collision, an echo or an answer for a later pass. The test's calls only
 * change or read state shared under lock_, which queue() expects its caller to hold.
 */
#include "tests/j1708/stand_in_bus.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace {

// Sums modulo 256, so AC 00 6E E6 passes: 172 + 0 + 110 + 230 = 512. The length must not exceed
// the size of bytes.
bool sumsToZero(const std::vector<std::uint8_t>& bytes, std::size_t length) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += bytes[i];
    return (sum & 0xFF) == 0;
}

}  // namespace

std::vector<std::uint8_t> StandInBus::WithChecksum(std::vector<std::uint8_t> midAndData) {
    unsigned sum = 0;
    for (std::uint8_t b : midAndData) sum += b;
    // For 80 54 6E the sum is 0x142, so the checksum is 0x100 - 0x42 = 0xBE. A sum ending in 00
    // gives 0x100, which the outer mask turns into 0.
    midAndData.push_back(static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
    return midAndData;
}

// Started in the body, when every member exists: thread_ is declared before the mutex and queues
// that run() uses.
StandInBus::StandInBus() { thread_ = std::thread([this] { run(); }); }

StandInBus::~StandInBus() {
    stop_ = true;
    // Still needed after a hang-up: run() has returned by then, but destroying a joinable thread
    // would end the program.
    if (thread_.joinable()) thread_.join();
}

void StandInBus::SetEcho(bool echo) {
    std::lock_guard<std::mutex> lock(lock_);
    echo_ = echo;
}
void StandInBus::SetBroadcastInterval(int intervalMs) {
    std::lock_guard<std::mutex> lock(lock_);
    broadcastMs_ = intervalMs;
}
void StandInBus::CollideNext(int count) {
    std::lock_guard<std::mutex> lock(lock_);
    collisions_ = count;
}
void StandInBus::PutMessage(std::vector<std::uint8_t> midAndData) {
    std::lock_guard<std::mutex> lock(lock_);
    queue(WithChecksum(std::move(midAndData)));
}
void StandInBus::SendRaw(std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(lock_);
    queue(std::move(bytes));
}
void StandInBus::HangUp() {
    std::lock_guard<std::mutex> lock(lock_);
    // Only a flag: the thread closes the line at its next pass, before writing, so bursts still
    // queued are dropped.
    hungUp_ = true;
}

std::vector<std::vector<std::uint8_t>> StandInBus::Sent() const {
    std::lock_guard<std::mutex> lock(lock_);
    return sent_;
}

bool StandInBus::WaitForSent(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(lock_);
    // The count is of all messages since the start, so this returns at once if they are already
    // there, and false on a timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return sent_.size() >= count; });
}

void StandInBus::queue(std::vector<std::uint8_t> burst) { bursts_.push_back(std::move(burst)); }

void StandInBus::run() {
    auto nextBroadcast = std::chrono::steady_clock::now();
    while (!stop_) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (hungUp_) {
                line_.Close();
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (broadcastMs_ > 0 && now >= nextBroadcast) {
                // Both parameters in one burst: the framing holds on the checksums.
                std::vector<std::uint8_t> burst = WithChecksum(
                    {EngineMid, 190, static_cast<std::uint8_t>(EngineSpeedQuarterRpm & 0xFF),
                     static_cast<std::uint8_t>(EngineSpeedQuarterRpm >> 8)});
                const std::vector<std::uint8_t> road = WithChecksum({EngineMid, 84, RoadSpeedHalfMph});
                burst.insert(burst.end(), road.begin(), road.end());
                queue(std::move(burst));
                // Counted from now rather than from the missed time, so a late pass does not set
                // off a run of broadcasts.
                nextBroadcast = now + std::chrono::milliseconds(broadcastMs_);
            }
        }
        // Outside the block above, because writeOut() takes lock_ itself and the mutex is not
        // recursive.
        writeOut();
        pollfd p{line_.Master(), POLLIN, 0};
        if (::poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) readFromLibrary();
    }
}

void StandInBus::writeOut() {
    std::lock_guard<std::mutex> lock(lock_);
    while (!bursts_.empty()) {
        std::vector<std::uint8_t>& burst = bursts_.front();
        const ssize_t n = ::write(line_.Master(), burst.data(), burst.size());
        if (n <= 0) return;  // the library's side is full: later
        if (static_cast<std::size_t>(n) < burst.size()) {
            // The unwritten rest stays at the front, so the next pass goes on where this one
            // stopped and bursts keep their order.
            burst.erase(burst.begin(), burst.begin() + n);
            return;
        }
        bursts_.pop_front();
    }
}

void StandInBus::readFromLibrary() {
    std::uint8_t buffer[256];
    const ssize_t n = ::read(line_.Master(), buffer, sizeof buffer);
    if (n <= 0) return;
    std::vector<std::vector<std::uint8_t>> messages;
    {
        std::lock_guard<std::mutex> lock(lock_);
        input_.insert(input_.end(), buffer, buffer + n);
        // The library writes one message at a time: all that waits, when it
        // sums to 0 (a checksum of 0 makes a shorter prefix sum to 0 too),
        // else the shortest start that does.
        while (input_.size() >= 3) {
            std::size_t length = 0;
            // Example: AC 00 54 00 has checksum 0, and its first three bytes already sum to 256.
            // Taking the whole keeps the request in one piece.
            if (input_.size() <= 21 && sumsToZero(input_, input_.size())) length = input_.size();
            for (std::size_t l = 3; length == 0 && l <= input_.size() && l <= 21; ++l)
                if (sumsToZero(input_, l)) length = l;
            if (length == 0) {
                // Under 21 bytes the message may still be arriving, so they wait for the next
                // read. From 21 on, no message can start here: one byte is dropped and the search
                // begins again.
                if (input_.size() < 21) break;
                input_.erase(input_.begin());
                continue;
            }
            messages.emplace_back(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(length));
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(length));
        }
    }
    // Handled after the lock is released, since heard() takes it for each message.
    for (const auto& message : messages) heard(message);
}

void StandInBus::heard(const std::vector<std::uint8_t>& message) {
    std::lock_guard<std::mutex> lock(lock_);
    sent_.push_back(message);
    // A waiter needs lock_ to go on, so by the time it wakes, the echo or answer below is queued
    // too.
    changed_.notify_all();
    if (collisions_ > 0) {
        // The engine started at the same moment with a lower MID and won: its
        // message is on the bus, the library's is not.
        --collisions_;
        queue(WithChecksum({EngineMid, 84, RoadSpeedHalfMph}));
        return;
    }
    // Queued before any answer, so the library reads its own message back first.
    if (echo_) queue(message);
    // A request: MID, PID 0, the parameter asked for, checksum.
    if (message.size() == 4 && message[1] == 0) {
        switch (message[2]) {
            case 190:
                // Low byte first: 6000 is 0x1770 and goes out as 70 17.
                queue(WithChecksum({EngineMid, 190, static_cast<std::uint8_t>(EngineSpeedQuarterRpm & 0xFF),
                                    static_cast<std::uint8_t>(EngineSpeedQuarterRpm >> 8)}));
                break;
            case 84: queue(WithChecksum({EngineMid, 84, RoadSpeedHalfMph})); break;
            case 110: queue(WithChecksum({EngineMid, 110, CoolantFahrenheit})); break;
            // Other parameters get no answer, though the request is recorded and echoed as usual.
            default: break;
        }
    }
}
