// The 42 entry points of the device library qelzar40.dll: their names, in
// the order the loader looks them up, and the prototypes their callers use.
// The one list of them: the window's table (device_library.h) and every
// device library (library_common/exports.cpp) are expanded from it.
//
// Addresses are native pointers; every other argument and every result is
// 32 bits.
#pragma once

#include <cstdint>

#include "device/device_message.h"
#include "device/settings_records.h"
#include "device/zar_device.h"

using FindZarDevicesFn = std::int32_t (*)(std::uint32_t deviceTypes, ZarDevice* devices, std::int32_t* count);
using OpenZarDeviceFn = std::int32_t (*)(ZarDevice* device, std::int32_t* handle, std::uint8_t* networkMap,
                                         std::int32_t configRead, std::int32_t options);
using ClosePortFn = std::int32_t (*)(std::int32_t handle, std::int32_t* errorCount);
using FreeObjectFn = std::int32_t (*)(std::int32_t handle);
using GetDLLVersionFn = std::int32_t (*)();
using TxMessagesFn = std::int32_t (*)(std::int32_t handle, DeviceMessage* messages, std::int32_t network,
                                      std::int32_t count);
using GetMessagesFn = std::int32_t (*)(std::int32_t handle, DeviceMessage* messages, std::int32_t* messageCount,
                                       std::int32_t* errorCount);
using WaitForRxMessagesWithTimeOutFn = std::int32_t (*)(std::int32_t handle, std::uint32_t timeOut);
using GetTimeStampForMsgFn = std::int32_t (*)(std::int32_t handle, DeviceMessage* message, double* timeStamp);
using SetISO15765RxParametersFn = std::int32_t (*)(std::int32_t handle, std::int32_t network, std::int32_t enable,
                                                   void* filter, void* flowControl, std::int32_t timeoutMs,
                                                   std::int32_t flowControlBlockSize, std::int32_t usesExtended,
                                                   std::int32_t extendedAddress);
using GetConfigurationFn = std::int32_t (*)(std::int32_t handle, std::uint8_t* block, std::int32_t* byteCount);
using SendConfigurationFn = std::int32_t (*)(std::int32_t handle, std::uint8_t* block, std::int32_t byteCount);
using GetTeskSettingsFn = std::int32_t (*)(std::int32_t handle, TeskSettings* settings, std::int32_t size);
using SetTeskSettingsFn = std::int32_t (*)(std::int32_t handle, TeskSettings* settings, std::int32_t size,
                                           std::int32_t save);
using GetQCAN3SettingsFn = std::int32_t (*)(std::int32_t handle, QCAN3Settings* settings, std::int32_t size);
using SetQCAN3SettingsFn = std::int32_t (*)(std::int32_t handle, QCAN3Settings* settings, std::int32_t size,
                                            std::int32_t save);
using SetBitRateFn = std::int32_t (*)(std::int32_t handle, std::int32_t bitRate, std::int32_t network);
using GetErrorMessagesFn = std::int32_t (*)(std::int32_t handle, std::int32_t* errors, std::int32_t* errorCount);
using GetErrorInfoFn = std::int32_t (*)(std::int32_t errorNumber, char* shortDescription, char* longDescription,
                                        std::int32_t* shortLength, std::int32_t* longLength,
                                        std::int32_t* severity, std::int32_t* restartNeeded);
// The entry points that nothing of the window calls have no prototype its
// callers rely on; a library exports them as std::int32_t name() and
// answers 0.

// ZARVO_ENTRY_POINTS(CALLED, UNCALLED) expands CALLED(name, Prototype) for
// each entry point the window calls and UNCALLED(name) for the others, in
// the loader's order. Note "TXScript" against "TxScript" in 15 and 16.
#define ZARVO_ENTRY_POINTS(CALLED, UNCALLED)                         \
    CALLED(qelzarFindZarDevices, FindZarDevicesFn)                   \
    CALLED(qelzarOpenZarDevice, OpenZarDeviceFn)                     \
    CALLED(qelzarClosePort, ClosePortFn)                             \
    CALLED(qelzarFreeObject, FreeObjectFn)                           \
    UNCALLED(qelzarOpenPortEx)                                       \
    UNCALLED(qelzarEnableNetworkCom)                                 \
    CALLED(qelzarGetDLLVersion, GetDLLVersionFn)                     \
    CALLED(qelzarTxMessages, TxMessagesFn)                           \
    CALLED(qelzarGetMessages, GetMessagesFn)                         \
    CALLED(qelzarWaitForRxMessagesWithTimeOut, WaitForRxMessagesWithTimeOutFn) \
    CALLED(qelzarGetTimeStampForMsg, GetTimeStampForMsgFn)           \
    UNCALLED(qelzarEnableNetworkRXQueue)                             \
    UNCALLED(qelzarGetISO15765Status)                                \
    CALLED(qelzarSetISO15765RxParameters, SetISO15765RxParametersFn) \
    UNCALLED(qelzarDownloadISO15765_2_TXScript)                      \
    UNCALLED(qelzarClearISO15765_2_TxScript)                         \
    CALLED(qelzarGetConfiguration, GetConfigurationFn)               \
    CALLED(qelzarSendConfiguration, SendConfigurationFn)             \
    CALLED(qelzarGetTeskSettings, GetTeskSettingsFn)                 \
    CALLED(qelzarSetTeskSettings, SetTeskSettingsFn)                 \
    CALLED(qelzarGetQCAN3Settings, GetQCAN3SettingsFn)               \
    CALLED(qelzarSetQCAN3Settings, SetQCAN3SettingsFn)               \
    CALLED(qelzarSetBitRate, SetBitRateFn)                           \
    UNCALLED(qelzarGetDeviceParameters)                              \
    UNCALLED(qelzarSetDeviceParameters)                              \
    UNCALLED(qelzarGetLastAPIError)                                  \
    CALLED(qelzarGetErrorMessages, GetErrorMessagesFn)               \
    CALLED(qelzarGetErrorInfo, GetErrorInfoFn)                       \
    UNCALLED(qelzarScriptLoad)                                       \
    UNCALLED(qelzarScriptStart)                                      \
    UNCALLED(qelzarScriptStop)                                       \
    UNCALLED(qelzarScriptClear)                                      \
    UNCALLED(qelzarScriptStartFBlock)                                \
    UNCALLED(qelzarScriptStopFBlock)                                 \
    UNCALLED(qelzarScriptGetFBlockStatus)                            \
    UNCALLED(qelzarScriptGetScriptStatus)                            \
    UNCALLED(qelzarScriptReadAppSignal)                              \
    UNCALLED(qelzarScriptWriteAppSignal)                             \
    UNCALLED(qelzarScriptReadRxMessage)                              \
    UNCALLED(qelzarScriptReadTxMessage)                              \
    UNCALLED(qelzarScriptWriteRxMessage)                             \
    UNCALLED(qelzarScriptWriteTxMessage)

// Must equal the number of rows in ZARVO_ENTRY_POINTS, 19 called and 23 uncalled, because it sizes
// entryPointTable while the rows fill it. Change both together when an entry is added or removed.
// With a count too small, the table has too many initializers and does not compile. With a count
// too large it does compile, but the spare elements have a null name and a null slot, and the
// loader's loops would then go through that null slot. An entry also moves from UNCALLED to CALLED
// once the window calls it, which leaves the count as it is.
inline constexpr int EntryPointCount = 42;
