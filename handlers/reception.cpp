// Reading received messages into the receive list, one line each, and
// reading the error queue.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/frmZarvoTGD.h"
#include "core/message_line.h"
#include "device/device_library.h"

namespace {
constexpr int MaxListLines = 20000;
constexpr int ShortDescriptionSize = 100;
constexpr int LongDescriptionSize = 300;
constexpr std::uint32_t WaitTimeOut = 5000;
}  // namespace

namespace {
// AddMessageToListBox's work for the record at index (in range): its time
// stamp, the count, its line formatted straight into the list's storage and
// put first. The read calls it for each record with the list's lines found
// once.
inline void AddMessageLine(TListBoxStrings& items, std::int32_t handle, std::int32_t& messageCount, int index) {
    DeviceMessage message;
    std::memcpy(&message, &messageBuffer[index], sizeof message);

    // Stays 0 when the library does not set it.
    double timeStamp = 0.0;
    qelzarGetTimeStampForMsg(handle, &message, &timeStamp);

    // The count wraps at the 32-bit limit instead of overflowing.
    const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(messageCount) + 1u);
    messageCount = number;

    if (items.Count() > MaxListLines) items.Clear();
    items.InsertFirstWritten<MessageLineMaxChars>(
        [&](char* place) { return FormatMessageLine(place, number, timeStamp, message); });
}
}  // namespace

void TfrmZarvoTGD::AddMessageToListBox(int index) {
    if (index < 0 || index >= MessageBufferSize) return;
    AddMessageLine(lstMessages->Items(), deviceHandle, messageCount, index);
}

void TfrmZarvoTGD::ReadMessages() {
    lstMessages->Items().Clear();

    std::int32_t count = 0;
    std::int32_t errors = 0;
    std::string statusText;
    std::string errorText;
    if (qelzarGetMessages(deviceHandle, messageBuffer, &count, &errors) != 0) {
        statusText = "Messages Read: " + IntToStr(count);
        errorText = "Errors : " + IntToStr(errors);
        // The buffer holds 20000 records: a larger count formats only those,
        // a negative one none.
        const int delivered = std::clamp(count, 0, MessageBufferSize);
        // Each record as AddMessageToListBox adds it.
        TListBoxStrings& items = lstMessages->Items();
        for (int i = 0; i < delivered; ++i) AddMessageLine(items, deviceHandle, messageCount, i);
    } else {
        statusText = "Problems reading messages from Zarvo";
    }
    lblStatus->SetCaption(statusText);
    lblErrorStatus->SetCaption(errorText);
}

void TfrmZarvoTGD::cmdGetMessagesClick(TObject*) {
    if (!portOpen) return;
    ReadMessages();
}

void TfrmZarvoTGD::tmrReadZarvoTimer(TObject*) { ReadMessages(); }

void TfrmZarvoTGD::chkAutoReadClick(TObject*) {
    if (!portOpen) return;
    tmrReadZarvo->SetEnabled(chkAutoRead->Checked());
}

void TfrmZarvoTGD::cmdWaitForMessageWithTimeOutClick(TObject*) {
    if (!portOpen) {
        ShowMessageBox("Port is Not Open");
        return;
    }
    lblWaitForRxMessageWithTimeOutResult->SetCaption("Status");
    Application->ProcessMessages();
    const std::int32_t result = qelzarWaitForRxMessagesWithTimeOut(deviceHandle, WaitTimeOut);
    lblWaitForRxMessageWithTimeOutResult->SetCaption(result == 1 ? "Message received" : "Message Not received");
}

void TfrmZarvoTGD::cmdReadErrorsClick(TObject*) {
    if (!portOpen) return;
    lstErrors->Items().Clear();

    std::int32_t errorNumbers[ErrorBufferSize] = {};
    std::int32_t count = 0;
    if (qelzarGetErrorMessages(deviceHandle, errorNumbers, &count) == 0) {
        lblStatus->SetCaption("Problem Reading Error Messages");
        return;
    }
    // The buffer holds 600 numbers: a larger count lists only those.
    const int listed = std::clamp(count, 0, ErrorBufferSize);
    for (int i = 0; i < listed; ++i) {
        // Zeroed, so that a failed description call gives an empty text.
        char shortDescription[ShortDescriptionSize] = {};
        char longDescription[LongDescriptionSize] = {};
        std::int32_t shortLength = ShortDescriptionSize;
        std::int32_t longLength = LongDescriptionSize;
        std::int32_t severity = 0;
        std::int32_t restartNeeded = 0;
        qelzarGetErrorInfo(errorNumbers[i], shortDescription, longDescription, &shortLength, &longLength, &severity,
                           &restartNeeded);
        // A text without its terminating zero ends at the buffer's end.
        const std::size_t length = strnlen(shortDescription, ShortDescriptionSize);
        lstErrors->Items().Add("Description = " + std::string(shortDescription, length) + "\r\n");
    }
}
