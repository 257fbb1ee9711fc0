/*
 * Converts seconds to clamped whole nanoseconds and keeps one timeline that can switch between the
 * host's steady clock and a value moved by hand. Real time is measured from origin_, manual time
 * is held in manualNow_, and manual_ selects between them. Advance freezes a running clock at its
 * current reading before stepping it, and UseReal resumes without a jump.
 */
#include "simulator/sim_clock.h"

#include <cmath>
#include <limits>

namespace zarsim {

Nanoseconds FromSeconds(double seconds) {
    if (!std::isfinite(seconds)) return seconds > 0 ? std::numeric_limits<Nanoseconds>::max() / 4 : 0;
    const double ns = std::round(seconds * 1e9);
    // A quarter of the range, about 73 years, leaves room for later additions before 64 bits
    // overflow.
    constexpr double limit = static_cast<double>(std::numeric_limits<Nanoseconds>::max() / 4);
    if (ns > limit) return static_cast<Nanoseconds>(limit);
    if (ns < -limit) return -static_cast<Nanoseconds>(limit);
    return static_cast<Nanoseconds>(ns);
}

SimClock::SimClock() : origin_(std::chrono::steady_clock::now()) {}

Nanoseconds SimClock::Now() const {
    if (manual_) return manualNow_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
}

void SimClock::SetManual(Nanoseconds now) {
    manual_ = true;
    manualNow_ = now;
}

void SimClock::Advance(Nanoseconds step) {
    if (!manual_) SetManual(Now());
    if (step > 0) manualNow_ += step;
}

void SimClock::UseReal() {
    if (!manual_) return;
    // Continue from the manual time: the real clock's origin moves so that
    // Now() goes on from manualNow_.
    origin_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(manualNow_);
    manual_ = false;
}

std::chrono::steady_clock::time_point SimClock::RealInstantOf(Nanoseconds t) const {
    return origin_ + std::chrono::nanoseconds(t);
}

}  // namespace zarsim
