#include "device/device_library.h"

#include <string>

#include "platform/diagnostics.h"

HMODULE libraryModule = nullptr;

EntryPoint<FindZarDevicesFn> qelzarFindZarDevices;
EntryPoint<OpenZarDeviceFn> qelzarOpenZarDevice;
EntryPoint<ClosePortFn> qelzarClosePort;
EntryPoint<FreeObjectFn> qelzarFreeObject;
EntryPointSlot qelzarOpenPortEx;
EntryPointSlot qelzarEnableNetworkCom;
EntryPoint<GetDLLVersionFn> qelzarGetDLLVersion;
EntryPoint<TxMessagesFn> qelzarTxMessages;
EntryPoint<GetMessagesFn> qelzarGetMessages;
EntryPoint<WaitForRxMessagesWithTimeOutFn> qelzarWaitForRxMessagesWithTimeOut;
EntryPoint<GetTimeStampForMsgFn> qelzarGetTimeStampForMsg;
EntryPointSlot qelzarEnableNetworkRXQueue;
EntryPointSlot qelzarGetISO15765Status;
EntryPoint<SetISO15765RxParametersFn> qelzarSetISO15765RxParameters;
EntryPointSlot qelzarDownloadISO15765_2_TXScript;
EntryPointSlot qelzarClearISO15765_2_TxScript;
EntryPoint<GetConfigurationFn> qelzarGetConfiguration;
EntryPoint<SendConfigurationFn> qelzarSendConfiguration;
EntryPoint<GetTeskSettingsFn> qelzarGetTeskSettings;
EntryPoint<SetTeskSettingsFn> qelzarSetTeskSettings;
EntryPoint<GetQCAN3SettingsFn> qelzarGetQCAN3Settings;
EntryPoint<SetQCAN3SettingsFn> qelzarSetQCAN3Settings;
EntryPoint<SetBitRateFn> qelzarSetBitRate;
EntryPointSlot qelzarGetDeviceParameters;
EntryPointSlot qelzarSetDeviceParameters;
EntryPointSlot qelzarGetLastAPIError;
EntryPoint<GetErrorMessagesFn> qelzarGetErrorMessages;
EntryPoint<GetErrorInfoFn> qelzarGetErrorInfo;
EntryPointSlot qelzarScriptLoad;
EntryPointSlot qelzarScriptStart;
EntryPointSlot qelzarScriptStop;
EntryPointSlot qelzarScriptClear;
EntryPointSlot qelzarScriptStartFBlock;
EntryPointSlot qelzarScriptStopFBlock;
EntryPointSlot qelzarScriptGetFBlockStatus;
EntryPointSlot qelzarScriptGetScriptStatus;
EntryPointSlot qelzarScriptReadAppSignal;
EntryPointSlot qelzarScriptWriteAppSignal;
EntryPointSlot qelzarScriptReadRxMessage;
EntryPointSlot qelzarScriptReadTxMessage;
EntryPointSlot qelzarScriptWriteRxMessage;
EntryPointSlot qelzarScriptWriteTxMessage;

const std::array<EntryPointName, EntryPointCount> entryPointTable = {{
    {"qelzarFindZarDevices", &qelzarFindZarDevices},
    {"qelzarOpenZarDevice", &qelzarOpenZarDevice},
    {"qelzarClosePort", &qelzarClosePort},
    {"qelzarFreeObject", &qelzarFreeObject},
    {"qelzarOpenPortEx", &qelzarOpenPortEx},
    {"qelzarEnableNetworkCom", &qelzarEnableNetworkCom},
    {"qelzarGetDLLVersion", &qelzarGetDLLVersion},
    {"qelzarTxMessages", &qelzarTxMessages},
    {"qelzarGetMessages", &qelzarGetMessages},
    {"qelzarWaitForRxMessagesWithTimeOut", &qelzarWaitForRxMessagesWithTimeOut},
    {"qelzarGetTimeStampForMsg", &qelzarGetTimeStampForMsg},
    {"qelzarEnableNetworkRXQueue", &qelzarEnableNetworkRXQueue},
    {"qelzarGetISO15765Status", &qelzarGetISO15765Status},
    {"qelzarSetISO15765RxParameters", &qelzarSetISO15765RxParameters},
    {"qelzarDownloadISO15765_2_TXScript", &qelzarDownloadISO15765_2_TXScript},
    {"qelzarClearISO15765_2_TxScript", &qelzarClearISO15765_2_TxScript},
    {"qelzarGetConfiguration", &qelzarGetConfiguration},
    {"qelzarSendConfiguration", &qelzarSendConfiguration},
    {"qelzarGetTeskSettings", &qelzarGetTeskSettings},
    {"qelzarSetTeskSettings", &qelzarSetTeskSettings},
    {"qelzarGetQCAN3Settings", &qelzarGetQCAN3Settings},
    {"qelzarSetQCAN3Settings", &qelzarSetQCAN3Settings},
    {"qelzarSetBitRate", &qelzarSetBitRate},
    {"qelzarGetDeviceParameters", &qelzarGetDeviceParameters},
    {"qelzarSetDeviceParameters", &qelzarSetDeviceParameters},
    {"qelzarGetLastAPIError", &qelzarGetLastAPIError},
    {"qelzarGetErrorMessages", &qelzarGetErrorMessages},
    {"qelzarGetErrorInfo", &qelzarGetErrorInfo},
    {"qelzarScriptLoad", &qelzarScriptLoad},
    {"qelzarScriptStart", &qelzarScriptStart},
    {"qelzarScriptStop", &qelzarScriptStop},
    {"qelzarScriptClear", &qelzarScriptClear},
    {"qelzarScriptStartFBlock", &qelzarScriptStartFBlock},
    {"qelzarScriptStopFBlock", &qelzarScriptStopFBlock},
    {"qelzarScriptGetFBlockStatus", &qelzarScriptGetFBlockStatus},
    {"qelzarScriptGetScriptStatus", &qelzarScriptGetScriptStatus},
    {"qelzarScriptReadAppSignal", &qelzarScriptReadAppSignal},
    {"qelzarScriptWriteAppSignal", &qelzarScriptWriteAppSignal},
    {"qelzarScriptReadRxMessage", &qelzarScriptReadRxMessage},
    {"qelzarScriptReadTxMessage", &qelzarScriptReadTxMessage},
    {"qelzarScriptWriteRxMessage", &qelzarScriptWriteRxMessage},
    {"qelzarScriptWriteTxMessage", &qelzarScriptWriteTxMessage},
}};

namespace {
void clearTable() {
    for (const EntryPointName& entry : entryPointTable) entry.slot->Set(nullptr);
}

// Each path the loader tried, with the dynamic loader's reason.
std::string triedPaths() {
    const auto& attempts = LastLibraryLoadAttempts();
    if (attempts.empty()) return "\n  (no path)";
    std::string text;
    for (const LibraryLoadAttempt& attempt : attempts)
        text += "\n  " + attempt.path + ": " + (attempt.error.empty() ? "loaded" : attempt.error);
    return text;
}

// The path that loaded: the last one tried.
std::string loadedPath() {
    const auto& attempts = LastLibraryLoadAttempts();
    return attempts.empty() ? std::string(DeviceLibraryName) : attempts.back().path;
}
}  // namespace

bool LoadDeviceLibrary(HMODULE* module) {
    *module = LoadLibraryA(DeviceLibraryName);
    if (!*module) {
        LogLoaderWarning(std::string("The device library ") + DeviceLibraryName +
                         " did not load; the paths tried:" + triedPaths());
        return false;
    }
    const std::string path = loadedPath();

    for (const EntryPointName& entry : entryPointTable) entry.slot->Set(GetProcAddress(*module, entry.name));

    bool complete = true;
    for (const EntryPointName& entry : entryPointTable)
        if (!entry.slot->Address()) {
            complete = false;
            LogLoaderWarning("The device library " + path + " lacks the entry point " + entry.name);
        }
    if (!complete) {
        FreeLibrary(*module);
        *module = nullptr;
        clearTable();
        return false;
    }
    LogLoaderInfo("Loaded the device library " + path);
    return true;
}

void UnloadDeviceLibrary(HMODULE* module) {
    if (*module) FreeLibrary(*module);
}
