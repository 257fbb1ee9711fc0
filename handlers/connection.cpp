// Opening the first attached device, closing it, and the library version.
#include "app/frmZarvoTGD.h"
#include "device/device_library.h"

void TfrmZarvoTGD::cmdOpenClick(TObject*) {}
void TfrmZarvoTGD::cmdCloseClick(TObject*) {}
void TfrmZarvoTGD::cmdVersionInfoClick(TObject*) {}
