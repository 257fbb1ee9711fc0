// The simulator's clock: the host's monotonic clock, or a manual clock that
// only moves when the control interface moves it. Device time (seconds
// since a device was opened) is measured on it, in whole nanoseconds so that
// periodic traffic never drifts.
#pragma once

#include <chrono>
#include <cstdint>

namespace zarsim {

using Nanoseconds = std::int64_t;

inline constexpr Nanoseconds NanosecondsPerSecond = 1'000'000'000;
inline constexpr Nanoseconds NanosecondsPerMillisecond = 1'000'000;

inline double ToSeconds(Nanoseconds ns) { return static_cast<double>(ns) / 1e9; }
Nanoseconds FromSeconds(double seconds);

class SimClock {
public:
    SimClock();

    // Time on this clock since it was created (real) or as set (manual).
    Nanoseconds Now() const;
    bool IsManual() const { return manual_; }

    // Stops the clock at the given time; from now on only Advance moves it.
    void SetManual(Nanoseconds now);
    // Moves a manual clock forward (a real clock is first stopped where it
    // stands). Negative steps are ignored: time never runs backwards.
    void Advance(Nanoseconds step);
    // Back to the monotonic clock, continuing from the time it shows now.
    void UseReal();

    // The host's steady-clock instant at which this clock will show t; only
    // meaningful for the real clock.
    std::chrono::steady_clock::time_point RealInstantOf(Nanoseconds t) const;

private:
    std::chrono::steady_clock::time_point origin_;
    bool manual_ = false;
    Nanoseconds manualNow_ = 0;
};

}  // namespace zarsim
