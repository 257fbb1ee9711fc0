// The small vehicle that every simulated device is plugged into: an engine
// controller on HS CAN, a body controller on MS CAN and an OBD node on
// J1850 VPW. Nothing runs by itself: the device asks for the traffic of an
// interval of device time when it needs it (lazy generation), so the same
// clock readings always give the same frames.
#pragma once

#include <cstdint>
#include <vector>

#include "device/device_message.h"
#include "simulator/sim_clock.h"

namespace zarsim {

// A record on the bus, stamped with the device time at which it ended.
struct TimedFrame {
    Nanoseconds time;
    DeviceMessage record;  // Network set
};

inline constexpr double VehicleCanBitRate = 500000;
inline constexpr double FloodCanBitRate = 1000000;
inline constexpr double J1850VpwBitRate = 10416.7;

// How long a standard-identifier CAN data frame of dataLength bytes holds a
// bus (44 + 8 * length bits and 3 bits of interframe space; stuff bits not
// counted): 47 us with no data and 111 us with 8 bytes at 1 Mbit/s, about
// 21000 and 9000 frames per second.
Nanoseconds CanFrameDuration(int dataLength, double bitRate);

class Vehicle {
public:
    // Traffic off: the buses carry nothing and no node answers.
    void SetTraffic(bool on) {
        traffic_ = on;
        if (!on) pending_.clear();
    }

    // Flood: a load generator keeps HS CAN busy back to back at 1 Mbit/s
    // with frames of dataLength bytes (0 to 8); -1 ends it. The engine
    // controller's periodic frames give way to it; its answers still come.
    void SetFlood(int dataLength);

    // The rate at which a network's bus runs; 0 for a network without a bus.
    double BusBitRate(std::uint32_t network) const;

    // Forgets answers still to come (the device was closed).
    void ClearPending() { pending_.clear(); }

    // Appends the frames that end in (from, to], in time order.
    void Generate(Nanoseconds from, Nanoseconds to, std::vector<TimedFrame>& out);
    // How many frames end in (from, to] on the network (answers included).
    std::uint64_t Count(Nanoseconds from, Nanoseconds to, std::uint32_t network) const;
    // Drops the answers due up to time t (their interval was skipped).
    void DropPendingUpTo(Nanoseconds t);
    // The end of the first frame after time t on any of the networks for
    // which heard(network) is true; -1 if none will come.
    template <class Heard>
    Nanoseconds NextFrameTime(Nanoseconds t, Heard heard) const;

    // The device sent this record on the network at time t (and the bus
    // acknowledged it): the nodes there answer, if the record asks them.
    void TakeTransmission(const DeviceMessage& sent, std::uint32_t network, Nanoseconds t);

private:
    struct PeriodicSource {
        std::uint8_t network;
        Nanoseconds period;
        Nanoseconds phase;  // end of the first frame after the device opened
        // Fills frame k, ending at t seconds.
        void (*build)(std::uint64_t k, double t, DeviceMessage& m);
        std::uint8_t dataLength = 0;  // preset before build (the flood's length)
    };
    // The sources sending now, the flood's among them.
    struct ActiveSources {
        PeriodicSource sources[7] = {};
        std::size_t count = 0;
        const PeriodicSource* begin() const { return sources; }
        const PeriodicSource* end() const { return sources + count; }
    };
    ActiveSources Active() const;
    static std::uint64_t FramesUpTo(const PeriodicSource& s, Nanoseconds t);
    static Nanoseconds FrameAfter(const PeriodicSource& s, Nanoseconds t);
    void Answer(std::uint32_t network, Nanoseconds at, const DeviceMessage& m);
    void HearCan(const DeviceMessage& sent, Nanoseconds t);
    void HearJ1850(const DeviceMessage& sent, Nanoseconds t);

    bool traffic_ = true;
    int floodLength_ = -1;
    std::vector<TimedFrame> pending_;  // answers, in time order
};

template <class Heard>
Nanoseconds Vehicle::NextFrameTime(Nanoseconds t, Heard heard) const {
    Nanoseconds next = -1;
    auto consider = [&](Nanoseconds candidate) {
        if (candidate > t && (next < 0 || candidate < next)) next = candidate;
    };
    for (const TimedFrame& f : pending_)
        if (heard(f.record.Network)) consider(f.time);
    for (const PeriodicSource& s : Active())
        if (heard(s.network)) consider(FrameAfter(s, t));
    return next;
}

}  // namespace zarsim
