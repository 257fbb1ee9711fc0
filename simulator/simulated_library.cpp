// The simulated device library on the kit: the backend (the attached
// virtual devices, found and opened by their records) and, on top of the
// kit's work, what only this library does: every call logged and possibly
// answered by a forced result (control interface), and the hostile
// behaviours switched on (simulator_control.h).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "device/device_message.h"
#include "device/settings_records.h"
#include "device/zar_device.h"
#include "library_common/bit_timing.h"
#include "library_common/device_find.h"
#include "library_common/device_kit.h"
#include "library_common/error_table.h"
#include "simulator/simulator.h"
#include "simulator/simulator_control.h"

using namespace zarlib;
using namespace zarsim;

namespace {

// --- one open session of a virtual device ----------------------------------------

class SimulatedDevice final : public OpenDevice {
public:
    // session_ is read through device_, so device_ must stay declared before it. The backend
    // builds this object under the same lock with which it opened the device, so the number stored
    // belongs to that opening and no other.
    SimulatedDevice(std::shared_ptr<VirtualDevice> device) : device_(std::move(device)), session_(device_->Session()) {}

    DeviceQueues& Queues() override { return device_->Queues(); }

    // Closes the device only while this session still owns it, so a late call cannot end a newer
    // session on the same device. Releasing the lock wakes a thread sleeping in WaitForMessage,
    // which then finds its session gone.
    void Cancel() override {
        SimulatorLock sim;
        if (mine()) device_->Close();
    }

    void Refresh() override {
        SimulatorLock sim;
        if (mine()) sim->GenerateTraffic(*device_);
    }

    // Waits up to timeOut milliseconds of real time for the receive queue to
    // hold a record: true as soon as one is there, false at the time-out or
    // when the session ends. The lock is released while sleeping, so that
    // other threads can queue records, move the clock or close the device.
    bool WaitForMessage(std::uint32_t timeoutMs) override {
        SimulatorLock sim;
        // Widened to 64 bits so that the unsigned time-out compares correctly with the signed
        // limit. A negative limit means none is set; with a limit of 200, a time-out of 5000 waits
        // at most 200 ms.
        std::int64_t limit = timeoutMs;
        if (sim->WaitLimitMs() >= 0) limit = std::min(limit, sim->WaitLimitMs());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
        while (true) {
            // Checked again in each round, because the lock was given up during the sleep and
            // another thread may have closed the device or replaced the attached ones.
            if (!mine()) return false;
            // Frames come into being only when asked for, so those due by now must be generated
            // before the queue is counted.
            sim->GenerateTraffic(*device_);
            if (device_->Queued() > 0) return true;
            // Tested after the queue, so a time-out of 0 still polls once and a record that
            // arrives right at the deadline is still reported.
            if (std::chrono::steady_clock::now() >= deadline) return false;
            auto wake = deadline;
            // A manual clock has no relation to host time, so no wake-up instant can be worked out
            // for it. The thread then sleeps to the deadline unless another thread, such as one
            // advancing the clock, releases the lock and so wakes it.
            if (!sim->Clock().IsManual()) {
                // Sleep until the next frame the device will hear, if it comes sooner.
                const Nanoseconds next = device_->NextHeardFrame();
                // The next frame's time counts from the opening of the device, so OpenedAt is
                // added to get simulator time before converting to a host instant. A negative
                // value leaves the deadline as the wake-up time.
                if (next >= 0) wake = std::min(wake, sim->Clock().RealInstantOf(device_->OpenedAt() + next));
            }
            // Every release of a SimulatorLock notifies this wait, and it may also wake for no
            // reason. Waking therefore proves nothing, and the loop tests everything afresh.
            sim.WaitUntil(wake);
        }
    }

    bool Transmit(const DeviceMessage* records, int count, std::uint32_t network) override {
        SimulatorLock sim;
        // Ownership is tested first, so a stale session neither queues records nor touches the
        // device. The records are handed over with the device's current time.
        return mine() && device_->Transmit(records, count, network, sim->Now(*device_));
    }

    bool GetConfiguration(std::uint8_t* block, std::int32_t& byteCount) override {
        SimulatorLock sim;
        if (!mine()) return false;
        // A full ConfigBlockSize bytes are copied whatever count is reported, so the caller's
        // block must have room for all of them. The reported count is a separate value of the
        // device and does not limit the copy.
        std::memcpy(block, device_->ConfigBlock().data(), ConfigBlockSize);
        byteCount = device_->ReportedConfigCount();
        return true;
    }

    bool SendConfiguration(const std::uint8_t* block) override {
        SimulatorLock sim;
        if (!mine()) return false;
        // Traffic up to this moment is generated under the old configuration. Applying the new
        // block first would make it act on frames that were due before it.
        sim->GenerateTraffic(*device_);
        device_->SendConfigBlock(block);
        return true;
    }

    bool GetSettings(SettingsRecord, void* record) override {
        SimulatorLock sim;
        // A settings size of 0 means the device has no settings record to give, and the call
        // fails. Otherwise the device's own size decides how much is written, not the record kind
        // passed in.
        if (!mine() || device_->SettingsSize() == 0) return false;
        std::memcpy(record, device_->Settings(), static_cast<std::size_t>(device_->SettingsSize()));
        return true;
    }

    bool SetSettings(SettingsRecord, const void* record) override {
        SimulatorLock sim;
        if (!mine()) return false;
        // As with the configuration, frames already due are judged by the old settings before the
        // new ones take effect.
        sim->GenerateTraffic(*device_);
        device_->SetSettings(record);
        return true;
    }

    bool SetBitRate(std::int32_t bitRate, std::uint32_t network) override {
        SimulatorLock sim;
        if (!mine()) return false;
        // The order of the two checks decides which error is queued: a network the device does not
        // know gives ErrorInvalidNetwork, while a known one that is not CAN, or a rate that is not
        // standard, gives ErrorBitRateRefused.
        if (!IsDeviceNetwork(network)) {
            device_->AddError(ErrorInvalidNetwork);
            return false;
        }
        if (!IsCanNetwork(network) || !IsStandardCanRate(bitRate)) {
            device_->AddError(ErrorBitRateRefused);
            return false;
        }
        // Only an accepted change gets this far. Frames due before it are generated at the old bit
        // rate.
        sim->GenerateTraffic(*device_);
        device_->SetBitRate(network, bitRate);
        return true;
    }

    // Only the session and the network are checked here; the enable value and the two records have
    // no effect on the virtual device.
    bool SetIso15765RxParameters(std::uint32_t network, std::int32_t, const void*, const void*) override {
        SimulatorLock sim;
        if (!mine()) return false;
        if (!IsDeviceNetwork(network)) {
            device_->AddError(ErrorInvalidNetwork);
            return false;
        }
        return true;
    }

private:
    // Under the lock: the device is still open in this session (not closed,
    // not taken away by a replacement of the attached devices).
    bool mine() const { return device_->IsOpen() && device_->Session() == session_; }

    // Shared ownership keeps the device object alive after the simulator has dropped it from its
    // list, so mine() can still ask it and see that it was closed.
    const std::shared_ptr<VirtualDevice> device_;
    // Tells this opening from a later one of the same device, for which IsOpen alone would also be
    // true.
    const std::uint64_t session_;
};

// --- the attached devices --------------------------------------------------------

class SimulatedBackend final : public Backend {
public:
    const char* Name() const override { return "qelzar40 (simulated)"; }
    std::int32_t Version() const override { return LibraryVersion; }

    std::optional<std::int32_t> Find(std::uint32_t deviceTypes, ZarDevice* devices, std::int32_t room) override {
        SimulatorLock sim;
        std::int32_t found = 0;
        for (std::size_t i = 0; i < sim->DeviceCount(); ++i) {
            const VirtualDevice& device = *sim->DeviceAt(static_cast<std::int64_t>(i));
            if (!TypeWanted(deviceTypes, device.Type())) continue;
            // The record keeps the device's place among the attached ones.
            if (found < room)
                devices[found] = FoundRecord(device.Type(), FoundRecordMark, static_cast<std::uint32_t>(i), device.Serial());
            ++found;
        }
        if (found == 0)
            Diagnose(*this, sim->DeviceCount() == 0 ? "no device: no simulated device is attached"
                                                    : "no device: no simulated device of the types asked is attached");
        return found;
    }

    std::unique_ptr<OpenDevice> Open(const ZarDevice& record) override {
        SimulatorLock sim;
        if (record.libraryData2 != FoundRecordMark) {
            Diagnose(*this, "cannot open the device: the record was not filled by a find");
            return nullptr;
        }
        // The record must still describe the device attached at its place.
        const VirtualDevice* attached = sim->DeviceAt(record.libraryData1);
        if (!attached || !IsFoundRecord(record, attached->Type(), FoundRecordMark) ||
            attached->Serial() != record.serialNumber) {
            Diagnose(*this, "cannot open the device: the attached devices changed since it was found");
            return nullptr;
        }
        std::shared_ptr<VirtualDevice> opened = sim->Open(record.libraryData1);
        if (!opened) return nullptr;
        return std::make_unique<SimulatedDevice>(std::move(opened));
    }
};

// --- the layer of the simulated build --------------------------------------------

// The hostile copy: all *length bytes, the text cut or followed by dots, no
// terminating zero; *length is left as it was.
void fillText(const std::string& text, char* buffer, std::int32_t* length) {
    if (!buffer || !length || *length <= 0) return;
    const auto size = static_cast<std::size_t>(*length);
    // A text of 5 characters in a buffer of 8 gives the text and three dots; in a buffer of 3 it
    // gives the first three characters and no dots.
    const std::size_t n = std::min(text.size(), size);
    std::memcpy(buffer, text.data(), n);
    std::memset(buffer + n, '.', size - n);
}

// True if any of the given bits is switched on, so several behaviours can be asked for at once. It
// reads the flags without taking the simulator's lock, so it can also be called while that lock is
// held.
bool hostile(std::int32_t behaviour) { return (HostileBehavioursNow() & behaviour) != 0; }

class SimulatedLibrary final : public Library {
public:
    explicit SimulatedLibrary(Backend& backend) : Library(backend) {}

    // Every handle of the kit forgotten, for a reset or a replacement of the
    // attached devices (control interface).
    using Library::ForgetAll;

    std::int32_t FindZarDevices(std::uint32_t deviceTypes, ZarDevice* devices, std::int32_t* count) override {
        const std::int32_t result = Library::FindZarDevices(deviceTypes, devices, count);
        if (result && hostile(ZarsimHostileFindOverflow)) *count = ZarsimHostileFoundCount;
        return result;
    }

    std::int32_t OpenZarDevice(ZarDevice* device, std::int32_t* handle, std::uint8_t* networkMap,
                               std::int32_t configRead, std::int32_t options) override {
        const std::int32_t result = Library::OpenZarDevice(device, handle, networkMap, configRead, options);
        if (!result && handle && hostile(ZarsimHostileShiftingHandles)) {
            SimulatorLock sim;
            *handle = sim->GarbageHandle();
        }
        return result;
    }

    std::int32_t GetMessages(std::int32_t handle, DeviceMessage* messages, std::int32_t* messageCount,
                             std::int32_t* errorCount) override {
        const bool oversized = hostile(ZarsimHostileOversizedLengths);
        if (!counting() && !oversized) return Library::GetMessages(handle, messages, messageCount, errorCount);
        if (!IsOpen(handle) || !messages || !messageCount || !errorCount) return 0;
        const std::optional<std::int32_t> lie =
            counting() ? nextLie(Simulator::CountRead::Messages) : std::optional<std::int32_t>();
        if (lie == ZarsimHostileNegativeCount) {
            *messageCount = *errorCount = *lie;
            return 1;
        }
        const std::int32_t result = Library::GetMessages(handle, messages, messageCount, errorCount);
        if (result && oversized) {
            for (std::int32_t i = 0; i < *messageCount; ++i) {
                messages[i].DataLength = 255;
                messages[i].HeaderLength = 200;
            }
        }
        if (result && lie) *messageCount = *errorCount = *lie;
        return result;
    }

    // As the kit's, without a lock, unless hostile.
    std::int32_t GetTimeStampForMsg(std::int32_t handle, DeviceMessage* message, double* timeStamp) override {
        if (hostileFlag_.load() & ZarsimHostileNonFiniteStamps) {
            if (!IsOpen(handle) || !message || !timeStamp) return 0;
            SimulatorLock sim;
            *timeStamp = sim->NextNonFiniteStamp();
            return 1;
        }
        return Library::GetTimeStampForMsg(handle, message, timeStamp);
    }

    std::int32_t GetErrorMessages(std::int32_t handle, std::int32_t* errors, std::int32_t* errorCount) override {
        if (!counting()) return Library::GetErrorMessages(handle, errors, errorCount);
        if (!IsOpen(handle) || !errors || !errorCount) return 0;
        const std::optional<std::int32_t> lie = nextLie(Simulator::CountRead::Errors);
        if (lie == ZarsimHostileNegativeCount) {
            *errorCount = *lie;
            return 1;
        }
        const std::int32_t result = Library::GetErrorMessages(handle, errors, errorCount);
        if (result && lie) *errorCount = *lie;
        return result;
    }

    std::int32_t GetErrorInfo(std::int32_t errorNumber, char* shortDescription, char* longDescription,
                              std::int32_t* shortLength, std::int32_t* longLength, std::int32_t* severity,
                              std::int32_t* restartNeeded) override {
        // The hostile copy fills every byte and leaves out the zero.
        return DescribeInto(hostile(ZarsimHostileUnterminatedTexts) ? fillText : CopyDescription, errorNumber,
                            shortDescription, longDescription, shortLength, longLength, severity, restartNeeded);
    }

    std::int32_t GetConfiguration(std::int32_t handle, std::uint8_t* block, std::int32_t* byteCount) override {
        const std::int32_t result = Library::GetConfiguration(handle, block, byteCount);
        if (result && hostile(ZarsimHostileHugeConfigCount)) *byteCount = ZarsimHostileConfigByteCount;
        return result;
    }

    // Every call the caller made is logged and may be answered by a forced
    // result; the kit asks only while the control interface logs or forces.
    bool WatchesCalls() const override { return interceptedFlag_.load(); }
    std::optional<std::int32_t> Called(const EntryCall& call) override {
        SimulatorLock sim;
        sim->Log().Add(call);
        std::int32_t result = 0;
        if (sim->Log().TakeForced(call.name, result)) return result;
        return std::nullopt;
    }

protected:
    std::int32_t NewHandle() override {
        SimulatorLock sim;
        // The check runs while the simulator's lock is held, so IsKnown must not take that lock.
        // Numbers still known are skipped. Counting from a reset, normal handles start at 1, while
        // shifting ones start at 0x80000001, which is negative, followed by 0x40000002.
        return sim->NewHandle([this](std::int32_t handle) { return IsKnown(handle); });
    }

    // Shifting handles end for good when closed.
    bool KeepsClosedHandles() const override { return !hostile(ZarsimHostileShiftingHandles); }

private:
    static bool counting() { return hostile(ZarsimHostileHugeCounts | ZarsimHostileNegativeCounts); }
    // Read on every call of the time stamp and of every entry point: kept at
    // hand (the simulator is made before the library and outlives it).
    const std::atomic<std::int32_t>& hostileFlag_ = HostileBehavioursFlag();
    const std::atomic<bool>& interceptedFlag_ = CallsInterceptedFlag();
    static std::optional<std::int32_t> nextLie(Simulator::CountRead read) {
        SimulatorLock sim;
        return sim->NextCountLie(read);
    }
};

}  // namespace

zarlib::Library& zarlib::TheLibrary() {
    // The simulator first, so that it outlives the library's devices at unload.
    static SimulatedBackend* backend = [] {
        { SimulatorLock touch; }
        // Built after the simulator and before the library. Static objects are destroyed in
        // reverse order, so the backend is still there while the library goes.
        static SimulatedBackend instance;
        return &instance;
    }();
    // Holds a reference to the backend, so it must be built last. Later calls return this same
    // object.
    static SimulatedLibrary library(*backend);
    return library;
}

// Every handle forgotten, every open device closed: before the control
// interface resets the simulator or replaces its devices.
void zarsim::ForgetEveryHandle() { static_cast<SimulatedLibrary&>(TheLibrary()).ForgetAll(); }
