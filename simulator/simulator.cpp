#include "simulator/simulator.h"

#include <condition_variable>
#include <limits>

#include "simulator/simulator_control.h"

namespace zarsim {

namespace {

// Before any open, a failed open with shifting handles writes this: odd and
// positive, it never is a shifting handle, and it is far above the normal
// ones.
constexpr std::int32_t neverAHandle = 0x7EADBEEF;

// The one instance, its mutex and the condition that waits sleep on;
// reached through SimulatorLock only.
struct Shared {
    std::mutex mutex;
    std::condition_variable released;
    Simulator sim;
};

// Inline into its callers: the time-stamp call looks through it once per
// record listed.
[[gnu::always_inline]] inline Shared& shared() {
    static Shared instance;
    return instance;
}

}  // namespace

std::int32_t HostileBehavioursNow() { return shared().sim.HostileBehaviours(); }
const std::atomic<std::int32_t>& HostileBehavioursFlag() { return shared().sim.HostileFlag(); }
const std::atomic<bool>& CallsInterceptedFlag() { return shared().sim.Log().active; }

SimulatorLock::SimulatorLock() : sim_(shared().sim), lock_(shared().mutex) {}

SimulatorLock::~SimulatorLock() {
    lock_.unlock();
    shared().released.notify_all();
}

void SimulatorLock::WaitUntil(std::chrono::steady_clock::time_point instant) {
    shared().released.wait_until(lock_, instant);
}

Simulator::Simulator() {
    flood_ = FloodFromEnvironment();
    SetHostile(HostileFromEnvironment());
    Attach(DevicesFromEnvironment());
}

void Simulator::Reset() {
    clock_ = SimClock();
    log_.Clear();
    log_.ClearForced();
    log_.SetEnabled(true);
    waitLimitMs_ = -1;
    traffic_ = true;
    flood_ = FloodFromEnvironment();
    Attach(DevicesFromEnvironment());
    handlesIssued_ = 0;
    lastShifting_ = 0;
    SetHostile(HostileFromEnvironment());
}

void Simulator::Attach(const std::vector<DeviceEntry>& devices) {
    // A session still open on a device taken away fails from now on.
    for (auto& device : devices_)
        if (device->IsOpen()) device->Close();
    devices_.clear();
    for (const DeviceEntry& entry : devices) {
        auto device = std::make_shared<VirtualDevice>(entry.type, entry.serial);
        device->Bus().SetTraffic(traffic_);
        if (flood_ >= 0) device->SetFlood(flood_);
        devices_.push_back(std::move(device));
    }
}

VirtualDevice* Simulator::DeviceAt(std::int64_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= devices_.size()) return nullptr;
    return devices_[static_cast<std::size_t>(index)].get();
}

std::shared_ptr<VirtualDevice> Simulator::Open(std::size_t index) {
    VirtualDevice* device = DeviceAt(static_cast<std::int64_t>(index));
    if (!device || device->IsOpen()) return nullptr;
    const std::optional<ReplaySetting> replay = ReplayFromEnvironment();
    device->Open(clock_.Now(), replay ? &*replay : nullptr);
    return devices_[index];
}

// The n-th handle since the reset is n, or with shifting handles n moved
// far from 0: odd n below -2^30, even n above 2^30, so that shifting handles
// come negative and positive in turn, each one new for the first 2^30 opens.
// Never 0, and never a handle still known (a normal one from before the
// behaviour was switched on).
std::int32_t Simulator::NewHandle(const std::function<bool(std::int32_t)>& known) {
    const bool shifting = Hostile(ZarsimHostileShiftingHandles);
    while (true) {
        const std::uint32_t n = ++handlesIssued_ & 0x3FFFFFFFu;
        const auto handle = static_cast<std::int32_t>(!shifting ? n : (n & 1) ? 0x80000000u + n : 0x40000000u + n);
        if (handle == 0 || known(handle)) continue;
        if (shifting) lastShifting_ = handle;
        return handle;
    }
}

std::int32_t Simulator::GarbageHandle() const { return lastShifting_ != 0 ? lastShifting_ : neverAHandle; }

void Simulator::SetHostile(std::int32_t behaviours) {
    hostile_ = behaviours & ZarsimHostileAll;
    countTurn_[0] = countTurn_[1] = 0;
    stampTurn_ = 0;
}

std::optional<std::int32_t> Simulator::NextCountLie(CountRead read) {
    const bool huge = Hostile(ZarsimHostileHugeCounts), negative = Hostile(ZarsimHostileNegativeCounts);
    if (!huge && !negative) return std::nullopt;
    std::uint32_t& turn = countTurn_[read == CountRead::Messages ? 0 : 1];
    const bool takeHuge = huge && (!negative || turn % 2 == 0);
    ++turn;
    return takeHuge ? ZarsimHostileHugeCount : ZarsimHostileNegativeCount;
}

double Simulator::NextNonFiniteStamp() {
    constexpr double stamps[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
    return stamps[stampTurn_++ % 3];
}

Nanoseconds Simulator::GenerateTraffic(VirtualDevice& device) {
    const Nanoseconds now = Now(device);
    device.GenerateTraffic(now);
    return now;
}

void Simulator::SetTraffic(bool on) {
    traffic_ = on;
    for (auto& device : devices_) {
        // What happened before the switch is judged as it was then.
        device->GenerateTraffic(Now(*device));
        device->Bus().SetTraffic(on);
    }
}

bool Simulator::SetFlood(std::int64_t index, int dataLength) {
    if (index < 0) {
        for (std::size_t i = 0; i < devices_.size(); ++i) SetFlood(static_cast<std::int64_t>(i), dataLength);
        return true;
    }
    VirtualDevice* device = DeviceAt(index);
    if (!device) return false;
    device->GenerateTraffic(Now(*device));
    device->SetFlood(dataLength);
    return true;
}

}  // namespace zarsim
