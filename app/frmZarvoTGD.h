// The main window: its controls, its private device state and its handlers.
// The handlers are defined in handlers/, one file per subsystem.
#pragma once

#include <cstdint>
#include <string>

#include "device/device_message.h"
#include "platform/vcl/application.h"
#include "platform/vcl/controls.h"

class TfrmZarvoTGD : public TForm {
public:
    explicit TfrmZarvoTGD(TComponent* Owner);

    // Controls, in the order of the window description.
    TGroupBox* GroupBox4;
    TLabel* lblzarInfo;
    TLabel* Label20;
    TButton* cmdOpen;
    TButton* cmdClose;
    TButton* cmdVersionInfo;

    TGroupBox* GroupBox5;
    TLabel* Label3;
    TLabel* Label4;
    TLabel* Label5;
    TLabel* Label6;
    TLabel* Label7;
    TLabel* Label8;
    TLabel* Label9;
    TLabel* Label10;
    TLabel* Label11;
    TLabel* Label12;
    TLabel* Label13;
    TLabel* Label14;
    TLabel* Label15;
    TLabel* Label16;
    TLabel* Label17;
    TLabel* Label18;
    TLabel* Label19;
    TComboBox* lstTxNetwork;
    TEdit* txtTxB1;
    TEdit* txtTxB2;
    TEdit* txtTxB3;
    TEdit* txtTxB4;
    TEdit* txtTxB5;
    TEdit* txtTxB6;
    TEdit* txtTxB7;
    TEdit* txtTxB8;
    TEdit* txtArbID;
    TCheckBox* chkXtdID;
    TCheckBox* chkRtm;
    TComboBox* lstDataBytesCount;
    TEdit* txtTxH1;
    TEdit* txtTxH2;
    TEdit* txtTxH3;
    TComboBox* lstHeaderByteCount;
    TButton* cmdTransmit;

    TGroupBox* GroupBox6;
    TLabel* lblErrorStatus;
    TLabel* lblStatus;
    TLabel* Label2;
    TLabel* lblWaitForRxMessageWithTimeOutResult;
    TListBox* lstMessages;
    TListBox* lstErrors;
    TButton* cmdReadErrors;
    TButton* cmdGetMessages;
    TCheckBox* chkAutoRead;
    TButton* cmdWaitForMessageWithTimeOut;

    TPageControl* tccBaudSetType;
    TTabSheet* TabSheet1;
    TLabel* Label1;
    TLabel* Label21;
    TComboBox* lstNetworkBaudRate;
    TComboBox* lstBaudRateToUse;
    TButton* cmdSetBitRate;

    TTabSheet* TabSheet2;
    TPageControl* tccHardwareSelect;
    TTabSheet* TabSheet3;
    TGroupBox* GroupBox2;
    TLabel* Label25;
    TLabel* Label26;
    TLabel* Label27;
    TListBox* lstConfigInformation;
    TButton* cmdGetConfig;
    TEdit* txtCNF1;
    TEdit* txtCNF2;
    TEdit* txtCNF3;
    TButton* cmdSendHSCanInformation;
    TButton* cmdSet500K;
    TButton* cmdSet250K;

    TTabSheet* TabSheet4;
    TLabel* Label22;
    TLabel* Label23;
    TLabel* Label24;
    TLabel* Label28;
    TLabel* Label29;
    TLabel* Label30;
    TButton* cmd3GGetSettings;
    TButton* cmd3GSetSettings;
    TEdit* txt3GPSeg2;
    TEdit* txt3GPSeg1;
    TEdit* txt3GPropDelay;
    TEdit* txt3GSJumpW;
    TEdit* txt3GBRP;

    TTimer* tmrReadZarvo;

    // Creation and destruction (app/frmZarvoTGD.cpp): the lists filled and
    // the device library loaded; the open device closed and the library
    // unloaded.
    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);

    // Connection (handlers/connection.cpp): open, close, library version.
    void cmdOpenClick(TObject* Sender);
    void cmdCloseClick(TObject* Sender);
    void cmdVersionInfoClick(TObject* Sender);

    // Reception (handlers/reception.cpp): reading messages by hand or on the
    // AutoRead timer, the wait for a message, the error list.
    void cmdGetMessagesClick(TObject* Sender);
    void chkAutoReadClick(TObject* Sender);
    void tmrReadZarvoTimer(TObject* Sender);
    void AddMessageToListBox(int index);
    void cmdWaitForMessageWithTimeOutClick(TObject* Sender);
    void cmdReadErrorsClick(TObject* Sender);

    // Transmission (handlers/transmission.cpp): one message sent.
    void cmdTransmitClick(TObject* Sender);

    // Configuration (handlers/configuration.cpp): the classic configuration
    // block, the quick bit rate, the third-generation bit timing, and the
    // ISO 15765 receive parameters (cmdDisableClick and cmdClearStatusClick,
    // bound to no control).
    void cmdGetConfigClick(TObject* Sender);
    void cmdSendHSCanInformationClick(TObject* Sender);
    void cmdSet500KClick(TObject* Sender);
    void cmdSet250KClick(TObject* Sender);
    void cmdSetBitRateClick(TObject* Sender);
    void cmd3GGetSettingsClick(TObject* Sender);
    void cmd3GSetSettingsClick(TObject* Sender);
    void cmdDisableClick(TObject* Sender);
    void cmdClearStatusClick(TObject* Sender);

    // The window's message box: caption "Zarvo", an exclamation mark, OK.
    static void ShowMessageBox(const char* text);
    // The same box with the reason the library or the loader gave as its
    // details (none when the reason is empty).
    static void ShowMessageBox(const char* text, const std::string& reason);

private:
    // tests/form_access.h: how the tests, benchmarks and fuzz targets reach
    // the device state.
    friend struct FormState;

    void BuildControls();
    // The not-open state of the window: AutoRead timer off, Open enabled,
    // Close disabled, "Port Not Opened". Used after the port is closed.
    void EnterPortClosedState();
    // One read of the received messages into the receive list.
    void ReadMessages();

    std::int32_t deviceHandle;
    std::int32_t messageCount;
    bool portOpen = false;
    std::uint8_t networkIds[TransmitNetworkCount] = {};
    std::int32_t deviceType = 0;
};

extern TfrmZarvoTGD* frmZarvoTGD;
