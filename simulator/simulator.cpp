#include "simulator/simulator.h"

#include <limits>

#include "simulator/simulator_control.h"

namespace zarsim {

namespace {
// Before any open, a failed open with shifting handles writes this: no
// shifting handle has bit 24 clear and is positive.
constexpr std::int32_t neverAHandle = 0x7EADBEEF;
}  // namespace

Simulator::Simulator() {
    flood_ = FloodFromEnvironment();
    SetHostile(HostileFromEnvironment());
    Attach(DevicesFromEnvironment());
}

void Simulator::Reset() {
    clock = SimClock();
    log.Clear();
    log.ClearForced();
    log.enabled = true;
    waitLimitMs = -1;
    traffic_ = true;
    flood_ = FloodFromEnvironment();
    Attach(DevicesFromEnvironment());
    nextHandle_ = 1;
    issued_.clear();
    shiftingSequence_ = 0;
    lastIssued_ = 0;
    SetHostile(HostileFromEnvironment());
    changed.notify_all();
}

void Simulator::Attach(const std::vector<DeviceEntry>& devices) {
    handles_.clear();
    devices_.clear();
    for (const DeviceEntry& entry : devices) {
        auto device = std::make_unique<VirtualDevice>(entry.type, entry.serial);
        device->Bus().SetTraffic(traffic_);
        if (flood_ >= 0) device->SetFlood(flood_);
        devices_.push_back(std::move(device));
    }
    changed.notify_all();
}

VirtualDevice* Simulator::DeviceAt(std::int64_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= devices_.size()) return nullptr;
    return devices_[static_cast<std::size_t>(index)].get();
}

VirtualDevice* Simulator::OpenDevice(std::int32_t handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end() || !it->second.open) return nullptr;
    return devices_[it->second.device].get();
}

std::int32_t Simulator::Open(std::size_t index) {
    VirtualDevice* device = DeviceAt(static_cast<std::int64_t>(index));
    if (!device || device->IsOpen()) return 0;
    device->Open(clock.Now());
    std::int32_t handle = 0;
    if (Hostile(ZarsimHostileShiftingHandles)) {
        handle = NewShiftingHandle();
    } else {
        do {
            handle = nextHandle_++;
            if (nextHandle_ <= 0) nextHandle_ = 1;
        } while (handles_.count(handle));
    }
    handles_[handle] = {index, true};
    return handle;
}

std::int32_t Simulator::NewShiftingHandle() {
    while (true) {
        std::uint32_t x = ++shiftingSequence_ * 0x9E3779B9u;
        x ^= x >> 16;
        x *= 0x85EBCA6Bu;
        x ^= x >> 13;
        // Far from 0 either way: positive with bit 24 set, or negative
        // below -2^30; the two in turn.
        if (shiftingSequence_ & 1)
            x = (x | 0x80000000u) & ~0x40000000u;
        else
            x = (x | 0x01000000u) & 0x7FFFFFFFu;
        const auto handle = static_cast<std::int32_t>(x);
        // Also never one of the normal handles still known (those of opens
        // before the behaviour was switched on).
        if (handles_.count(handle) || !issued_.insert(handle).second) continue;
        lastIssued_ = handle;
        return handle;
    }
}

std::int32_t Simulator::GarbageHandle() const { return lastIssued_ != 0 ? lastIssued_ : neverAHandle; }

bool Simulator::Close(std::int32_t handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end() || !it->second.open) return false;
    it->second.open = false;
    devices_[it->second.device]->Close();
    if (Hostile(ZarsimHostileShiftingHandles)) handles_.erase(it);
    changed.notify_all();
    return true;
}

bool Simulator::Free(std::int32_t handle) {
    if (handles_.find(handle) == handles_.end()) return false;
    Close(handle);
    handles_.erase(handle);
    return true;
}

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

Nanoseconds Simulator::CatchUp(VirtualDevice& device) {
    const Nanoseconds now = Now(device);
    device.CatchUp(now);
    return now;
}

void Simulator::SetTraffic(bool on) {
    traffic_ = on;
    for (auto& device : devices_) {
        // What happened before the switch is judged as it was then.
        device->CatchUp(Now(*device));
        device->Bus().SetTraffic(on);
    }
    changed.notify_all();
}

bool Simulator::SetFlood(std::int64_t index, int dataLength) {
    if (index < 0) {
        for (std::size_t i = 0; i < devices_.size(); ++i) SetFlood(static_cast<std::int64_t>(i), dataLength);
        return true;
    }
    VirtualDevice* device = DeviceAt(index);
    if (!device) return false;
    device->CatchUp(Now(*device));
    device->SetFlood(dataLength);
    changed.notify_all();
    return true;
}

Simulator& Sim() {
    static Simulator instance;
    return instance;
}

}  // namespace zarsim
