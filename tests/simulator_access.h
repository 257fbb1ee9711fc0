// The simulated device library's control interface, resolved on the loaded
// library: what the tests use to attach devices, feed them, move the clock,
// force results and read the log of calls.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/device_message.h"
#include "platform/win32/library_loading.h"
#include "simulator/simulator_control.h"

struct SimCall {
    std::string name;
    std::vector<std::int64_t> args;
    std::vector<std::uint8_t> data;
};

// The short description that the loaded library gives for an error number
// (through the entry-point table), cut at its 100-byte buffer: what the
// tests compare the lines of the error list with.
std::string ErrorShortText(std::int32_t number);

// The simulator's control interface, resolved on the loaded library.
class SimulatorControl {
public:
    explicit SimulatorControl(HMODULE module);
    bool Loaded() const { return reset_ != nullptr; }
    // Back to the state after loading, then a test bench: vehicle traffic
    // off (the device receives only what a test queues, and the echoes of
    // what it sends) and the clock stopped at 0 (a device opened now has
    // device time 0 until the test advances the clock). A test that wants
    // the vehicle calls SetTraffic(true).
    void Reset() {
        reset_();
        setTraffic_(0);
        setClock_(0);
    }
    // Attaches these devices (type, serial), in order.
    void SetDevices(const std::vector<std::pair<std::int32_t, std::int32_t>>& devices);
    bool Queue(const DeviceMessage& record, double timeStamp, std::int32_t deviceIndex = 0) {
        return queue_(deviceIndex, &record, timeStamp) != 0;
    }
    void Force(const std::string& entryPoint, std::int32_t result) { force_(entryPoint.c_str(), result); }
    std::vector<SimCall> Calls() const;
    // The calls of one entry point, oldest first.
    std::vector<SimCall> Calls(const std::string& entryPoint) const;
    std::vector<std::string> CallNames() const;
    void ClearLog() { clear_(); }

    // The simulated vehicle and the clock (seconds).
    void SetTraffic(bool on) { setTraffic_(on ? 1 : 0); }
    void SetClock(double seconds) { setClock_(seconds); }
    void AdvanceClock(double seconds) { advanceClock_(seconds); }
    void UseRealClock() { useRealClock_(); }
    double DeviceTime(std::int32_t deviceIndex = 0) const { return deviceTime_(deviceIndex); }
    // Caps every wait's real time (ms; negative: no cap).
    void LimitWait(std::int32_t ms) { setWaitLimit_(ms); }
    void SetCallLogging(bool on) { setCallLogging_(on ? 1 : 0); }

    // The device's state.
    bool QueueError(std::int32_t errorNumber, std::int32_t deviceIndex = 0) {
        return queueError_(deviceIndex, errorNumber) != 0;
    }
    std::vector<std::uint8_t> ConfigBlock(std::int32_t deviceIndex = 0) const;
    // The byte count that reading the configuration block reports.
    void SetConfigByteCount(std::int32_t count, std::int32_t deviceIndex = 0) {
        setConfigByteCount_(deviceIndex, count);
    }
    // The settings record of the device's model (empty for classic models).
    std::vector<std::uint8_t> Settings(std::int32_t deviceIndex = 0) const;
    double BitRate(std::int32_t network, std::int32_t deviceIndex = 0) const {
        return bitRate_(deviceIndex, network);
    }
    // Flood mode with frames of dataLength bytes; -1 ends it.
    void SetFlood(std::int32_t dataLength, std::int32_t deviceIndex = 0) { setFlood_(deviceIndex, dataLength); }
    void SetQueueCapacity(std::int32_t capacity, std::int32_t deviceIndex = 0) {
        setQueueCapacity_(deviceIndex, capacity);
    }
    std::int32_t Queued(std::int32_t deviceIndex = 0) const { return queued_(deviceIndex); }
    std::int64_t Received(std::int32_t deviceIndex = 0) const { return received_(deviceIndex); }
    std::int64_t Dropped(std::int32_t deviceIndex = 0) const { return dropped_(deviceIndex); }

    // The hostile behaviours (the ZarsimHostile bits; 0: none), and those on.
    void SetHostile(std::int32_t behaviours) { setHostile_(behaviours); }
    std::int32_t Hostile() const { return hostile_(); }

    // Any further export of the control interface.
    template <class Fn>
    Fn Resolve(const char* name) const {
        return reinterpret_cast<Fn>(GetProcAddress(module_, name));
    }

private:
    HMODULE module_;
    ZarsimResetFn reset_ = nullptr;
    ZarsimSetDevicesFn setDevices_ = nullptr;
    ZarsimQueueMessageFn queue_ = nullptr;
    ZarsimForceResultFn force_ = nullptr;
    ZarsimCallCountFn count_ = nullptr;
    ZarsimCallNameFn name_ = nullptr;
    ZarsimCallArgsFn args_ = nullptr;
    ZarsimCallDataFn data_ = nullptr;
    ZarsimClearCallLogFn clear_ = nullptr;
    ZarsimSetCallLoggingFn setCallLogging_ = nullptr;
    ZarsimQueueErrorFn queueError_ = nullptr;
    ZarsimSetTrafficFn setTraffic_ = nullptr;
    ZarsimSetClockFn setClock_ = nullptr;
    ZarsimAdvanceClockFn advanceClock_ = nullptr;
    ZarsimUseRealClockFn useRealClock_ = nullptr;
    ZarsimDeviceTimeFn deviceTime_ = nullptr;
    ZarsimSetWaitLimitFn setWaitLimit_ = nullptr;
    ZarsimGetConfigBlockFn configBlock_ = nullptr;
    ZarsimSetConfigByteCountFn setConfigByteCount_ = nullptr;
    ZarsimGetSettingsFn settings_ = nullptr;
    ZarsimGetBitRateFn bitRate_ = nullptr;
    ZarsimSetFloodFn setFlood_ = nullptr;
    ZarsimSetQueueCapacityFn setQueueCapacity_ = nullptr;
    ZarsimQueuedCountFn queued_ = nullptr;
    ZarsimReceivedCountFn received_ = nullptr;
    ZarsimDroppedCountFn dropped_ = nullptr;
    ZarsimSetHostileFn setHostile_ = nullptr;
    ZarsimHostileFn hostile_ = nullptr;
};
