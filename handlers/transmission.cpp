// Hexadecimal text conversion and sending one message.
#include "app/frmZarvoTGD.h"
#include "device/device_library.h"

void TfrmZarvoTGD::cmdTransmitClick(TObject*) {}
