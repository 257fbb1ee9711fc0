// Opening the first attached device, closing it, and the library version.
#include <cstdint>

#include "app/frmZarvoTGD.h"
#include "device/device_library.h"
#include "platform/vcl/strings.h"

namespace {

const char* deviceLabel(std::int32_t type) {
    switch (type) {
        case DeviceTypeOsko: return "Zarvo Osko SN ";
        case DeviceTypeQuibCan2: return "Quib CAN 2 SN ";
        case DeviceTypeTesk: return "Zarvo TESK SN ";
        case DeviceTypeQuibCan3: return "QuibCAN 3 SN ";
        default: return "Unknown Zarvo SN ";
    }
}

bool isThirdGeneration(std::int32_t type) { return type == DeviceTypeTesk || type == DeviceTypeQuibCan3; }
}  // namespace

void TfrmZarvoTGD::cmdOpenClick(TObject*) {
    if (portOpen) return;

    std::uint8_t networkMap[NetworkMapSize];
    for (int i = 0; i < NetworkMapSize; ++i) networkMap[i] = static_cast<std::uint8_t>(i);

    ZarDevice device{};
    std::int32_t count = 1;
    if (qelzarFindZarDevices(0xFFFF, &device, &count) == 0) {
        ShowMessageBox("Problem finding devices", DeviceLibraryReason());
        return;
    }
    if (count < 1) {
        ShowMessageBox("No devices found", DeviceLibraryReason());
        return;
    }
    // The handle is taken only from an open that succeeded: a failed open
    // may still write into it, and the kept handle is the one that the
    // destruction closes and frees.
    std::int32_t handle = 0;
    if (qelzarOpenZarDevice(&device, &handle, networkMap, 1, 0) == 0) {
        ShowMessageBox("Problem Opening Port", DeviceLibraryReason());
        return;
    }
    deviceHandle = handle;
    ShowMessageBox("Port Opened OK!");

    deviceType = device.typeCode;
    lblzarInfo->SetCaption(deviceLabel(deviceType) + IntToStr(device.serialNumber));
    tccHardwareSelect->SetActivePageIndex(isThirdGeneration(deviceType) ? 1 : 0);
    portOpen = true;
    cmdOpen->SetEnabled(false);
    cmdClose->SetEnabled(true);
}

void TfrmZarvoTGD::cmdCloseClick(TObject*) {
    std::int32_t errorCount = 0;
    if (qelzarClosePort(deviceHandle, &errorCount) == 0) ShowMessageBox("Problem closing Zarvo");
    EnterPortClosedState();
}

void TfrmZarvoTGD::EnterPortClosedState() {
    tmrReadZarvo->SetEnabled(false);
    cmdOpen->SetEnabled(true);
    cmdClose->SetEnabled(false);
    portOpen = false;
    lblzarInfo->SetCaption("Port Not Opened");
}

void TfrmZarvoTGD::cmdVersionInfoClick(TObject*) {
    cmdVersionInfo->SetCaption(IntToStr(qelzarGetDLLVersion()));
}
