// The control interface of simulator_control.h.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "library_common/export.h"
#include "simulator/simulator.h"
#include "simulator/simulator_control.h"

using namespace zarsim;

namespace {

struct Locked {
    Locked() : sim(Sim()), lock(sim.mutex) {}
    Simulator& sim;
    std::lock_guard<std::mutex> lock;
};

// One count of the device at deviceIndex, once its traffic has caught up
// with device time; -1 for a bad index.
template <class Result, class Read>
Result caughtUpCount(std::int32_t deviceIndex, Read read) {
    Locked l;
    VirtualDevice* device = l.sim.DeviceAt(deviceIndex);
    if (!device) return -1;
    if (device->IsOpen()) l.sim.CatchUp(*device);
    return static_cast<Result>(read(*device));
}

const LoggedCall* loggedCall(Simulator& sim, std::int32_t index) {
    const auto& calls = sim.log.Calls();
    if (index < 0 || static_cast<std::size_t>(index) >= calls.size()) return nullptr;
    return &calls[static_cast<std::size_t>(index)];
}

}  // namespace

ZARLIB_EXPORT void zarsimReset() {
    Locked l;
    l.sim.Reset();
}

ZARLIB_EXPORT void zarsimSetDevices(const std::int32_t* types, const std::int32_t* serials, std::int32_t count) {
    Locked l;
    std::vector<DeviceEntry> devices;
    for (std::int32_t i = 0; i < count && types && serials && devices.size() < MaxAttachedDevices; ++i)
        devices.push_back({types[i], serials[i]});
    l.sim.Attach(devices);
}

ZARLIB_EXPORT std::int32_t zarsimQueueMessage(std::int32_t deviceIndex, const DeviceMessage* record,
                                              double timeStamp) {
    Locked l;
    VirtualDevice* device = l.sim.DeviceAt(deviceIndex);
    if (!device || !record) return 0;
    // What the vehicle sent until now comes first.
    if (device->IsOpen()) l.sim.CatchUp(*device);
    const bool queued = device->Deliver(*record, timeStamp);
    l.sim.changed.notify_all();
    return queued ? 1 : 0;
}

ZARLIB_EXPORT void zarsimForceResult(const char* entryPoint, std::int32_t result) {
    if (!entryPoint) return;
    Locked l;
    l.sim.log.Force(entryPoint, result);
}

ZARLIB_EXPORT std::int32_t zarsimCallCount() {
    Locked l;
    return static_cast<std::int32_t>(l.sim.log.Calls().size());
}

ZARLIB_EXPORT std::int32_t zarsimCallName(std::int32_t index, char* name, std::int32_t size) {
    Locked l;
    const LoggedCall* call = loggedCall(l.sim, index);
    if (!call) return -1;
    const std::size_t length = std::strlen(call->name);
    if (name && size > 0) {
        const std::size_t n = std::min(length, static_cast<std::size_t>(size - 1));
        std::memcpy(name, call->name, n);
        name[n] = '\0';
    }
    return static_cast<std::int32_t>(length);
}

ZARLIB_EXPORT std::int32_t zarsimCallArgs(std::int32_t index, std::int64_t* args, std::int32_t maxArgs) {
    Locked l;
    const LoggedCall* call = loggedCall(l.sim, index);
    if (!call) return -1;
    for (std::int32_t i = 0; args && i < call->argCount && i < maxArgs; ++i) args[i] = call->args[i];
    return call->argCount;
}

ZARLIB_EXPORT std::int32_t zarsimCallData(std::int32_t index, std::uint8_t* data, std::int32_t size) {
    Locked l;
    const LoggedCall* call = loggedCall(l.sim, index);
    if (!call) return -1;
    if (data && size > 0) std::memcpy(data, call->data.data(), std::min(call->data.size(), static_cast<std::size_t>(size)));
    return static_cast<std::int32_t>(call->data.size());
}

ZARLIB_EXPORT void zarsimClearCallLog() {
    Locked l;
    l.sim.log.Clear();
}

ZARLIB_EXPORT void zarsimSetCallLogging(std::int32_t enabled) {
    Locked l;
    l.sim.log.enabled = enabled != 0;
}

ZARLIB_EXPORT std::int32_t zarsimQueueError(std::int32_t deviceIndex, std::int32_t errorNumber) {
    Locked l;
    VirtualDevice* device = l.sim.DeviceAt(deviceIndex);
    if (!device) return 0;
    device->AddError(errorNumber);
    return 1;
}

ZARLIB_EXPORT void zarsimSetTraffic(std::int32_t enabled) {
    Locked l;
    l.sim.SetTraffic(enabled != 0);
}

ZARLIB_EXPORT void zarsimSetClock(double seconds) {
    Locked l;
    l.sim.clock.SetManual(FromSeconds(seconds));
    l.sim.changed.notify_all();
}

ZARLIB_EXPORT void zarsimAdvanceClock(double seconds) {
    Locked l;
    l.sim.clock.Advance(FromSeconds(seconds));
    l.sim.changed.notify_all();
}

ZARLIB_EXPORT void zarsimUseRealClock() {
    Locked l;
    l.sim.clock.UseReal();
    l.sim.changed.notify_all();
}

ZARLIB_EXPORT double zarsimDeviceTime(std::int32_t deviceIndex) {
    Locked l;
    const VirtualDevice* device = l.sim.DeviceAt(deviceIndex);
    return device ? ToSeconds(l.sim.Now(*device)) : -1;
}

ZARLIB_EXPORT void zarsimSetWaitLimit(std::int32_t ms) {
    Locked l;
    l.sim.waitLimitMs = ms;
    l.sim.changed.notify_all();
}

ZARLIB_EXPORT std::int32_t zarsimGetConfigBlock(std::int32_t deviceIndex, std::uint8_t* block, std::int32_t size) {
    Locked l;
    const VirtualDevice* device = l.sim.DeviceAt(deviceIndex);
    if (!device) return -1;
    if (block && size > 0) std::memcpy(block, device->ConfigBlock().data(), std::min(size, ConfigBlockSize));
    return ConfigBlockSize;
}

ZARLIB_EXPORT std::int32_t zarsimSetConfigByteCount(std::int32_t deviceIndex, std::int32_t count) {
    Locked l;
    VirtualDevice* device = l.sim.DeviceAt(deviceIndex);
    if (!device) return 0;
    device->SetReportedConfigCount(count);
    return 1;
}

ZARLIB_EXPORT std::int32_t zarsimGetSettings(std::int32_t deviceIndex, void* record, std::int32_t size) {
    Locked l;
    const VirtualDevice* device = l.sim.DeviceAt(deviceIndex);
    if (!device) return -1;
    const int recordSize = device->SettingsSize();
    if (record && size > 0 && recordSize > 0) std::memcpy(record, device->Settings(), std::min(size, recordSize));
    return recordSize;
}

ZARLIB_EXPORT double zarsimGetBitRate(std::int32_t deviceIndex, std::int32_t network) {
    Locked l;
    const VirtualDevice* device = l.sim.DeviceAt(deviceIndex);
    if (!device || !IsCanNetwork(static_cast<std::uint32_t>(network))) return -1;
    return device->BitRate(static_cast<std::uint32_t>(network));
}

ZARLIB_EXPORT std::int32_t zarsimSetFlood(std::int32_t deviceIndex, std::int32_t dataLength) {
    Locked l;
    return l.sim.SetFlood(deviceIndex, std::clamp(dataLength, -1, 8)) ? 1 : 0;
}

ZARLIB_EXPORT std::int32_t zarsimSetQueueCapacity(std::int32_t deviceIndex, std::int32_t capacity) {
    Locked l;
    VirtualDevice* device = l.sim.DeviceAt(deviceIndex);
    if (!device || capacity < 1) return 0;
    device->SetQueueCapacity(static_cast<std::size_t>(capacity));
    return 1;
}

ZARLIB_EXPORT std::int32_t zarsimQueuedCount(std::int32_t deviceIndex) {
    return caughtUpCount<std::int32_t>(deviceIndex, [](const VirtualDevice& d) { return d.Queued(); });
}

ZARLIB_EXPORT std::int64_t zarsimReceivedCount(std::int32_t deviceIndex) {
    return caughtUpCount<std::int64_t>(deviceIndex, [](const VirtualDevice& d) { return d.Received(); });
}

ZARLIB_EXPORT std::int64_t zarsimDroppedCount(std::int32_t deviceIndex) {
    return caughtUpCount<std::int64_t>(deviceIndex, [](const VirtualDevice& d) { return d.Dropped(); });
}

ZARLIB_EXPORT void zarsimSetHostile(std::int32_t behaviours) {
    Locked l;
    l.sim.SetHostile(behaviours);
}

ZARLIB_EXPORT std::int32_t zarsimHostile() {
    Locked l;
    return l.sim.HostileBehaviours();
}
