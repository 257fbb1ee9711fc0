// The 42 entry points of the device library, with C linkage and the
// prototypes their callers use. Every call is logged and may have a forced
// result (control interface); then the simulated device answers it, in the
// hostile ways switched on (simulator_control.h).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "device/device_message.h"
#include "device/settings_records.h"
#include "device/zar_device.h"
#include "library_common/bit_timing.h"
#include "library_common/error_table.h"
#include "library_common/export.h"
#include "simulator/simulator.h"
#include "simulator/simulator_control.h"

using namespace zarlib;
using namespace zarsim;

namespace {

// The start of every entry point, under the simulator's lock: logs the call
// (its name, the record it hands in, its arguments) and takes the result
// forced for it, if any, which the entry point then returns at once.
template <class... Args>
std::optional<std::int32_t> logCall(Simulator& sim, const char* name, const void* data, std::size_t size,
                                    Args... args) {
    // Logging comes before the forced result is looked up, so a call that is answered by force
    // still appears in the log.
    sim.Log().Add(name, data, size, args...);
    std::int32_t result = 0;
    if (sim.Log().TakeForced(name, result)) return result;
    return std::nullopt;
}

// How many bytes of a caller's buffer of claimed size the log may copy.
std::size_t within(std::int64_t claimed, std::size_t limit) {
    // The claimed size comes from the caller and may be negative or too large. With a limit of 64,
    // a claim of -1 gives 0, 10 gives 10, and 1000 gives 64. The sign is tested before the cast,
    // which would turn -1 into a huge size.
    return claimed <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(claimed), limit);
}

// The hostile copy: all *length bytes, the text cut or followed by dots, no
// terminating zero; *length is left as it was.
void fillText(const std::string& text, char* buffer, const std::int32_t* length) {
    if (!buffer || !length || *length <= 0) return;
    const auto size = static_cast<std::size_t>(*length);
    // With the text "Bus off" and a length of 10 the buffer becomes "Bus off..."; with a length of
    // 3 it becomes "Bus". In both cases exactly *length bytes are written.
    const std::size_t n = std::min(text.size(), size);
    std::memcpy(buffer, text.data(), n);
    std::memset(buffer + n, '.', size - n);
}

// The open device whose settings record of the model's type the caller
// hands over; null for a bad handle or record, and for a record of the
// wrong size or model, which the device refuses with an error.
template <class Record>
VirtualDevice* settingsDevice(Simulator& sim, std::int32_t handle, const Record* record, std::int32_t size,
                              std::int32_t model) {
    // A bad handle or a null record fails without an error entry. A wrong model or size is added
    // to the device's errors, because by then there is a device to hold it.
    VirtualDevice* device = sim.OpenDevice(handle);
    if (!device || !record) return nullptr;
    if (device->Type() != model || size != static_cast<std::int32_t>(sizeof(Record))) {
        device->AddError(ErrorSettingsRefused);
        return nullptr;
    }
    return device;
}

// The copy relies on settingsDevice: the size check ties the caller's claim to sizeof(Record), and
// the model check ties the device's stored record to that type. Each entry point must therefore
// pass the Record and the model that belong together, such as TeskSettings with DeviceTypeTesk.
template <class Record>
std::int32_t getSettings(Simulator& sim, std::int32_t handle, Record* record, std::int32_t size, std::int32_t model) {
    const VirtualDevice* device = settingsDevice(sim, handle, record, size, model);
    if (!device) return 0;
    std::memcpy(record, device->Settings(), sizeof(Record));
    return 1;
}

template <class Record>
std::int32_t setSettings(Simulator& sim, std::int32_t handle, const Record* record, std::int32_t size,
                         std::int32_t model) {
    VirtualDevice* device = settingsDevice(sim, handle, record, size, model);
    if (!device) return 0;
    // CatchUp runs before the new record is stored, so whatever it still has to work through is
    // handled under the old settings. The entry points that change the configuration block or the
    // bit rate keep the same order.
    sim.CatchUp(*device);
    device->SetSettings(record);
    return 1;
}

}  // namespace

// --- devices and handles -----------------------------------------------------------

ZARLIB_EXPORT std::int32_t qelzarFindZarDevices(std::uint32_t deviceTypes, ZarDevice* devices, std::int32_t* count) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, deviceTypes, devices, count)) return *forced;
    if (!count) return 0;
    const std::int32_t room = *count;
    // A null array is accepted when the room is 0, so a caller can first ask how many devices
    // there are.
    if (room < 0 || (room > 0 && !devices)) return 0;
    std::int32_t found = 0;
    for (std::size_t i = 0; i < sim->DeviceCount(); ++i) {
        // A mask selects by shared bits: 12 matches the types 4 and 8. A device without a common
        // bit is skipped and not counted.
        const VirtualDevice& device = *sim->DeviceAt(static_cast<std::int64_t>(i));
        // 0xFFFF asks for every type; another mask for the types it names.
        if (deviceTypes != 0xFFFF && (static_cast<std::uint32_t>(device.Type()) & deviceTypes) == 0) continue;
        // Counting goes on past the caller's room, while writing stops there. With three matching
        // devices and room for two, two records are filled and the count comes back as 3.
        if (found < room) {
            ZarDevice& out = devices[found];
            out.typeCode = device.Type();
            // The place in the whole device list, not among the matches, because
            // qelzarOpenZarDevice looks the device up by it.
            out.libraryData1 = static_cast<std::uint32_t>(i);
            // Marks the record as one filled in here; qelzarOpenZarDevice refuses a record without
            // this mark.
            out.libraryData2 = FoundRecordMark;
            out.serialNumber = device.Serial();
            out.libraryData3 = 0;
        }
        ++found;
    }
    *count = sim->Hostile(ZarsimHostileFindOverflow) ? ZarsimHostileFoundCount : found;
    return 1;
}

ZARLIB_EXPORT std::int32_t qelzarOpenZarDevice(ZarDevice* device, std::int32_t* handle, std::uint8_t* networkMap,
                                               std::int32_t configRead, std::int32_t options) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, device, device ? sizeof(ZarDevice) : 0, device, handle, networkMap,
                                    configRead, options))
        return *forced;
    // Every refusal after the forced-result check leaves through this helper, so the
    // shifting-handles behaviour covers them all. Without that behaviour *handle is left untouched
    // on failure. The helper tests handle itself because a null one is among the reasons for
    // failing.
    auto failed = [&] {
        if (handle && sim->Hostile(ZarsimHostileShiftingHandles)) *handle = sim->GarbageHandle();
        return 0;
    };
    if (!device || !handle || device->libraryData2 != FoundRecordMark) return failed();
    // The record must still describe the device attached at its place.
    const VirtualDevice* attached = sim->DeviceAt(device->libraryData1);
    // The device list can change between finding and opening, and the same place may then hold
    // another device. Comparing type and serial makes such an outdated record fail instead of
    // opening the wrong device.
    if (!attached || attached->Type() != device->typeCode || attached->Serial() != device->serialNumber)
        return failed();
    const std::int32_t opened = sim->Open(device->libraryData1);
    // Zero from Open means that it was refused, so 0 cannot serve as a valid handle.
    if (!opened) return failed();
    *handle = opened;
    return 1;
}

ZARLIB_EXPORT std::int32_t qelzarClosePort(std::int32_t handle, std::int32_t* errorCount) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, handle, errorCount)) return *forced;
    const VirtualDevice* device = sim->OpenDevice(handle);
    if (!device) return 0;
    // The count has to be read before Close, while the handle still leads to its device. A null
    // errorCount is allowed and skips only this step.
    if (errorCount) *errorCount = static_cast<std::int32_t>(device->ErrorCount());
    return sim->Close(handle) ? 1 : 0;
}

ZARLIB_EXPORT std::int32_t qelzarFreeObject(std::int32_t handle) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, handle)) return *forced;
    // Unlike the other calls that take a handle, this one does not ask for an open device first,
    // so Free alone decides which handles it accepts.
    return sim->Free(handle) ? 1 : 0;
}

ZARLIB_EXPORT std::int32_t qelzarGetDLLVersion() {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0)) return *forced;
    return LibraryVersion;
}

// --- messages ----------------------------------------------------------------------

ZARLIB_EXPORT std::int32_t qelzarTxMessages(std::int32_t handle, DeviceMessage* messages, std::int32_t network,
                                            std::int32_t count) {
    // Protects the log copy only: the record size is multiplied by count just when count is in
    // range. An out-of-range count logs no records but does not end the call; it is passed on, and
    // Transmit's answer becomes the result.
    const bool countOk = count >= 1 && count <= MaxRecordsPerTransmit;
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, messages,
                                    messages && countOk ? static_cast<std::size_t>(count) * sizeof(DeviceMessage) : 0,
                                    handle, messages, network, count))
        return *forced;
    VirtualDevice* device = sim->OpenDevice(handle);
    if (!device || !messages) return 0;
    // The simulator's present time for this device goes along with the records.
    const bool sent = device->Transmit(messages, count, static_cast<std::uint32_t>(network), sim->Now(*device));
    return sent ? 1 : 0;
}

ZARLIB_EXPORT std::int32_t qelzarGetMessages(std::int32_t handle, DeviceMessage* messages,
                                             std::int32_t* messageCount, std::int32_t* errorCount) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, handle, messages, messageCount, errorCount))
        return *forced;
    VirtualDevice* device = sim->OpenDevice(handle);
    if (!device || !messages || !messageCount || !errorCount) return 0;
    // Brings the queue up to date first, so that records due by now are part of this read.
    sim->CatchUp(*device);
    // At most one false count is drawn per call and used for both outputs. Without one the
    // optional is empty, which compares unequal to any number, so the normal path follows.
    const std::optional<std::int32_t> lie = sim->NextCountLie(Simulator::CountRead::Messages);
    // Returns before TakeMessages: both counts are negative, the caller's buffer is not written,
    // and the queued records stay for a later call.
    if (lie == ZarsimHostileNegativeCount) {
        *messageCount = *errorCount = *lie;
        return 1;
    }
    // The call has no parameter for the buffer's size, so the caller's array must have room for
    // MessageBufferSize records. With a false count that is not negative the records are still
    // taken and delivered; only the reported numbers are wrong.
    const int delivered = device->TakeMessages(messages, MessageBufferSize);
    // Changes the caller's copies after they have left the queue, and only the records delivered
    // by this call.
    if (sim->Hostile(ZarsimHostileOversizedLengths)) {
        for (int i = 0; i < delivered; ++i) {
            messages[i].DataLength = 255;
            messages[i].HeaderLength = 200;
        }
    }
    *messageCount = lie.value_or(delivered);
    *errorCount = lie.value_or(static_cast<std::int32_t>(device->ErrorCount()));
    return 1;
}

// Waits up to timeOut milliseconds of real time for the receive queue to
// hold a record: 1 as soon as one is there, 0 at the time-out or when the
// handle is (or becomes) closed. The lock is released while sleeping, so
// that other threads can queue records, move the clock or close the device.
ZARLIB_EXPORT std::int32_t qelzarWaitForRxMessagesWithTimeOut(std::int32_t handle, std::uint32_t timeOut) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, handle, timeOut)) return *forced;
    // Widened to 64 bits so that the largest timeOut, 4294967295, stays a wait of about 49 days
    // and does not turn negative.
    std::int64_t limit = timeOut;
    // A negative limit means no cap; otherwise the shorter of the two times counts, and a cap of 0
    // turns every wait into a single check.
    if (sim->WaitLimitMs() >= 0) limit = std::min(limit, sim->WaitLimitMs());
    // The steady clock keeps the deadline right when the system's time of day is changed during
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    while (true) {
        // Looked up again on every pass: the lock was released during the sleep, so a device
        // pointer from the pass before must not be reused.
        VirtualDevice* device = sim->OpenDevice(handle);
        if (!device) return 0;
        sim->CatchUp(*device);
        // The queue is checked before the deadline. A timeOut of 0 therefore still reports a
        // record that is already there, and one that arrives just as time runs out is not missed.
        if (device->Queued() > 0) return 1;
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        auto wake = deadline;
        // With a manual clock real time says nothing about when the next frame is due, so the
        // deadline stays the planned wake-up.
        if (!sim->Clock().IsManual()) {
            // Sleep until the next frame the device will hear, if it comes sooner.
            const Nanoseconds next = device->NextHeardFrame();
            if (next >= 0) wake = std::min(wake, sim->Clock().RealInstantOf(device->OpenedAt() + next));
        }
        // Waking proves nothing by itself; the loop tests handle, queue and deadline afresh, so an
        // early wake-up does no harm.
        sim.WaitUntil(wake);
    }
}

ZARLIB_EXPORT std::int32_t qelzarGetTimeStampForMsg(std::int32_t handle, DeviceMessage* message, double* timeStamp) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, handle, message, timeStamp)) return *forced;
    // The stamp is read from the record alone, yet the handle must still belong to an open device.
    if (!sim->OpenDevice(handle) || !message || !timeStamp) return 0;
    if (sim->Hostile(ZarsimHostileNonFiniteStamps)) {
        *timeStamp = sim->NextNonFiniteStamp();
        return 1;
    }
    // Read into a local first, so a record whose stamp cannot be read fails the call without
    // touching the caller's value.
    double seconds = 0;
    if (!ReadStamp(*message, seconds)) return 0;
    *timeStamp = seconds;
    return 1;
}

// --- errors ------------------------------------------------------------------------

ZARLIB_EXPORT std::int32_t qelzarGetErrorMessages(std::int32_t handle, std::int32_t* errors, std::int32_t* errorCount) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, handle, errors, errorCount)) return *forced;
    VirtualDevice* device = sim->OpenDevice(handle);
    if (!device || !errors || !errorCount) return 0;
    sim->CatchUp(*device);
    const std::optional<std::int32_t> lie = sim->NextCountLie(Simulator::CountRead::Errors);
    // As with messages, a negative count returns before anything is taken, so the error numbers
    // remain queued for the next call.
    if (lie == ZarsimHostileNegativeCount) {
        *errorCount = *lie;
        return 1;
    }
    // The queue holds no more numbers than the caller's buffer (ErrorBufferSize).
    const int taken = device->TakeErrors(errors);
    *errorCount = lie.value_or(taken);
    return 1;
}

ZARLIB_EXPORT std::int32_t qelzarGetErrorInfo(std::int32_t errorNumber, char* shortDescription, char* longDescription,
                                              std::int32_t* shortLength, std::int32_t* longLength,
                                              std::int32_t* severity, std::int32_t* restartNeeded) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, errorNumber, shortDescription, longDescription,
                                    shortLength, longLength, severity, restartNeeded))
        return *forced;
    ErrorDescription description;
    // An unknown number still fills the texts, severity and restart flag from a substitute
    // description; only the result 0 tells the caller that it was not found. No handle is
    // involved, so this works with no device open.
    const bool known = DescribeError(errorNumber, description);
    if (!known) description = UnknownErrorDescription(errorNumber);
    // Only the way the texts are copied changes here; severity, restart flag and result are the
    // same in both modes.
    if (sim->Hostile(ZarsimHostileUnterminatedTexts)) {
        fillText(description.shortText, shortDescription, shortLength);
        fillText(description.longText, longDescription, longLength);
    } else {
        CopyDescription(description.shortText, shortDescription, shortLength);
        CopyDescription(description.longText, longDescription, longLength);
    }
    if (severity) *severity = description.severity;
    if (restartNeeded) *restartNeeded = description.restartNeeded;
    return known ? 1 : 0;
}

// --- configuration -----------------------------------------------------------------

ZARLIB_EXPORT std::int32_t qelzarGetConfiguration(std::int32_t handle, std::uint8_t* block, std::int32_t* byteCount) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, handle, block, byteCount)) return *forced;
    const VirtualDevice* device = sim->OpenDevice(handle);
    if (!device || !block || !byteCount) return 0;
    // The full block is copied whatever byteCount held on entry, so the caller's buffer must have
    // room for ConfigBlockSize bytes. The hostile setting changes only the reported count, not the
    // bytes.
    std::memcpy(block, device->ConfigBlock().data(), ConfigBlockSize);
    *byteCount = sim->Hostile(ZarsimHostileHugeConfigCount) ? ZarsimHostileConfigByteCount
                                                            : device->ReportedConfigCount();
    return 1;
}

ZARLIB_EXPORT std::int32_t qelzarSendConfiguration(std::int32_t handle, std::uint8_t* block, std::int32_t byteCount) {
    SimulatorLock sim;
    if (const auto forced =
            logCall(*sim, __func__, block, block ? within(byteCount, ConfigBlockSize) : 0, handle, block, byteCount))
        return *forced;
    VirtualDevice* device = sim->OpenDevice(handle);
    if (!device || !block) return 0;
    // The size must match exactly. A shorter or longer block adds an error to the device and
    // leaves its stored block alone, though the log has already kept the bytes it was allowed to
    // copy.
    if (byteCount != ConfigBlockSize) {
        device->AddError(ErrorConfigBlockRefused);
        return 0;
    }
    sim->CatchUp(*device);
    device->SendConfigBlock(block);
    return 1;
}

ZARLIB_EXPORT std::int32_t qelzarGetTeskSettings(std::int32_t handle, TeskSettings* settings, std::int32_t size) {
    SimulatorLock sim;
    // The record is output here, so the log gets its address among the arguments but none of its
    // contents.
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, handle, settings, size)) return *forced;
    return getSettings(*sim, handle, settings, size, DeviceTypeTesk);
}

ZARLIB_EXPORT std::int32_t qelzarSetTeskSettings(std::int32_t handle, TeskSettings* settings, std::int32_t size,
                                                 std::int32_t save) {
    SimulatorLock sim;
    // The copy for the log is made before the size is checked, so it is held to the smaller of the
    // claimed size and the real record. A call refused for its size can therefore still be
    // inspected in the log.
    if (const auto forced = logCall(*sim, __func__, settings, settings ? within(size, sizeof(TeskSettings)) : 0, handle,
                                    settings, size, save))
        return *forced;
    return setSettings(*sim, handle, settings, size, DeviceTypeTesk);
}

ZARLIB_EXPORT std::int32_t qelzarGetQCAN3Settings(std::int32_t handle, QCAN3Settings* settings, std::int32_t size) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, handle, settings, size)) return *forced;
    return getSettings(*sim, handle, settings, size, DeviceTypeQuibCan3);
}

ZARLIB_EXPORT std::int32_t qelzarSetQCAN3Settings(std::int32_t handle, QCAN3Settings* settings, std::int32_t size,
                                                  std::int32_t save) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, settings, settings ? within(size, sizeof(QCAN3Settings)) : 0,
                                    handle, settings, size, save))
        return *forced;
    return setSettings(*sim, handle, settings, size, DeviceTypeQuibCan3);
}

ZARLIB_EXPORT std::int32_t qelzarSetBitRate(std::int32_t handle, std::int32_t bitRate, std::int32_t network) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, nullptr, 0, handle, bitRate, network)) return *forced;
    VirtualDevice* device = sim->OpenDevice(handle);
    if (!device) return 0;
    const auto id = static_cast<std::uint32_t>(network);
    // The order of the two checks decides which error is recorded: a number that is no network of
    // the device gives ErrorInvalidNetwork, while a real network that is not CAN, or a rate that
    // is not standard, gives ErrorBitRateRefused.
    if (!IsDeviceNetwork(id)) {
        device->AddError(ErrorInvalidNetwork);
        return 0;
    }
    if (!IsCanNetwork(id) || !IsStandardCanRate(bitRate)) {
        device->AddError(ErrorBitRateRefused);
        return 0;
    }
    sim->CatchUp(*device);
    device->SetBitRate(id, bitRate);
    return 1;
}

// Takes the receive parameters of ISO 15765 on a network; the log keeps
// the parameter record followed by the 64-byte record.
ZARLIB_EXPORT std::int32_t qelzarSetISO15765RxParameters(std::int32_t handle, std::int32_t network,
                                                         std::int32_t enable, void* filter, void* flowControl,
                                                         std::int32_t timeoutMs, std::int32_t flowControlBlockSize,
                                                         std::int32_t usesExtended, std::int32_t extendedAddress) {
    // The two records may lie anywhere in the caller's memory, but the log takes one contiguous
    // block, so they are joined here. The flow control record always starts at the same offset,
    // right after the parameter record.
    std::uint8_t records[Iso15765ParameterRecordSize + sizeof(DeviceMessage)] = {};
    std::size_t logged = 0;
    // A flow control record without a filter is not copied, since its offset in the log would then
    // mean something else; its address is still logged as an argument.
    if (filter) {
        std::memcpy(records, filter, Iso15765ParameterRecordSize);
        logged = Iso15765ParameterRecordSize;
        if (flowControl) {
            std::memcpy(records + Iso15765ParameterRecordSize, flowControl, sizeof(DeviceMessage));
            logged += sizeof(DeviceMessage);
        }
    }
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, __func__, logged ? records : nullptr, logged, handle, network, enable, filter,
                                    flowControl, timeoutMs, flowControlBlockSize, usesExtended, extendedAddress))
        return *forced;
    VirtualDevice* device = sim->OpenDevice(handle);
    if (!device) return 0;
    // The answer depends on the handle and the network alone; the other arguments go no further
    // than the log.
    if (!IsDeviceNetwork(static_cast<std::uint32_t>(network))) {
        device->AddError(ErrorInvalidNetwork);
        return 0;
    }
    return 1;
}

// --- entry points that this device does not offer: they fail -----------------------

namespace {
// The name is passed in because __func__ would give this helper's name here. A forced result can
// still make such an entry point succeed, and its own arguments are not logged.
std::int32_t failingEntry(const char* name) {
    SimulatorLock sim;
    if (const auto forced = logCall(*sim, name, nullptr, 0)) return *forced;
    return 0;
}
}  // namespace

// #name turns the identifier into the text used for the log and for finding a forced result, so
// both follow the exported name exactly.
#define FAILING_ENTRY(name) \
    ZARLIB_EXPORT std::int32_t name() { return failingEntry(#name); }

// Two build switches change the set of exported names: ZARSIM_WRONG_CASE_EXPORT spells one with Tx
// in place of TX, and ZARSIM_OMIT_SCRIPT_WRITE_TX leaves one out. A program that looks the
// functions up by exact name then finds one missing.
FAILING_ENTRY(qelzarOpenPortEx)
FAILING_ENTRY(qelzarEnableNetworkCom)
FAILING_ENTRY(qelzarEnableNetworkRXQueue)
FAILING_ENTRY(qelzarGetISO15765Status)
#ifdef ZARSIM_WRONG_CASE_EXPORT
FAILING_ENTRY(qelzarDownloadISO15765_2_TxScript)
#else
FAILING_ENTRY(qelzarDownloadISO15765_2_TXScript)
#endif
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
#ifndef ZARSIM_OMIT_SCRIPT_WRITE_TX
FAILING_ENTRY(qelzarScriptWriteTxMessage)
#endif
