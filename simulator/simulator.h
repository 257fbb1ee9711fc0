// The simulator as a whole: the attached virtual devices, the handles of
// the open ones, the clock, the call log. One instance per loaded library,
// reached only through a SimulatorLock, which holds its mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "simulator/call_log.h"
#include "simulator/device_list.h"
#include "simulator/sim_clock.h"
#include "simulator/virtual_device.h"

namespace zarsim {

inline constexpr std::int32_t LibraryVersion = 53;
// Marks a ZarDevice record as filled by this library's find operation.
inline constexpr std::uint32_t FoundRecordMark = 0x5A52;

// Not thread-safe by itself: the one instance is reached through a
// SimulatorLock only.
class Simulator {
public:
    Simulator();

    // Back to the state after loading (devices and flood from the
    // environment, real clock, nothing open, no forced results, empty log),
    // with the call log switched on.
    void Reset();
    // Replaces the attached devices; every handle becomes invalid.
    void Attach(const std::vector<DeviceEntry>& devices);

    std::size_t DeviceCount() const { return devices_.size(); }
    VirtualDevice* DeviceAt(std::int64_t index);
    // Opens the device at index; null if there is none or it is open.
    std::shared_ptr<VirtualDevice> Open(std::size_t index);
    // The handle of the next open: the n-th since the reset is n (shifting
    // handles: see NewHandle in simulator.cpp), never 0 and never one that
    // known says is in use.
    std::int32_t NewHandle(const std::function<bool(std::int32_t)>& known);
    // What a failed open writes into the caller's handle with shifting
    // handles: the handle handed out last, or one that never is a handle.
    std::int32_t GarbageHandle() const;

    // The hostile behaviours (bits of simulator_control.h).
    void SetHostile(std::int32_t behaviours);
    std::int32_t HostileBehaviours() const { return hostile_.load(); }
    const std::atomic<std::int32_t>& HostileFlag() const { return hostile_; }
    bool Hostile(std::int32_t behaviour) const { return (hostile_.load() & behaviour) != 0; }
    // The counts a read reports in place of the true ones: the true count
    // (nullopt), the large or the negative count, taking turns when both
    // are on. One turn for each of the two reads.
    enum class CountRead { Messages, Errors };
    std::optional<std::int32_t> NextCountLie(CountRead read);
    // The next of NaN, +infinity, -infinity.
    double NextNonFiniteStamp();

    // Device time of an open device now, with its traffic caught up.
    Nanoseconds GenerateTraffic(VirtualDevice& device);
    Nanoseconds Now(const VirtualDevice& device) const { return device.DeviceTime(clock_.Now()); }

    // Vehicle traffic on or off for every device (echoes of transmissions
    // go on either way).
    void SetTraffic(bool on);
    // Flood on (0 to 8 data bytes) or off (-1) for the device at index, or
    // for all devices when index is negative. False for a bad index.
    bool SetFlood(std::int64_t index, int dataLength);

    SimClock& Clock() { return clock_; }
    CallLog& Log() { return log_; }
    // A cap on the real time of every wait, in ms; negative: none.
    std::int64_t WaitLimitMs() const { return waitLimitMs_; }
    void SetWaitLimit(std::int64_t ms) { waitLimitMs_ = ms; }

private:
    SimClock clock_;
    CallLog log_;
    std::int64_t waitLimitMs_ = -1;

    // Shared with the open sessions, which outlive a replacement of the
    // devices (and then fail).
    std::vector<std::shared_ptr<VirtualDevice>> devices_;
    // The handles handed out since the reset, counted; the last shifting one.
    std::uint32_t handlesIssued_ = 0;
    std::int32_t lastShifting_ = 0;
    bool traffic_ = true;
    int flood_ = -1;

    // Read without the lock by the checks that take none (the handle
    // table, the time stamp).
    std::atomic<std::int32_t> hostile_{0};
    std::uint32_t countTurn_[2] = {};
    std::uint32_t stampTurn_ = 0;
};

// Closes every device the library has open and forgets every handle; the
// control interface does it before it resets the simulator or replaces its
// devices. Takes the simulator's lock itself.
void ForgetEveryHandle();

// The hostile behaviours and whether calls are logged or forced, read
// without the simulator's lock; the flags themselves, for a reader that
// keeps them at hand (they live as long as the simulator).
std::int32_t HostileBehavioursNow();
const std::atomic<std::int32_t>& HostileBehavioursFlag();
const std::atomic<bool>& CallsInterceptedFlag();

// The one way to the simulator: a SimulatorLock holds the simulator's mutex
// while it lives and gives the one instance behind it. Every entry point
// and every control function takes one first, for its whole call.
//
// Its release wakes every wait in progress, the one place waits are woken:
// what was changed under the lock (a record queued, a device closed or
// reset, the clock moved, traffic switched) may end a wait, which then
// looks at its device again.
class SimulatorLock {
public:
    SimulatorLock();
    ~SimulatorLock();
    SimulatorLock(const SimulatorLock&) = delete;
    SimulatorLock& operator=(const SimulatorLock&) = delete;

    Simulator& operator*() const { return sim_; }
    Simulator* operator->() const { return &sim_; }

    // Releases the mutex until another lock is released or the instant
    // comes, whichever is first, and takes it again.
    void WaitUntil(std::chrono::steady_clock::time_point instant);

private:
    Simulator& sim_;
    std::unique_lock<std::mutex> lock_;
};

}  // namespace zarsim
