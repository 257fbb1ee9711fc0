// The classic configuration block, the quick bit rate, the third-generation
// bit timing and the ISO 15765 receive-parameter call.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/frmZarvoTGD.h"
#include "core/hex_text.h"
#include "device/device_library.h"
#include "platform/vcl/strings.h"

namespace {

// --- classic configuration block --------------------------------------------------

// Clears the list, reads the block and lists all of its bytes, whatever count
// the library reports. False, after the failure box, when the read fails.
bool readAndListBlock(std::int32_t handle, TListBox* list, std::uint8_t (&block)[ConfigBlockSize],
                      std::int32_t& byteCount) {
    list->Items().Clear();
    if (qelzarGetConfiguration(handle, block, &byteCount) == 0) {
        TfrmZarvoTGD::ShowMessageBox("Problem Getting Config Data");
        return false;
    }
    list->Items().BeginUpdate();
    char line[48];
    for (int i = 0; i < ConfigBlockSize; ++i) {
        std::snprintf(line, sizeof line, "Byte Number-%d Byte Data-%02X", i, block[i]);
        list->Items().Add(line);
    }
    list->Items().EndUpdate();
    return true;
}

// The library must never be handed a count that lets it read past the block.
std::int32_t countWithinBlock(std::int32_t byteCount) {
    if (byteCount < 0) return 0;
    return byteCount > ConfigBlockSize ? ConfigBlockSize : byteCount;
}

// --- third-generation settings ----------------------------------------------------

// What differs between the two third-generation models: their record, the
// operations that carry it and the texts of their failures.
template <class Record>
struct SettingsCalls;

template <>
struct SettingsCalls<TeskSettings> {
    static std::int32_t Get(std::int32_t handle, TeskSettings& r) {
        return qelzarGetTeskSettings(handle, &r, TeskSettingsSize);
    }
    static std::int32_t Set(std::int32_t handle, TeskSettings& r) {
        return qelzarSetTeskSettings(handle, &r, TeskSettingsSize, 1);
    }
    static constexpr const char* readFailure = "Problem reading TESK configuration";
    static constexpr const char* sendFailure = "Problem Sending TESK configuration";
};

template <>
struct SettingsCalls<QCAN3Settings> {
    static std::int32_t Get(std::int32_t handle, QCAN3Settings& r) {
        return qelzarGetQCAN3Settings(handle, &r, QCAN3SettingsSize);
    }
    static std::int32_t Set(std::int32_t handle, QCAN3Settings& r) {
        return qelzarSetQCAN3Settings(handle, &r, QCAN3SettingsSize, 1);
    }
    static constexpr const char* readFailure = "Problem reading QCAN3 configuration";
    static constexpr const char* sendFailure = "Problem Sending Qcan3 configuration";
};

// Reads the device's record; false, after the model's failure box, when the
// read fails.
template <class Record>
bool readRecord(std::int32_t handle, Record& record) {
    if (SettingsCalls<Record>::Get(handle, record) != 0) return true;
    TfrmZarvoTGD::ShowMessageBox(SettingsCalls<Record>::readFailure);
    return false;
}

// Reads the device's record and copies its first CAN channel out.
template <class Record>
bool readFirstChannel(std::int32_t handle, CanSettings& can1) {
    Record record{};
    if (!readRecord(handle, record)) return false;
    std::memcpy(&can1, &record.can1, sizeof can1);
    return true;
}

// Puts the five boxes into the channel's bit timing, one box after the other,
// each stored as soon as it converts. A box that does not hold an integer
// raises the conversion error and the boxes after it are not read.
void takeTimingFromBoxes(const TfrmZarvoTGD& form, CanSettings& can) {
    can.TqSeg1 = static_cast<std::uint8_t>(StrToInt(form.txt3GPSeg1->Text()));
    can.TqSeg2 = static_cast<std::uint8_t>(StrToInt(form.txt3GPSeg2->Text()));
    can.TqProp = static_cast<std::uint8_t>(StrToInt(form.txt3GPropDelay->Text()));
    can.TqSync = static_cast<std::uint8_t>(StrToInt(form.txt3GSJumpW->Text()));
    can.BRP = static_cast<std::uint16_t>(StrToInt(form.txt3GBRP->Text()));
}

// One read-modify-write of the device's record: only the bit timing of the
// first CAN channel and its SetBaudrate flag change; every other byte goes
// back as the device gave it.
template <class Record>
void writeTimingFromBoxes(const TfrmZarvoTGD& form, std::int32_t handle) {
    Record record{};
    if (!readRecord(handle, record)) return;
    CanSettings can1;
    std::memcpy(&can1, &record.can1, sizeof can1);
    takeTimingFromBoxes(form, can1);
    can1.SetBaudrate = 1;
    std::memcpy(&record.can1, &can1, sizeof can1);
    if (SettingsCalls<Record>::Set(handle, record) == 0) {
        TfrmZarvoTGD::ShowMessageBox(SettingsCalls<Record>::sendFailure);
        return;
    }
    TfrmZarvoTGD::ShowMessageBox("Settings Sent to device");
}

}  // namespace

void TfrmZarvoTGD::cmdGetConfigClick(TObject*) {
    if (!portOpen) {
        ShowMessageBox("Port is Not Open");
        return;
    }
    std::uint8_t block[ConfigBlockSize] = {};
    std::int32_t byteCount = ConfigBlockSize;
    readAndListBlock(deviceHandle, lstConfigInformation, block, byteCount);
}

void TfrmZarvoTGD::cmdSendHSCanInformationClick(TObject*) {
    if (!portOpen) {
        ShowMessageBox("Port is Not Open");
        return;
    }
    std::uint8_t block[ConfigBlockSize] = {};
    std::int32_t byteCount = 0;
    if (!readAndListBlock(deviceHandle, lstConfigInformation, block, byteCount)) return;

    block[Cnf1Index] = static_cast<std::uint8_t>(HexTextToInt(txtCNF1->Text()));
    block[Cnf2Index] = static_cast<std::uint8_t>(HexTextToInt(txtCNF2->Text()));
    block[Cnf3Index] = static_cast<std::uint8_t>(HexTextToInt(txtCNF3->Text()));

    if (qelzarSendConfiguration(deviceHandle, block, countWithinBlock(byteCount)) != 0) {
        ShowMessageBox("Configuration Successfull");
        return;
    }
    ShowMessageBox("Problem Sending Configuration");
    // The library is told to close the port; the window then stops claiming
    // it, as after the Close button, so that it never offers a closed port.
    std::int32_t errorCount = 0;
    qelzarClosePort(deviceHandle, &errorCount);
    EnterPortClosedState();
}

void TfrmZarvoTGD::cmdSet500KClick(TObject*) {
    txtCNF1->SetText("1");
    txtCNF2->SetText("B8");
    txtCNF3->SetText("5");
}

void TfrmZarvoTGD::cmdSet250KClick(TObject*) {
    txtCNF1->SetText("3");
    txtCNF2->SetText("B8");
    txtCNF3->SetText("5");
}

void TfrmZarvoTGD::cmdSetBitRateClick(TObject*) {
    if (!portOpen) {
        ShowMessageBox("Port is Not Open");
        return;
    }
    const int channel = lstNetworkBaudRate->ItemIndex();
    if (channel < 0 || channel >= BitRateNetworkCount) {
        ShowMessageBox("Incorrect Network selected");
        return;
    }
    // The network of each entry of the channel list: device_message.h.
    const std::int32_t network = bitRateNetworkIds[static_cast<std::size_t>(channel)];
    const std::int32_t bitRate = StrToInt(lstBaudRateToUse->Text());
    if (qelzarSetBitRate(deviceHandle, bitRate, network) == 0)
        ShowMessageBox("Problem Setting Bit Rate");
    else
        ShowMessageBox("Bit Rate Set");
}

void TfrmZarvoTGD::cmd3GGetSettingsClick(TObject*) {
    if (!portOpen) {
        ShowMessageBox("Port is Not Open");
        return;
    }
    CanSettings can1{};
    if (deviceType == DeviceTypeTesk) {
        if (!readFirstChannel<TeskSettings>(deviceHandle, can1)) return;
    } else if (deviceType == DeviceTypeQuibCan3) {
        if (!readFirstChannel<QCAN3Settings>(deviceHandle, can1)) return;
    } else {
        ShowMessageBox("Problem reading configuration, unsupported device");
        return;
    }
    // All five are unsigned on the device; IntToStr of the widened value
    // never shows a sign.
    txt3GPSeg1->SetText(IntToStr(can1.TqSeg1));
    txt3GPSeg2->SetText(IntToStr(can1.TqSeg2));
    txt3GPropDelay->SetText(IntToStr(can1.TqProp));
    txt3GSJumpW->SetText(IntToStr(can1.TqSync));
    txt3GBRP->SetText(IntToStr(can1.BRP));
}

void TfrmZarvoTGD::cmd3GSetSettingsClick(TObject*) {
    if (!portOpen) {
        ShowMessageBox("Port is Not Open");
        return;
    }
    if (deviceType == DeviceTypeTesk)
        writeTimingFromBoxes<TeskSettings>(*this, deviceHandle);
    else if (deviceType == DeviceTypeQuibCan3)
        writeTimingFromBoxes<QCAN3Settings>(*this, deviceHandle);
    else
        ShowMessageBox("Problem reading configuration");
}

// Neither handler is bound to a control; both send the same fixed setting.
void TfrmZarvoTGD::cmdDisableClick(TObject*) {
    if (!portOpen) {
        ShowMessageBox("Port is Not Open");
        return;
    }
    std::uint8_t parameters[Iso15765ParameterRecordSize] = {};
    DeviceMessage flowControl{};
    qelzarSetISO15765RxParameters(deviceHandle, 1, 0, parameters, &flowControl, 100, 3, 0, 0);
}

void TfrmZarvoTGD::cmdClearStatusClick(TObject* Sender) { cmdDisableClick(Sender); }
