// The exports of a device library: the 42 entry points, with C linkage and
// the prototypes of device/entry_points.h, each handing its call to the
// library's one Library. Compiled into every device library (a static
// library would drop them: nothing in it refers to them).
//
// No exception leaves an entry point: one that reaches here (memory ran
// out, a thread could not start) is said on stderr and the call fails.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>

#include "device/entry_points.h"
#include "library_common/device_kit.h"
#include "library_common/export.h"
#include "library_common/last_reason.h"

namespace {

// The library's one Library, asked for once: every entry point, the time
// stamp of each record among them, reaches it by one inline check.
zarlib::Library& TheLibrary() {
    static zarlib::Library& library = zarlib::TheLibrary();
    return library;
}

template <class Call>
std::int32_t guarded(const char* name, Call call) noexcept {
    zarlib::ForgetReason();
    try {
        return call();
    } catch (const std::exception& e) {
        zarlib::Diagnose(TheLibrary().TheBackend(), std::string(name) + " failed: " + e.what());
    } catch (...) {
        zarlib::Diagnose(TheLibrary().TheBackend(), std::string(name) + " failed");
    }
    return 0;
}

// The call as a library that watches its calls sees it, made by make, and
// that library's answer, if any. Out of line: the call's record is large,
// and an entry point that is not watched (the time stamp of every record)
// need not make room for it.
template <class Make>
[[gnu::noinline]] std::optional<std::int32_t> watched(zarlib::Library& library, Make make) {
    return library.Called(make());
}

}  // namespace

// Each entry point: a library that watches its calls sees the call as the
// caller made it (with the records handed in), and may answer it at once;
// then the library's method does the work.
#define ZARVO_FORWARD_HANDING_IN(entry, method, params, args, ...)                                  \
    ZARLIB_EXPORT std::int32_t entry params {                                                       \
        return guarded(#entry, [&] {                                                                \
            zarlib::Library& library = TheLibrary();                                               \
            if (library.WatchesCalls()) {                                                          \
                const std::optional<std::int32_t> answer = watched(library, [&] {                  \
                    zarlib::EntryCall call = zarlib::EntryCall::Of args;                           \
                    call.name = #entry;                                                             \
                    call.records = {__VA_ARGS__};                                                  \
                    return call;                                                                   \
                });                                                                                \
                if (answer) return *answer;                                                        \
            }                                                                                      \
            return library.method args;                                                            \
        });                                                                                        \
    }
#define ZARVO_FORWARD(entry, method, params, args) ZARVO_FORWARD_HANDING_IN(entry, method, params, args, Bytes{})

namespace {

using Bytes = zarlib::EntryCall::Bytes;

// How much of a caller's buffer of claimed size a call reads.
std::size_t within(std::int64_t claimed, std::size_t limit) {
    return claimed <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(claimed), limit);
}

}  // namespace

ZARVO_FORWARD(qelzarFindZarDevices, FindZarDevices,
              (std::uint32_t deviceTypes, ZarDevice * devices, std::int32_t * count), (deviceTypes, devices, count))
ZARVO_FORWARD_HANDING_IN(qelzarOpenZarDevice, OpenZarDevice,
                         (ZarDevice * device, std::int32_t * handle, std::uint8_t * networkMap,
                          std::int32_t configRead, std::int32_t options),
                         (device, handle, networkMap, configRead, options),
                         Bytes{device, device ? sizeof(ZarDevice) : 0})
ZARVO_FORWARD(qelzarClosePort, ClosePort, (std::int32_t handle, std::int32_t * errorCount), (handle, errorCount))
ZARVO_FORWARD(qelzarFreeObject, FreeObject, (std::int32_t handle), (handle))
ZARVO_FORWARD(qelzarGetDLLVersion, GetDLLVersion, (), ())
ZARVO_FORWARD_HANDING_IN(qelzarTxMessages, TxMessages,
                         (std::int32_t handle, DeviceMessage * messages, std::int32_t network, std::int32_t count),
                         (handle, messages, network, count),
                         Bytes{messages, messages && count >= 1 && count <= zarlib::MaxRecordsPerTransmit
                                             ? static_cast<std::size_t>(count) * sizeof(DeviceMessage)
                                             : 0})
ZARVO_FORWARD(qelzarGetMessages, GetMessages,
              (std::int32_t handle, DeviceMessage * messages, std::int32_t * messageCount,
               std::int32_t * errorCount),
              (handle, messages, messageCount, errorCount))
ZARVO_FORWARD(qelzarWaitForRxMessagesWithTimeOut, WaitForRxMessagesWithTimeOut,
              (std::int32_t handle, std::uint32_t timeOut), (handle, timeOut))
ZARVO_FORWARD(qelzarGetTimeStampForMsg, GetTimeStampForMsg,
              (std::int32_t handle, DeviceMessage * message, double* timeStamp), (handle, message, timeStamp))
// The parameter record, and the flow-control record after it (read only
// with the parameter record).
ZARVO_FORWARD_HANDING_IN(qelzarSetISO15765RxParameters, SetISO15765RxParameters,
                         (std::int32_t handle, std::int32_t network, std::int32_t enable, void* filter,
                          void* flowControl, std::int32_t timeoutMs, std::int32_t flowControlBlockSize,
                          std::int32_t usesExtended, std::int32_t extendedAddress),
                         (handle, network, enable, filter, flowControl, timeoutMs, flowControlBlockSize,
                          usesExtended, extendedAddress),
                         Bytes{filter, filter ? std::size_t{Iso15765ParameterRecordSize} : 0},
                         Bytes{filter ? flowControl : nullptr, filter && flowControl ? sizeof(DeviceMessage) : 0})
ZARVO_FORWARD(qelzarGetConfiguration, GetConfiguration,
              (std::int32_t handle, std::uint8_t * block, std::int32_t * byteCount), (handle, block, byteCount))
ZARVO_FORWARD_HANDING_IN(qelzarSendConfiguration, SendConfiguration,
                         (std::int32_t handle, std::uint8_t * block, std::int32_t byteCount),
                         (handle, block, byteCount), Bytes{block, block ? within(byteCount, ConfigBlockSize) : 0})
ZARVO_FORWARD(qelzarGetTeskSettings, GetTeskSettings,
              (std::int32_t handle, TeskSettings * settings, std::int32_t size), (handle, settings, size))
ZARVO_FORWARD_HANDING_IN(qelzarSetTeskSettings, SetTeskSettings,
                         (std::int32_t handle, TeskSettings * settings, std::int32_t size, std::int32_t save),
                         (handle, settings, size, save),
                         Bytes{settings, settings ? within(size, sizeof(TeskSettings)) : 0})
ZARVO_FORWARD(qelzarGetQCAN3Settings, GetQCAN3Settings,
              (std::int32_t handle, QCAN3Settings * settings, std::int32_t size), (handle, settings, size))
ZARVO_FORWARD_HANDING_IN(qelzarSetQCAN3Settings, SetQCAN3Settings,
                         (std::int32_t handle, QCAN3Settings * settings, std::int32_t size, std::int32_t save),
                         (handle, settings, size, save),
                         Bytes{settings, settings ? within(size, sizeof(QCAN3Settings)) : 0})
ZARVO_FORWARD(qelzarSetBitRate, SetBitRate, (std::int32_t handle, std::int32_t bitRate, std::int32_t network),
              (handle, bitRate, network))
ZARVO_FORWARD(qelzarGetErrorMessages, GetErrorMessages,
              (std::int32_t handle, std::int32_t * errors, std::int32_t * errorCount), (handle, errors, errorCount))
ZARVO_FORWARD(qelzarGetErrorInfo, GetErrorInfo,
              (std::int32_t errorNumber, char* shortDescription, char* longDescription, std::int32_t* shortLength,
               std::int32_t* longLength, std::int32_t* severity, std::int32_t* restartNeeded),
              (errorNumber, shortDescription, longDescription, shortLength, longLength, severity, restartNeeded))

// The entry points that nothing calls, from the list. The loader tests'
// variants of a library rename one of them at compile time (-D), so that
// it is missing or exported in another letter case.
#define ZARVO_UNCALLED_EXPORT(entry)                                                                 \
    ZARLIB_EXPORT std::int32_t entry() {                                                             \
        return guarded(#entry, [] {                                                                  \
            zarlib::Library& library = TheLibrary();                                                \
            if (library.WatchesCalls()) {                                                           \
                zarlib::EntryCall call;                                                             \
                call.name = #entry;                                                                  \
                if (const std::optional<std::int32_t> answer = library.Called(call)) return *answer; \
            }                                                                                       \
            return library.Uncalled(#entry);                                                         \
        });                                                                                         \
    }
#define ZARVO_CHECK_PROTOTYPE(name, Prototype) \
    static_assert(std::is_same_v<decltype(&name), Prototype>, #name " has another prototype than its callers use");
ZARVO_ENTRY_POINTS(ZARVO_CHECK_PROTOTYPE, ZARVO_UNCALLED_EXPORT)
