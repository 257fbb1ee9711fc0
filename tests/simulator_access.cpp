/*
 * Wraps the simulator's C exports in C++ types, so that tests handle vectors, strings and call
 * records instead of buffers. The constructor looks up the exports once, and the other methods
 * call through the stored pointers, so they need a library that was loaded. Data of unknown length
 * is fetched in two calls, first for the size and then for the contents. Calls() copies the log
 * this way, and the filtered list and the list of names are built on that copy. ErrorShortText
 * stands apart: it goes through the entry-point table, as the window does, and so appears in the
 * log.
 */
#include "tests/simulator_access.h"

#include <algorithm>
#include <cstring>

#include "device/device_library.h"

std::string ErrorShortText(std::int32_t number) {
    // Both buffers start as zeros, so a call that writes nothing gives an empty string.
    char shortText[100] = {}, longText[300] = {};
    // The two lengths tell the library how large the buffers are and must match the arrays above.
    std::int32_t shortLength = 100, longLength = 300, severity = 0, restart = 0;
    qelzarGetErrorInfo(number, shortText, longText, &shortLength, &longLength, &severity, &restart);
    // strnlen stops at 100 bytes, so a description that fills the buffer without a terminating
    // zero is still read within it.
    return std::string(shortText, strnlen(shortText, sizeof shortText));
}

SimulatorControl::SimulatorControl(HMODULE module) : module_(module) {
    // Without a library the pointers stay null. Loaded() then returns false, and the methods that
    // call through them must not be used.
    if (!module_) return;
    // Loaded() looks at this pointer alone. GetProcAddress gives null for a name the library does
    // not export, so one of the later pointers can be null even though Loaded() is true.
    reset_ = Resolve<ZarsimResetFn>("zarsimReset");
    setDevices_ = Resolve<ZarsimSetDevicesFn>("zarsimSetDevices");
    queue_ = Resolve<ZarsimQueueMessageFn>("zarsimQueueMessage");
    force_ = Resolve<ZarsimForceResultFn>("zarsimForceResult");
    count_ = Resolve<ZarsimCallCountFn>("zarsimCallCount");
    name_ = Resolve<ZarsimCallNameFn>("zarsimCallName");
    args_ = Resolve<ZarsimCallArgsFn>("zarsimCallArgs");
    data_ = Resolve<ZarsimCallDataFn>("zarsimCallData");
    clear_ = Resolve<ZarsimClearCallLogFn>("zarsimClearCallLog");
    setCallLogging_ = Resolve<ZarsimSetCallLoggingFn>("zarsimSetCallLogging");
    queueError_ = Resolve<ZarsimQueueErrorFn>("zarsimQueueError");
    setTraffic_ = Resolve<ZarsimSetTrafficFn>("zarsimSetTraffic");
    setClock_ = Resolve<ZarsimSetClockFn>("zarsimSetClock");
    advanceClock_ = Resolve<ZarsimAdvanceClockFn>("zarsimAdvanceClock");
    useRealClock_ = Resolve<ZarsimUseRealClockFn>("zarsimUseRealClock");
    deviceTime_ = Resolve<ZarsimDeviceTimeFn>("zarsimDeviceTime");
    setWaitLimit_ = Resolve<ZarsimSetWaitLimitFn>("zarsimSetWaitLimit");
    configBlock_ = Resolve<ZarsimGetConfigBlockFn>("zarsimGetConfigBlock");
    setConfigByteCount_ = Resolve<ZarsimSetConfigByteCountFn>("zarsimSetConfigByteCount");
    settings_ = Resolve<ZarsimGetSettingsFn>("zarsimGetSettings");
    bitRate_ = Resolve<ZarsimGetBitRateFn>("zarsimGetBitRate");
    setFlood_ = Resolve<ZarsimSetFloodFn>("zarsimSetFlood");
    setQueueCapacity_ = Resolve<ZarsimSetQueueCapacityFn>("zarsimSetQueueCapacity");
    queued_ = Resolve<ZarsimQueuedCountFn>("zarsimQueuedCount");
    received_ = Resolve<ZarsimReceivedCountFn>("zarsimReceivedCount");
    dropped_ = Resolve<ZarsimDroppedCountFn>("zarsimDroppedCount");
    setHostile_ = Resolve<ZarsimSetHostileFn>("zarsimSetHostile");
    hostile_ = Resolve<ZarsimHostileFn>("zarsimHostile");
}

std::vector<std::uint8_t> SimulatorControl::ConfigBlock(std::int32_t deviceIndex) const {
    // A null buffer asks for the size. The result is held at 0 or more, because a negative one
    // converted to size_t would ask for an enormous vector.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::max(0, configBlock_(deviceIndex, nullptr, 0))));
    configBlock_(deviceIndex, block.data(), static_cast<std::int32_t>(block.size()));
    return block;
}

// Fetched in the same two steps as the configuration block. A size of 0 leaves an empty vector,
// which a caller must check before copying a record out of it.
std::vector<std::uint8_t> SimulatorControl::Settings(std::int32_t deviceIndex) const {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max(0, settings_(deviceIndex, nullptr, 0))));
    settings_(deviceIndex, record.data(), static_cast<std::int32_t>(record.size()));
    return record;
}

void SimulatorControl::SetDevices(const std::vector<std::pair<std::int32_t, std::int32_t>>& devices) {
    // The C interface takes two parallel arrays, so the pairs are split. Entry i of both belongs
    // to device i, which keeps the order of attachment.
    std::vector<std::int32_t> types, serials;
    for (const auto& [type, serial] : devices) {
        types.push_back(type);
        serials.push_back(serial);
    }
    setDevices_(types.data(), serials.data(), static_cast<std::int32_t>(devices.size()));
}

std::vector<SimCall> SimulatorControl::Calls() const {
    std::vector<SimCall> calls;
    // The count is read once, so the result covers the calls logged up to this point.
    const std::int32_t n = count_();
    for (std::int32_t i = 0; i < n; ++i) {
        SimCall call;
        char name[128];
        name_(i, name, sizeof name);
        call.name = name;
        // Sizes here count 64-bit arguments, while those for the data below count bytes.
        call.args.resize(static_cast<std::size_t>(std::max(0, args_(i, nullptr, 0))));
        args_(i, call.args.data(), static_cast<std::int32_t>(call.args.size()));
        call.data.resize(static_cast<std::size_t>(std::max(0, data_(i, nullptr, 0))));
        data_(i, call.data.data(), static_cast<std::int32_t>(call.data.size()));
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<SimCall> SimulatorControl::Calls(const std::string& entryPoint) const {
    std::vector<SimCall> calls;
    // The loop keeps the temporary vector alive until it ends, so matching entries can be moved
    // out of it. The log in the library stays as it was.
    for (auto& call : Calls())
        if (call.name == entryPoint) calls.push_back(std::move(call));
    return calls;
}

std::vector<std::string> SimulatorControl::CallNames() const {
    std::vector<std::string> names;
    // Goes through the full copy of the log, arguments and data included, though just the names
    // are kept.
    for (const auto& call : Calls()) names.push_back(call.name);
    return names;
}
