// The control interface of simulator_control.h.
#include <algorithm>
#include <cstring>
#include <vector>

#include "library_common/export.h"
#include "simulator/simulator.h"
#include "simulator/simulator_control.h"

using namespace zarsim;

namespace {

// One count of the device at deviceIndex, once its traffic has caught up
// with device time; -1 for a bad index.
template <class Result, class Read>
Result caughtUpCount(std::int32_t deviceIndex, Read read) {
    // The lock is held from the lookup to the return, so the device found stays under it while the
    // traffic is generated and the count is read.
    SimulatorLock sim;
    VirtualDevice* device = sim->DeviceAt(deviceIndex);
    if (!device) return -1;
    // A closed device generates nothing here; its count is read as it stands.
    if (device->IsOpen()) sim->GenerateTraffic(*device);
    return static_cast<Result>(read(*device));
}

// The result points into the log's own vector, so it holds only while the caller keeps the lock
// and nothing is added or cleared. Callers therefore lock first and copy out what they need. Index
// 0 is the oldest call kept: with three calls logged, 0 to 2 find one, 3 and -1 give null.
const LoggedCall* loggedCall(Simulator& sim, std::int32_t index) {
    const auto& calls = sim.Log().Calls();
    if (index < 0 || static_cast<std::size_t>(index) >= calls.size()) return nullptr;
    return &calls[static_cast<std::size_t>(index)];
}

}  // namespace

ZARLIB_EXPORT void zarsimReset() {
    ForgetEveryHandle();
    SimulatorLock sim;
    sim->Reset();
}

ZARLIB_EXPORT void zarsimSetDevices(const std::int32_t* types, const std::int32_t* serials, std::int32_t count) {
    ForgetEveryHandle();
    SimulatorLock sim;
    std::vector<DeviceEntry> devices;
    // Entry i of both arrays makes one device. A null array or a count of 0 or less leaves the
    // list empty, and Attach still runs with it; entries past MaxAttachedDevices are ignored.
    for (std::int32_t i = 0; i < count && types && serials && devices.size() < MaxAttachedDevices; ++i)
        devices.push_back({types[i], serials[i]});
    sim->Attach(devices);
}

ZARLIB_EXPORT std::int32_t zarsimQueueMessage(std::int32_t deviceIndex, const DeviceMessage* record,
                                              double timeStamp) {
    SimulatorLock sim;
    VirtualDevice* device = sim->DeviceAt(deviceIndex);
    if (!device || !record) return 0;
    // What the vehicle sent until now comes first.
    if (device->IsOpen()) sim->GenerateTraffic(*device);
    // A closed device is not turned away here: Deliver decides, and its refusal gives the same 0
    // as a bad index or a null record.
    const bool queued = device->Deliver(*record, timeStamp);
    return queued ? 1 : 0;
}

// The log copies the name, so the caller's buffer may go afterwards. A force serves one call, and
// a second one for the same name before that replaces the first. The name is not checked: one that
// no call ever asks for stays in the map and keeps the log's active flag set until the forces are
// cleared.
ZARLIB_EXPORT void zarsimForceResult(const char* entryPoint, std::int32_t result) {
    if (!entryPoint) return;
    SimulatorLock sim;
    sim->Log().Force(entryPoint, result);
}

ZARLIB_EXPORT std::int32_t zarsimCallCount() {
    SimulatorLock sim;
    return static_cast<std::int32_t>(sim->Log().Calls().size());
}

// Returns the full length without the terminator, even when the copy is cut, so a call with a null
// name or size 0 asks for the length alone. A name of 10 characters read with size 8 gives 7
// characters and a NUL, and returns 10.
ZARLIB_EXPORT std::int32_t zarsimCallName(std::int32_t index, char* name, std::int32_t size) {
    SimulatorLock sim;
    const LoggedCall* call = loggedCall(*sim, index);
    if (!call) return -1;
    const std::size_t length = std::strlen(call->name);
    if (name && size > 0) {
        const std::size_t n = std::min(length, static_cast<std::size_t>(size - 1));
        std::memcpy(name, call->name, n);
        name[n] = '\0';
    }
    return static_cast<std::int32_t>(length);
}

// Returns how many arguments the call had, not how many were copied: 5 arguments with maxArgs 3
// write 3 and return 5. Pointer arguments come out as plain address values.
ZARLIB_EXPORT std::int32_t zarsimCallArgs(std::int32_t index, std::int64_t* args, std::int32_t maxArgs) {
    SimulatorLock sim;
    const LoggedCall* call = loggedCall(*sim, index);
    if (!call) return -1;
    for (std::int32_t i = 0; args && i < call->argCount && i < maxArgs; ++i) args[i] = call->args[i];
    return call->argCount;
}

// The bytes are the log's copy from the time of the call, so later changes to the caller's record
// do not show. 0 means that no record was logged with the call.
ZARLIB_EXPORT std::int32_t zarsimCallData(std::int32_t index, std::uint8_t* data, std::int32_t size) {
    SimulatorLock sim;
    const LoggedCall* call = loggedCall(*sim, index);
    if (!call) return -1;
    if (data && size > 0) std::memcpy(data, call->data.data(), std::min(call->data.size(), static_cast<std::size_t>(size)));
    return static_cast<std::int32_t>(call->data.size());
}

// Forced results and the logging switch stay as they are. Indices start again at 0, and a full log
// has room again.
ZARLIB_EXPORT void zarsimClearCallLog() {
    SimulatorLock sim;
    sim->Log().Clear();
}

// Switching off keeps the calls already logged, and they can still be read.
ZARLIB_EXPORT void zarsimSetCallLogging(std::int32_t enabled) {
    SimulatorLock sim;
    sim->Log().SetEnabled(enabled != 0);
}

ZARLIB_EXPORT std::int32_t zarsimQueueError(std::int32_t deviceIndex, std::int32_t errorNumber) {
    SimulatorLock sim;
    VirtualDevice* device = sim->DeviceAt(deviceIndex);
    if (!device) return 0;
    device->AddError(errorNumber);
    return 1;
}

ZARLIB_EXPORT void zarsimSetTraffic(std::int32_t enabled) {
    SimulatorLock sim;
    sim->SetTraffic(enabled != 0);
}

ZARLIB_EXPORT void zarsimSetClock(double seconds) {
    SimulatorLock sim;
    sim->Clock().SetManual(FromSeconds(seconds));
}

ZARLIB_EXPORT void zarsimAdvanceClock(double seconds) {
    SimulatorLock sim;
    sim->Clock().Advance(FromSeconds(seconds));
}

ZARLIB_EXPORT void zarsimUseRealClock() {
    SimulatorLock sim;
    sim->Clock().UseReal();
}

ZARLIB_EXPORT double zarsimDeviceTime(std::int32_t deviceIndex) {
    SimulatorLock sim;
    const VirtualDevice* device = sim->DeviceAt(deviceIndex);
    return device ? ToSeconds(sim->Now(*device)) : -1;
}

ZARLIB_EXPORT void zarsimSetWaitLimit(std::int32_t ms) {
    SimulatorLock sim;
    sim->SetWaitLimit(ms);
}

ZARLIB_EXPORT std::int32_t zarsimGetConfigBlock(std::int32_t deviceIndex, std::uint8_t* block, std::int32_t size) {
    SimulatorLock sim;
    const VirtualDevice* device = sim->DeviceAt(deviceIndex);
    if (!device) return -1;
    // The test for size > 0 must come first: the minimum is taken in signed numbers, and a
    // negative one would reach memcpy as a huge length.
    if (block && size > 0) std::memcpy(block, device->ConfigBlock().data(), std::min(size, ConfigBlockSize));
    return ConfigBlockSize;
}

ZARLIB_EXPORT std::int32_t zarsimSetConfigByteCount(std::int32_t deviceIndex, std::int32_t count) {
    SimulatorLock sim;
    VirtualDevice* device = sim->DeviceAt(deviceIndex);
    if (!device) return 0;
    device->SetReportedConfigCount(count);
    return 1;
}

ZARLIB_EXPORT std::int32_t zarsimGetSettings(std::int32_t deviceIndex, void* record, std::int32_t size) {
    SimulatorLock sim;
    const VirtualDevice* device = sim->DeviceAt(deviceIndex);
    if (!device) return -1;
    const int recordSize = device->SettingsSize();
    if (record && size > 0 && recordSize > 0) std::memcpy(record, device->Settings(), std::min(size, recordSize));
    return recordSize;
}

ZARLIB_EXPORT double zarsimGetBitRate(std::int32_t deviceIndex, std::int32_t network) {
    SimulatorLock sim;
    const VirtualDevice* device = sim->DeviceAt(deviceIndex);
    if (!device || !IsCanNetwork(static_cast<std::uint32_t>(network))) return -1;
    return device->BitRate(static_cast<std::uint32_t>(network));
}

ZARLIB_EXPORT std::int32_t zarsimSetFlood(std::int32_t deviceIndex, std::int32_t dataLength) {
    SimulatorLock sim;
    // Lengths are brought into -1 to 8 before they are passed on: 12 becomes 8, -5 becomes -1.
    return sim->SetFlood(deviceIndex, std::clamp(dataLength, -1, 8)) ? 1 : 0;
}

ZARLIB_EXPORT std::int32_t zarsimSetQueueCapacity(std::int32_t deviceIndex, std::int32_t capacity) {
    SimulatorLock sim;
    VirtualDevice* device = sim->DeviceAt(deviceIndex);
    // Refusing anything below 1 also keeps a negative capacity from turning into a huge
    // std::size_t in the cast below.
    if (!device || capacity < 1) return 0;
    device->SetQueueCapacity(static_cast<std::size_t>(capacity));
    return 1;
}

ZARLIB_EXPORT std::int32_t zarsimQueuedCount(std::int32_t deviceIndex) {
    return caughtUpCount<std::int32_t>(deviceIndex, [](const VirtualDevice& d) { return d.Queued(); });
}

// Not a passive read: on an open device it runs GenerateTraffic first, as the other two counts do.
ZARLIB_EXPORT std::int64_t zarsimReceivedCount(std::int32_t deviceIndex) {
    return caughtUpCount<std::int64_t>(deviceIndex, [](const VirtualDevice& d) { return d.Received(); });
}

ZARLIB_EXPORT std::int64_t zarsimDroppedCount(std::int32_t deviceIndex) {
    return caughtUpCount<std::int64_t>(deviceIndex, [](const VirtualDevice& d) { return d.Dropped(); });
}

ZARLIB_EXPORT void zarsimSetHostile(std::int32_t behaviours) {
    SimulatorLock sim;
    sim->SetHostile(behaviours);
}

ZARLIB_EXPORT std::int32_t zarsimHostile() {
    SimulatorLock sim;
    return sim->HostileBehaviours();
}
