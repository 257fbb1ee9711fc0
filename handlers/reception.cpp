// Reading received messages, formatting them into the receive list, and
// reading the error queue.
#include "app/frmZarvoTGD.h"
#include "device/device_library.h"

void TfrmZarvoTGD::cmdGetMessagesClick(TObject*) {}
void TfrmZarvoTGD::tmrReadZarvoTimer(TObject*) {}
void TfrmZarvoTGD::chkAutoReadClick(TObject*) {}
void TfrmZarvoTGD::cmdWaitForMessageWithTimeOutClick(TObject*) {}
void TfrmZarvoTGD::AddMessageToListBox(int) {}
void TfrmZarvoTGD::cmdReadErrorsClick(TObject*) {}
