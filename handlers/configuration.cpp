// The classic configuration block, the quick bit rate, the third-generation
// bit timing and the ISO 15765 receive-parameter call.
#include "app/frmZarvoTGD.h"
#include "device/device_library.h"

void TfrmZarvoTGD::cmdGetConfigClick(TObject*) {}
void TfrmZarvoTGD::cmdSendHSCanInformationClick(TObject*) {}
void TfrmZarvoTGD::cmdSet500KClick(TObject*) {}
void TfrmZarvoTGD::cmdSet250KClick(TObject*) {}
void TfrmZarvoTGD::cmdSetBitRateClick(TObject*) {}
void TfrmZarvoTGD::cmd3GGetSettingsClick(TObject*) {}
void TfrmZarvoTGD::cmd3GSetSettingsClick(TObject*) {}
void TfrmZarvoTGD::cmdDisableClick(TObject*) {}
void TfrmZarvoTGD::cmdClearStatusClick(TObject*) {}
