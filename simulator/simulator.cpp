#include "simulator/simulator.h"

namespace zarsim {

Simulator::Simulator() {
    flood_ = FloodFromEnvironment();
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
    const std::int32_t handle = nextHandle_++;
    if (nextHandle_ <= 0) nextHandle_ = 1;
    handles_[handle] = {index, true};
    return handle;
}

bool Simulator::Close(std::int32_t handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end() || !it->second.open) return false;
    it->second.open = false;
    devices_[it->second.device]->Close();
    changed.notify_all();
    return true;
}

bool Simulator::Free(std::int32_t handle) {
    if (handles_.find(handle) == handles_.end()) return false;
    Close(handle);
    handles_.erase(handle);
    return true;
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
