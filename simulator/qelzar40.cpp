// The simulated device library: the 42 entry points with C linkage and the
// control interface of simulator_control.h.
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_message.h"
#include "device/settings_records.h"
#include "device/zar_device.h"

// C linkage keeps the plain function names, and default visibility exports them even when the
// library is built with hidden symbols.
#define ZARSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::int32_t LibraryVersion = 53;

struct AttachedDevice {
    std::int32_t type;
    std::int32_t serial;
};

// One logged call. Arguments are widened to 64 bits, with pointers kept as addresses; data is a
// copy of the record handed in, so it stays valid after the caller's buffer is gone.
struct Call {
    std::string name;
    std::vector<std::int64_t> args;
    std::vector<std::uint8_t> data;
};

// All state of the simulated library, guarded by mutex. Entry points lock it through ENTER and
// control functions with a lock_guard; Reset and enter expect it to be held already, and locking
// again there would deadlock because the mutex is not recursive.
struct Simulator {
    std::mutex mutex;
    std::vector<AttachedDevice> devices{{DeviceTypeTesk, 60123}};
    std::map<std::int32_t, std::int32_t> openHandles;  // handle -> device index
    // Opening adds a handle to both maps. Closing removes it from openHandles only, so that a
    // closed handle can still be freed.
    std::map<std::int32_t, std::int32_t> knownHandles;
    std::int32_t nextHandle = 1;
    std::vector<Call> log;
    // At most one pending result per entry point; setting another before the call replaces it.
    std::map<std::string, std::int32_t> forced;

    // Fields are restored one by one because the mutex, held by the caller at this point, cannot
    // be assigned.
    void Reset() {
        devices = {{DeviceTypeTesk, 60123}};
        openHandles.clear();
        knownHandles.clear();
        nextHandle = 1;
        log.clear();
        forced.clear();
    }
};

Simulator& sim() {
    // Built on first use, which C++ makes safe even when several threads arrive at once.
    static Simulator instance;
    return instance;
}

// The overloads let enter log pointers and numbers alike. Callers widen integers themselves, so an
// unsigned mask of 0xFFFFFFFF is logged as 4294967295 and not as -1.
std::int64_t arg(const void* address) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(address)); }
std::int64_t arg(std::int64_t value) { return value; }

// Logs the call and answers a forced result if one is set. Returns true with
// the result when the call must end there.
template <class... Args>
bool enter(std::unique_lock<std::mutex>&, const char* name, std::int32_t& result, const void* data,
           std::size_t dataSize, Args... args) {
    Simulator& s = sim();
    // The unnamed lock parameter is not used; it makes the caller show that it holds the mutex.
    Call call{name, {arg(args)...}, {}};
    if (data && dataSize) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        call.data.assign(bytes, bytes + dataSize);
    }
    s.log.push_back(std::move(call));
    auto forced = s.forced.find(name);
    if (forced == s.forced.end()) return false;
    result = forced->second;
    // A forced result serves one call and is then removed; the next call of that name runs
    // normally.
    s.forced.erase(forced);
    return true;
}

// A macro and not a function, because it must return from the entry point, keep the lock until
// that point ends, and let __func__ give the entry point's name. It declares lock and
// forcedResult, so it can stand only once per scope. __VA_OPT__ drops the comma when there are no
// arguments to log.
#define ENTER(data, size, ...)                                                    \
    std::unique_lock<std::mutex> lock(sim().mutex);                               \
    std::int32_t forcedResult = 0;                                                \
    if (enter(lock, __func__, forcedResult, data, size __VA_OPT__(,) __VA_ARGS__)) return forcedResult

}  // namespace

// --- the 42 entry points ---------------------------------------------------------

ZARSIM_EXPORT std::int32_t qelzarFindZarDevices(std::uint32_t deviceTypes, ZarDevice* devices, std::int32_t* count) {
    ENTER(nullptr, 0, std::int64_t{deviceTypes}, devices, count);
    if (!devices || !count) return 0;
    Simulator& s = sim();
    const std::int32_t room = *count;
    std::int32_t found = 0;
    for (std::size_t i = 0; i < s.devices.size(); ++i) {
        // Devices beyond the caller's room are counted but not written, so a count above the room
        // tells the caller that its array was too small.
        if (found < room) {
            ZarDevice& out = devices[found];
            out.typeCode = s.devices[i].type;
            // qelzarOpenZarDevice reads this index back to find the device.
            out.libraryData1 = static_cast<std::uint32_t>(i);
            out.libraryData2 = 0x5A52;
            out.serialNumber = s.devices[i].serial;
            out.libraryData3 = 0;
        }
        ++found;
    }
    *count = found;
    return 1;
}

ZARSIM_EXPORT std::int32_t qelzarOpenZarDevice(ZarDevice* device, std::int32_t* handle, std::uint8_t* networkMap,
                                               std::int32_t configRead, std::int32_t options) {
    ENTER(device, device ? sizeof(ZarDevice) : 0, device, handle, networkMap, std::int64_t{configRead},
          std::int64_t{options});
    Simulator& s = sim();
    // The index is checked against the present list, which may have become shorter since the
    // record was filled in.
    if (!device || !handle || device->libraryData1 >= s.devices.size()) return 0;
    const auto index = static_cast<std::int32_t>(device->libraryData1);
    // A device can have one open handle at a time, and openHandles is the record of that. Closing
    // or freeing the handle makes the device available again.
    for (const auto& open : s.openHandles)
        if (open.second == index) return 0;  // already open
    // Numbers start at 1 and go up until a reset, so 0 is not handed out and a closed handle's
    // number does not come back for another device.
    const std::int32_t newHandle = s.nextHandle++;
    s.openHandles[newHandle] = index;
    s.knownHandles[newHandle] = index;
    *handle = newHandle;
    return 1;
}

ZARSIM_EXPORT std::int32_t qelzarClosePort(std::int32_t handle, std::int32_t* errorCount) {
    ENTER(nullptr, 0, std::int64_t{handle}, errorCount);
    if (errorCount) *errorCount = 0;
    // erase returns how many entries it removed, so an unknown or already closed handle gives 0.
    return sim().openHandles.erase(handle) ? 1 : 0;
}

ZARSIM_EXPORT std::int32_t qelzarFreeObject(std::int32_t handle) {
    ENTER(nullptr, 0, std::int64_t{handle});
    // Freeing also closes a handle that is still open, but the result depends on knownHandles
    // alone. After opening handle 1, closing it gives 1, freeing it gives 1, and freeing it again
    // gives 0.
    sim().openHandles.erase(handle);
    return sim().knownHandles.erase(handle) ? 1 : 0;
}

ZARSIM_EXPORT std::int32_t qelzarGetDLLVersion() {
    ENTER(nullptr, 0);
    return LibraryVersion;
}

// Entry points that this build answers with failure.
#define FAILING_ENTRY(name, ...)                   \
    ZARSIM_EXPORT std::int32_t name(__VA_ARGS__) { \
        ENTER(nullptr, 0);                         \
        return 0;                                  \
    }

// Each of these still logs its name and honours a forced result, since its body begins with ENTER.
// The two build switches in this list change which names are exported.
FAILING_ENTRY(qelzarOpenPortEx)
FAILING_ENTRY(qelzarEnableNetworkCom)
FAILING_ENTRY(qelzarTxMessages)
FAILING_ENTRY(qelzarGetMessages)
FAILING_ENTRY(qelzarWaitForRxMessagesWithTimeOut)
FAILING_ENTRY(qelzarGetTimeStampForMsg)
FAILING_ENTRY(qelzarEnableNetworkRXQueue)
FAILING_ENTRY(qelzarGetISO15765Status)
FAILING_ENTRY(qelzarSetISO15765RxParameters)
#ifdef ZARSIM_WRONG_CASE_EXPORT
FAILING_ENTRY(qelzarDownloadISO15765_2_TxScript)
#else
FAILING_ENTRY(qelzarDownloadISO15765_2_TXScript)
#endif
FAILING_ENTRY(qelzarClearISO15765_2_TxScript)
FAILING_ENTRY(qelzarGetConfiguration)
FAILING_ENTRY(qelzarSendConfiguration)
FAILING_ENTRY(qelzarGetTeskSettings)
FAILING_ENTRY(qelzarSetTeskSettings)
FAILING_ENTRY(qelzarGetQCAN3Settings)
FAILING_ENTRY(qelzarSetQCAN3Settings)
FAILING_ENTRY(qelzarSetBitRate)
FAILING_ENTRY(qelzarGetDeviceParameters)
FAILING_ENTRY(qelzarSetDeviceParameters)
FAILING_ENTRY(qelzarGetLastAPIError)
FAILING_ENTRY(qelzarGetErrorMessages)
FAILING_ENTRY(qelzarGetErrorInfo)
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

// --- control interface -------------------------------------------------------------

ZARSIM_EXPORT void zarsimReset() {
    std::lock_guard<std::mutex> lock(sim().mutex);
    sim().Reset();
}

// Replaces the whole list; a null array or a count of 0 or less leaves no device attached.
// zarsimReset brings back the default device, so it has to be called before this and not after.
ZARSIM_EXPORT void zarsimSetDevices(const std::int32_t* types, const std::int32_t* serials, std::int32_t count) {
    std::lock_guard<std::mutex> lock(sim().mutex);
    sim().devices.clear();
    for (std::int32_t i = 0; i < count && types && serials; ++i) sim().devices.push_back({types[i], serials[i]});
}

ZARSIM_EXPORT std::int32_t zarsimQueueMessage(std::int32_t, const DeviceMessage*, double) { return 0; }

ZARSIM_EXPORT void zarsimForceResult(const char* entryPoint, std::int32_t result) {
    if (!entryPoint) return;
    std::lock_guard<std::mutex> lock(sim().mutex);
    // The name must equal the entry point's own, letter case included. One that matches nothing
    // simply stays pending until a reset.
    sim().forced[entryPoint] = result;
}

ZARSIM_EXPORT std::int32_t zarsimCallCount() {
    std::lock_guard<std::mutex> lock(sim().mutex);
    return static_cast<std::int32_t>(sim().log.size());
}

// Returns the full length of the name even when it was cut, or -1 for a bad index. With a size of
// 8, "qelzarFreeObject" is stored as "qelzarF" plus the terminating zero and the result is 16. A
// null name just asks for the length.
ZARSIM_EXPORT std::int32_t zarsimCallName(std::int32_t index, char* name, std::int32_t size) {
    std::lock_guard<std::mutex> lock(sim().mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= sim().log.size()) return -1;
    const std::string& text = sim().log[static_cast<std::size_t>(index)].name;
    if (name && size > 0) {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(name, text.data(), n);
        name[n] = '\0';
    }
    return static_cast<std::int32_t>(text.size());
}

// Returns how many arguments were logged, which may be more than were copied; a null args just
// asks for that number. They come in the order in which the entry point handed them to ENTER.
ZARSIM_EXPORT std::int32_t zarsimCallArgs(std::int32_t index, std::int64_t* args, std::int32_t maxArgs) {
    std::lock_guard<std::mutex> lock(sim().mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= sim().log.size()) return -1;
    const auto& values = sim().log[static_cast<std::size_t>(index)].args;
    for (std::size_t i = 0; args && i < values.size() && i < static_cast<std::size_t>(maxArgs); ++i) args[i] = values[i];
    return static_cast<std::int32_t>(values.size());
}

// Returns the size of the whole logged record, or 0 for a call that logged none, however little of
// it fitted into the caller's buffer.
ZARSIM_EXPORT std::int32_t zarsimCallData(std::int32_t index, std::uint8_t* data, std::int32_t size) {
    std::lock_guard<std::mutex> lock(sim().mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= sim().log.size()) return -1;
    const auto& bytes = sim().log[static_cast<std::size_t>(index)].data;
    if (data && size > 0) std::memcpy(data, bytes.data(), std::min(bytes.size(), static_cast<std::size_t>(size)));
    return static_cast<std::int32_t>(bytes.size());
}

ZARSIM_EXPORT void zarsimClearCallLog() {
    std::lock_guard<std::mutex> lock(sim().mutex);
    // Indexes start again at 0, while devices, handles and pending forced results stay;
    // zarsimReset clears those as well.
    sim().log.clear();
}
