// The 42 entry points of a device library, with C linkage and the
// prototypes of device/entry_points.h, each handing its call to the
// library's one Library. Compiled into every device library (a static
// library would drop them: nothing in it refers to them).
//
// No exception leaves an entry point: one that reaches here (memory ran
// out, a thread could not start) is said on stderr and the call fails.
#include <exception>
#include <type_traits>

#include "device/entry_points.h"
#include "library_common/device_kit.h"
#include "library_common/export.h"
#include "library_common/last_reason.h"

using zarlib::TheLibrary;

namespace {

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

}  // namespace

#define ZARVO_FORWARD(name, method, params, args) \
    ZARLIB_EXPORT std::int32_t name params { return guarded(#name, [&] { return TheLibrary().method args; }); }

ZARVO_FORWARD(qelzarFindZarDevices, FindZarDevices,
              (std::uint32_t deviceTypes, ZarDevice * devices, std::int32_t * count), (deviceTypes, devices, count))
ZARVO_FORWARD(qelzarOpenZarDevice, OpenZarDevice,
              (ZarDevice * device, std::int32_t * handle, std::uint8_t * networkMap, std::int32_t configRead,
               std::int32_t options),
              (device, handle, networkMap, configRead, options))
ZARVO_FORWARD(qelzarClosePort, ClosePort, (std::int32_t handle, std::int32_t * errorCount), (handle, errorCount))
ZARVO_FORWARD(qelzarFreeObject, FreeObject, (std::int32_t handle), (handle))
ZARVO_FORWARD(qelzarGetDLLVersion, GetDLLVersion, (), ())
ZARVO_FORWARD(qelzarTxMessages, TxMessages,
              (std::int32_t handle, DeviceMessage * messages, std::int32_t network, std::int32_t count),
              (handle, messages, network, count))
ZARVO_FORWARD(qelzarGetMessages, GetMessages,
              (std::int32_t handle, DeviceMessage * messages, std::int32_t * messageCount,
               std::int32_t * errorCount),
              (handle, messages, messageCount, errorCount))
ZARVO_FORWARD(qelzarWaitForRxMessagesWithTimeOut, WaitForRxMessagesWithTimeOut,
              (std::int32_t handle, std::uint32_t timeOut), (handle, timeOut))
ZARVO_FORWARD(qelzarGetTimeStampForMsg, GetTimeStampForMsg,
              (std::int32_t handle, DeviceMessage * message, double* timeStamp), (handle, message, timeStamp))
ZARVO_FORWARD(qelzarSetISO15765RxParameters, SetISO15765RxParameters,
              (std::int32_t handle, std::int32_t network, std::int32_t enable, void* filter, void* flowControl,
               std::int32_t timeoutMs, std::int32_t flowControlBlockSize, std::int32_t usesExtended,
               std::int32_t extendedAddress),
              (handle, network, enable, filter, flowControl, timeoutMs, flowControlBlockSize, usesExtended,
               extendedAddress))
ZARVO_FORWARD(qelzarGetConfiguration, GetConfiguration,
              (std::int32_t handle, std::uint8_t * block, std::int32_t * byteCount), (handle, block, byteCount))
ZARVO_FORWARD(qelzarSendConfiguration, SendConfiguration,
              (std::int32_t handle, std::uint8_t * block, std::int32_t byteCount), (handle, block, byteCount))
ZARVO_FORWARD(qelzarGetTeskSettings, GetTeskSettings,
              (std::int32_t handle, TeskSettings * settings, std::int32_t size), (handle, settings, size))
ZARVO_FORWARD(qelzarSetTeskSettings, SetTeskSettings,
              (std::int32_t handle, TeskSettings * settings, std::int32_t size, std::int32_t save),
              (handle, settings, size, save))
ZARVO_FORWARD(qelzarGetQCAN3Settings, GetQCAN3Settings,
              (std::int32_t handle, QCAN3Settings * settings, std::int32_t size), (handle, settings, size))
ZARVO_FORWARD(qelzarSetQCAN3Settings, SetQCAN3Settings,
              (std::int32_t handle, QCAN3Settings * settings, std::int32_t size, std::int32_t save),
              (handle, settings, size, save))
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
#define ZARVO_UNCALLED_EXPORT(name) \
    ZARLIB_EXPORT std::int32_t name() { return guarded(#name, [] { return TheLibrary().Uncalled(#name); }); }
#define ZARVO_CHECK_PROTOTYPE(name, Prototype) \
    static_assert(std::is_same_v<decltype(&name), Prototype>, #name " has another prototype than its callers use");
ZARVO_ENTRY_POINTS(ZARVO_CHECK_PROTOTYPE, ZARVO_UNCALLED_EXPORT)
