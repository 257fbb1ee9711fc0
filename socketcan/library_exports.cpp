// The 42 entry points of the real-bus device library, with C linkage and
// the prototypes their callers use (device/device_library.h). One device:
// the CAN networks configured by ZARVO_BUS, or the machine's first CAN
// interface as HS CAN. It reports itself as a QuibCAN 3, whose settings
// record carries the kernel's bit timing of HS CAN (can1) and MS CAN (can2).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "device/device_message.h"
#include "device/settings_records.h"
#include "device/zar_device.h"
#include "library_common/export.h"
#include "socketcan/bus_config.h"
#include "socketcan/bus_device.h"
#include "socketcan/bus_errors.h"

using namespace zarbus;

namespace {

constexpr std::int32_t LibraryVersion = 14;
constexpr std::int32_t DeviceType = DeviceTypeQuibCan3;
// qelzarOpenZarDevice refuses a record without this mark, so a zeroed or unrelated record fails
// before any interface is looked at.
constexpr std::uint32_t FoundMark = 0x4E414353;  // "SCAN": a record this library's find filled

void diagnose(const std::string& text) { std::fprintf(stderr, "qelzar40 (SocketCAN): %s\n", text.c_str()); }

// The open devices by handle. Its destruction, when the library is
// unloaded, stops every reader thread still running.
class Devices {
public:
    // The table is emptied under the lock and the devices are closed after it is released, so a
    // Close that takes time does not hold lock_ meanwhile.
    ~Devices() {
        std::map<std::int32_t, std::shared_ptr<BusDevice>> all;
        {
            std::lock_guard<std::mutex> guard(lock_);
            all.swap(devices_);
        }
        for (auto& [handle, device] : all) device->Close();
    }
    // Handles count up from 1 instead of filling gaps, so the number of a freed device does not
    // pass to the next one opened.
    std::int32_t Add(std::shared_ptr<BusDevice> device) {
        std::lock_guard<std::mutex> guard(lock_);
        if (next_ <= 0) next_ = 1;
        const std::int32_t handle = next_++;
        devices_[handle] = std::move(device);
        return handle;
    }
    // The device of the handle if it is open.
    std::shared_ptr<BusDevice> Open(std::int32_t handle) {
        // A closed device stays in the table until it is removed, but is answered here like an
        // unknown handle. The shared_ptr returned keeps the device alive for the length of the
        // caller's work, even if another thread frees the handle meanwhile.
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = devices_.find(handle);
        if (it == devices_.end() || !it->second->IsOpen()) return nullptr;
        return it->second;
    }
    // Unlike Open, this also finds a device that is already closed, which is what lets
    // qelzarFreeObject follow qelzarClosePort. The caller closes the device, outside the lock.
    std::shared_ptr<BusDevice> Remove(std::int32_t handle) {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = devices_.find(handle);
        if (it == devices_.end()) return nullptr;
        auto device = std::move(it->second);
        devices_.erase(it);
        return device;
    }

private:
    std::mutex lock_;
    std::map<std::int32_t, std::shared_ptr<BusDevice>> devices_;
    std::int32_t next_ = 1;
};

// Shared by the entry points below. Its lock covers the look-up alone, so a long call on one
// device does not block the others.
Devices devices;

// The channels configured now; false when there is no device (find: none
// found) or the configuration is wrong (find fails), said on stderr.
bool currentChannels(std::vector<Channel>& channels, bool& configError) {
    std::string error, absent;
    // The variable is read anew at each call, so find and open each see the configuration of their
    // own moment. When it is unset, getenv gives null, and that is what ResolveChannels receives.
    configError = !ResolveChannels(std::getenv(BusVariable), channels, error, absent);
    if (configError) {
        diagnose(error);
        return false;
    }
    if (channels.empty()) {
        diagnose("no device: " + absent);
        return false;
    }
    return true;
}

}  // namespace

// --- devices and handles -----------------------------------------------------------

ZARLIB_EXPORT std::int32_t qelzarFindZarDevices(std::uint32_t deviceTypes, ZarDevice* found, std::int32_t* count) {
    // On entry count is the room in found, on return the number of devices. A count of 0 with a
    // null found is allowed and merely asks whether a device is there: count still becomes 1 if
    // so.
    if (!count || *count < 0 || (*count > 0 && !found)) return 0;
    std::vector<Channel> channels;
    bool configError = false;
    const bool present = currentChannels(channels, configError);
    // A wrong configuration fails the call and leaves count as it was, whereas having no device is
    // a success with a count of 0.
    if (configError) return 0;
    // 0xFFFF asks for every type; any other value matches when it shares a bit with DeviceType, so
    // 0 finds nothing.
    const bool wanted = deviceTypes == 0xFFFF || (deviceTypes & static_cast<std::uint32_t>(DeviceType)) != 0;
    if (!present || !wanted) {
        *count = 0;
        return 1;
    }
    if (*count > 0) {
        // Cleared first, so that the fields not set below hold zero and nothing left over from the
        // caller's buffer.
        found[0] = {};
        found[0].typeCode = DeviceType;
        // qelzarOpenZarDevice compares this with the fingerprint of the channels configured at
        // that time, so both must be computed by the same function.
        found[0].libraryData1 = FingerprintOf(channels);
        found[0].libraryData2 = FoundMark;
        found[0].serialNumber = SerialNumberOf(channels);
        found[0].libraryData3 = static_cast<std::uint32_t>(channels.size());
    }
    *count = 1;
    return 1;
}

// Opens the device that an earlier find described. The mark and type are checked first, then the
// channels are resolved again and compared with the record, and the interfaces are opened last.
// The handle is written on success alone; networkMap, configRead and options have no effect.
ZARLIB_EXPORT std::int32_t qelzarOpenZarDevice(ZarDevice* device, std::int32_t* handle, std::uint8_t* networkMap,
                                               std::int32_t configRead, std::int32_t options) {
    (void)networkMap;
    (void)configRead;
    (void)options;
    if (!device || !handle || device->libraryData2 != FoundMark || device->typeCode != DeviceType) return 0;
    std::vector<Channel> channels;
    bool configError = false;
    // Both causes of failure, no device and a wrong configuration, end the same way here, and
    // currentChannels has already reported which it was.
    if (!currentChannels(channels, configError)) return 0;
    // The record must describe the device as it is configured now.
    if (FingerprintOf(channels) != device->libraryData1) {
        diagnose("the interfaces changed since the device was found");
        return 0;
    }
    std::string why;
    std::shared_ptr<BusDevice> opened = BusDevice::Open(channels, why);
    if (!opened) {
        diagnose("cannot open the device: " + why);
        return 0;
    }
    *handle = devices.Add(std::move(opened));
    return 1;
}

// Closes the device but keeps its table entry, so qelzarFreeObject is still needed to give up the
// handle.
ZARLIB_EXPORT std::int32_t qelzarClosePort(std::int32_t handle, std::int32_t* errorCount) {
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (!device) return 0;
    // Taken before Close, so that it counts what was waiting while the device was still open.
    if (errorCount) *errorCount = device->ErrorsWaiting();
    device->Close();
    return 1;
}

// Works with or without an earlier qelzarClosePort. Close runs in both cases, so it must bear
// being called twice. The object itself goes when the last call still holding its shared_ptr
// returns.
ZARLIB_EXPORT std::int32_t qelzarFreeObject(std::int32_t handle) {
    const std::shared_ptr<BusDevice> device = devices.Remove(handle);
    if (!device) return 0;
    device->Close();
    return 1;
}

ZARLIB_EXPORT std::int32_t qelzarGetDLLVersion() { return LibraryVersion; }

// --- messages ----------------------------------------------------------------------

ZARLIB_EXPORT std::int32_t qelzarTxMessages(std::int32_t handle, DeviceMessage* messages, std::int32_t network,
                                            std::int32_t count) {
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (!device || !messages) return 0;
    // The result is one yes or no for the whole batch; how many messages were taken is not told.
    return device->Transmit(messages, count, static_cast<std::uint32_t>(network)) ? 1 : 0;
}

ZARLIB_EXPORT std::int32_t qelzarGetMessages(std::int32_t handle, DeviceMessage* messages,
                                             std::int32_t* messageCount, std::int32_t* errorCount) {
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    // messageCount is output only: its value on entry is not read. The caller therefore cannot
    // state a smaller buffer, and messages must have room for MessageBufferSize records.
    if (!device || !messages || !messageCount || !errorCount) return 0;
    *messageCount = device->TakeMessages(messages, MessageBufferSize, *errorCount);
    return 1;
}

// Waits up to timeOut milliseconds for a received record: 1 as soon as one
// waits, 0 at the time-out or when the device is closed meanwhile.
ZARLIB_EXPORT std::int32_t qelzarWaitForRxMessagesWithTimeOut(std::int32_t handle, std::uint32_t timeOut) {
    // The local shared_ptr keeps the device in existence during the wait, and the table's lock is
    // already released, so another thread can close or free the handle in the meantime.
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (!device) return 0;
    return device->WaitForMessage(timeOut) ? 1 : 0;
}

ZARLIB_EXPORT std::int32_t qelzarGetTimeStampForMsg(std::int32_t handle, DeviceMessage* message, double* timeStamp) {
    // The handle only has to be open: the time comes from the record itself. When ReadStamp finds
    // none, timeStamp is left as it was.
    if (!devices.Open(handle) || !message || !timeStamp) return 0;
    double seconds = 0;
    if (!ReadStamp(*message, seconds)) return 0;
    *timeStamp = seconds;
    return 1;
}

// --- errors ------------------------------------------------------------------------

ZARLIB_EXPORT std::int32_t qelzarGetErrorMessages(std::int32_t handle, std::int32_t* errors, std::int32_t* errorCount) {
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    // There is no size to pass, so errors must have room for a full read of the error queue,
    // ErrorQueueCapacity numbers.
    if (!device || !errors || !errorCount) return 0;
    *errorCount = device->TakeErrors(errors);
    return 1;
}

// Needs no open device. An unknown number still gets its texts, severity and restart flag from a
// general description, and only the return value of 0 tells it apart from a known one.
ZARLIB_EXPORT std::int32_t qelzarGetErrorInfo(std::int32_t errorNumber, char* shortDescription, char* longDescription,
                                              std::int32_t* shortLength, std::int32_t* longLength,
                                              std::int32_t* severity, std::int32_t* restartNeeded) {
    zarlib::ErrorDescription description;
    const bool known = DescribeBusError(errorNumber, description);
    if (!known) description = zarlib::UnknownErrorDescription(errorNumber);
    zarlib::CopyDescription(description.shortText, shortDescription, shortLength);
    zarlib::CopyDescription(description.longText, longDescription, longLength);
    if (severity) *severity = description.severity;
    if (restartNeeded) *restartNeeded = description.restartNeeded;
    return known ? 1 : 0;
}

// --- configuration -----------------------------------------------------------------

ZARLIB_EXPORT std::int32_t qelzarGetConfiguration(std::int32_t handle, std::uint8_t* block, std::int32_t* byteCount) {
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (!device || !block || !byteCount) return 0;
    // The block is written without regard to the value in byteCount, so it must have room for
    // ConfigBlockSize bytes.
    device->GetConfigBlock(block);
    *byteCount = ConfigBlockSize;
    return 1;
}

ZARLIB_EXPORT std::int32_t qelzarSendConfiguration(std::int32_t handle, std::uint8_t* block, std::int32_t byteCount) {
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (!device || !block) return 0;
    // The block is passed on without its length, so any other size has to be stopped here. The
    // refusal also goes to the device's error queue, where the next read of errors finds it.
    if (byteCount != ConfigBlockSize) {
        device->AddError(zarlib::ErrorConfigBlockRefused);
        return 0;
    }
    return device->SendConfigBlock(block) ? 1 : 0;
}

// The device is a QuibCAN 3: the TESK record is refused.
ZARLIB_EXPORT std::int32_t qelzarGetTeskSettings(std::int32_t handle, TeskSettings* settings, std::int32_t size) {
    (void)settings;
    (void)size;
    // The call fails either way; an open device is needed only to have a queue for the error.
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (device) device->AddError(zarlib::ErrorSettingsRefused);
    return 0;
}

ZARLIB_EXPORT std::int32_t qelzarSetTeskSettings(std::int32_t handle, TeskSettings* settings, std::int32_t size,
                                                 std::int32_t save) {
    (void)settings;
    (void)size;
    (void)save;
    // Refused in the same way as reading the record, whatever the size or the save flag.
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (device) device->AddError(zarlib::ErrorSettingsRefused);
    return 0;
}

ZARLIB_EXPORT std::int32_t qelzarGetQCAN3Settings(std::int32_t handle, QCAN3Settings* settings, std::int32_t size) {
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (!device || !settings) return 0;
    // The size must match exactly, since a caller with another layout would misread the fields.
    // The check uses QCAN3SettingsSize while the copy uses sizeof record, so the two must stay
    // equal.
    if (size != QCAN3SettingsSize) {
        device->AddError(zarlib::ErrorSettingsRefused);
        return 0;
    }
    // Filled locally and copied out at the end, so a failed GetSettings leaves the caller's record
    // untouched.
    QCAN3Settings record{};
    if (!device->GetSettings(record)) return 0;
    std::memcpy(settings, &record, sizeof record);
    return 1;
}

// The save flag is ignored: either value leads to the same SetSettings call.
ZARLIB_EXPORT std::int32_t qelzarSetQCAN3Settings(std::int32_t handle, QCAN3Settings* settings, std::int32_t size,
                                                  std::int32_t save) {
    (void)save;
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (!device || !settings) return 0;
    if (size != QCAN3SettingsSize) {
        device->AddError(zarlib::ErrorSettingsRefused);
        return 0;
    }
    QCAN3Settings record;
    std::memcpy(&record, settings, sizeof record);
    return device->SetSettings(record) ? 1 : 0;
}

ZARLIB_EXPORT std::int32_t qelzarSetBitRate(std::int32_t handle, std::int32_t bitRate, std::int32_t network) {
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (!device) return 0;
    return device->SetBitRate(bitRate, static_cast<std::uint32_t>(network)) ? 1 : 0;
}

// ISO 15765 is not carried by this library: nothing of the window reaches it.
ZARLIB_EXPORT std::int32_t qelzarSetISO15765RxParameters(std::int32_t, std::int32_t, std::int32_t, void*, void*,
                                                         std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    // The handle is not looked at, so unlike the TESK calls this adds nothing to the error queue.
    return 0;
}

// --- counts for tests and benchmarks (not among the 42) ----------------------------

// The frames lost of one kind (1 kernel, 2 queue full, 3 CAN FD skipped) on
// a network since the device opened; -1 for a handle that is not open.
ZARLIB_EXPORT std::int64_t zarbusTotalLost(std::int32_t handle, std::int32_t loss, std::int32_t network) {
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    if (!device) return -1;
    // The loss number is cast straight to Loss, so the enumerators must keep the values listed
    // above. The network keeps its low eight bits: 256 reads as 0.
    return static_cast<std::int64_t>(
        device->TotalLost(static_cast<Loss>(loss), static_cast<std::uint8_t>(network)));
}

// The received records waiting to be read; -1 for a handle that is not open.
ZARLIB_EXPORT std::int32_t zarbusQueuedCount(std::int32_t handle) {
    const std::shared_ptr<BusDevice> device = devices.Open(handle);
    return device ? device->Queued() : -1;
}

// --- entry points this device does not offer: they fail ----------------------------

#define FAILING_ENTRY(name) \
    ZARLIB_EXPORT std::int32_t name() { return 0; }

// These 23 entries and the 19 above make up the 42. They are defined without parameters although
// callers pass some; C linkage puts no parameter types in the name, so the names still resolve.
FAILING_ENTRY(qelzarOpenPortEx)
FAILING_ENTRY(qelzarEnableNetworkCom)
FAILING_ENTRY(qelzarEnableNetworkRXQueue)
FAILING_ENTRY(qelzarGetISO15765Status)
FAILING_ENTRY(qelzarDownloadISO15765_2_TXScript)
FAILING_ENTRY(qelzarClearISO15765_2_TxScript)
FAILING_ENTRY(qelzarGetDeviceParameters)
FAILING_ENTRY(qelzarSetDeviceParameters)
FAILING_ENTRY(qelzarGetLastAPIError)
FAILING_ENTRY(qelzarScriptLoad)
FAILING_ENTRY(qelzarScriptStart)
FAILING_ENTRY(qelzarScriptStop)
FAILING_ENTRY(qelzarScriptClear)
FAILING_ENTRY(qelzarScriptStartFBlock)
FAILING_ENTRY(qelzarScriptStopFBlock)
FAILING_ENTRY(qelzarScriptGetFBlockStatus)
FAILING_ENTRY(qelzarScriptGetScriptStatus)
FAILING_ENTRY(qelzarScriptReadAppSignal)
FAILING_ENTRY(qelzarScriptWriteAppSignal)
FAILING_ENTRY(qelzarScriptReadRxMessage)
FAILING_ENTRY(qelzarScriptReadTxMessage)
FAILING_ENTRY(qelzarScriptWriteRxMessage)
FAILING_ENTRY(qelzarScriptWriteTxMessage)
