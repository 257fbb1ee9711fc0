// The device library qelzar40.dll: its 42 entry points, looked up by name
// when the window is created, and the operations that load and release it.
#pragma once

#include <array>
#include <cstdint>

#include "device/device_message.h"
#include "device/settings_records.h"
#include "device/zar_device.h"
#include "platform/win32/library_loading.h"

inline constexpr const char* DeviceLibraryName = "qelzar40.dll";

// One slot of the table: an entry point's address, or null.
class EntryPointSlot {
public:
    void* Address() const { return address_; }
    void Set(void* address) { address_ = address; }

protected:
    void* address_ = nullptr;
};

// A slot with the prototype its callers use. Calling through a slot that
// holds no address does nothing and returns 0, the failure result of every
// operation, so the window stays safe after a failed load.
template <typename Fn>
class EntryPoint;

template <typename R, typename... Args>
class EntryPoint<R (*)(Args...)> : public EntryPointSlot {
public:
    R operator()(Args... args) const {
        if (!address_) return R{};
        return reinterpret_cast<R (*)(Args...)>(address_)(args...);
    }
};

// Prototypes. Addresses are native pointers; every other argument and every
// result is 32 bits.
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

// The table. Slots that nothing calls are kept untyped.
extern EntryPoint<FindZarDevicesFn> qelzarFindZarDevices;
extern EntryPoint<OpenZarDeviceFn> qelzarOpenZarDevice;
extern EntryPoint<ClosePortFn> qelzarClosePort;
extern EntryPoint<FreeObjectFn> qelzarFreeObject;
extern EntryPointSlot qelzarOpenPortEx;
extern EntryPointSlot qelzarEnableNetworkCom;
extern EntryPoint<GetDLLVersionFn> qelzarGetDLLVersion;
extern EntryPoint<TxMessagesFn> qelzarTxMessages;
extern EntryPoint<GetMessagesFn> qelzarGetMessages;
extern EntryPoint<WaitForRxMessagesWithTimeOutFn> qelzarWaitForRxMessagesWithTimeOut;
extern EntryPoint<GetTimeStampForMsgFn> qelzarGetTimeStampForMsg;
extern EntryPointSlot qelzarEnableNetworkRXQueue;
extern EntryPointSlot qelzarGetISO15765Status;
extern EntryPoint<SetISO15765RxParametersFn> qelzarSetISO15765RxParameters;
extern EntryPointSlot qelzarDownloadISO15765_2_TXScript;
extern EntryPointSlot qelzarClearISO15765_2_TxScript;
extern EntryPoint<GetConfigurationFn> qelzarGetConfiguration;
extern EntryPoint<SendConfigurationFn> qelzarSendConfiguration;
extern EntryPoint<GetTeskSettingsFn> qelzarGetTeskSettings;
extern EntryPoint<SetTeskSettingsFn> qelzarSetTeskSettings;
extern EntryPoint<GetQCAN3SettingsFn> qelzarGetQCAN3Settings;
extern EntryPoint<SetQCAN3SettingsFn> qelzarSetQCAN3Settings;
extern EntryPoint<SetBitRateFn> qelzarSetBitRate;
extern EntryPointSlot qelzarGetDeviceParameters;
extern EntryPointSlot qelzarSetDeviceParameters;
extern EntryPointSlot qelzarGetLastAPIError;
extern EntryPoint<GetErrorMessagesFn> qelzarGetErrorMessages;
extern EntryPoint<GetErrorInfoFn> qelzarGetErrorInfo;
extern EntryPointSlot qelzarScriptLoad;
extern EntryPointSlot qelzarScriptStart;
extern EntryPointSlot qelzarScriptStop;
extern EntryPointSlot qelzarScriptClear;
extern EntryPointSlot qelzarScriptStartFBlock;
extern EntryPointSlot qelzarScriptStopFBlock;
extern EntryPointSlot qelzarScriptGetFBlockStatus;
extern EntryPointSlot qelzarScriptGetScriptStatus;
extern EntryPointSlot qelzarScriptReadAppSignal;
extern EntryPointSlot qelzarScriptWriteAppSignal;
extern EntryPointSlot qelzarScriptReadRxMessage;
extern EntryPointSlot qelzarScriptReadTxMessage;
extern EntryPointSlot qelzarScriptWriteRxMessage;
extern EntryPointSlot qelzarScriptWriteTxMessage;

struct EntryPointName {
    const char* name;
    EntryPointSlot* slot;
};

inline constexpr int EntryPointCount = 42;

// Every entry point in the order the loader looks them up.
extern const std::array<EntryPointName, EntryPointCount> entryPointTable;

// The module handle of the loaded library; null while none is loaded.
extern HMODULE libraryModule;

// Loads qelzar40.dll by its bare name and resolves all 42 entry points.
// All or nothing: when the library is missing or lacks any name, the handle
// behind module and every slot read null afterwards and false is returned.
bool LoadDeviceLibrary(HMODULE* module);

// Releases the library if the handle behind module is not null. The handle
// and the table are left as they are.
void UnloadDeviceLibrary(HMODULE* module);
