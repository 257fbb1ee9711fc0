// Reading received messages, formatting them into the receive list, and
// reading the error queue.
#include "handlers/reception.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "app/frmZarvoTGD.h"
#include "device/device_library.h"

namespace {
constexpr int MaxListLines = 20000;
constexpr int ShortDescriptionSize = 100;
constexpr int LongDescriptionSize = 300;
constexpr std::uint32_t WaitTimeOut = 5000;

constexpr char hexDigits[] = "0123456789ABCDEF";

char* append(char* out, const char* text, std::size_t length) {
    std::memcpy(out, text, length);
    return out + length;
}
template <std::size_t N>
char* append(char* out, const char (&text)[N]) {
    return append(out, text, N - 1);
}

// " XX" for one byte.
char* appendSpacedByte(char* out, std::uint8_t value) {
    out[0] = ' ';
    out[1] = hexDigits[value >> 4];
    out[2] = hexDigits[value & 0x0F];
    return out + 3;
}

// A 32-bit value in upper-case hexadecimal, two digits at least.
char* appendHex(char* out, std::uint32_t value) {
    int digits = 2;
    while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
    for (int i = digits - 1; i >= 0; --i) *out++ = hexDigits[(value >> (4 * i)) & 0x0F];
    return out;
}

}  // namespace

char* FormatMessageLine(char* out, std::int32_t number, double timeStamp, const DeviceMessage& message) {
    out = std::to_chars(out, out + 12, number).ptr;
    *out++ = ' ';
    out = FormatFloatTo(out, out + FormatFloatMaxChars, 4, timeStamp);
    if (message.StatusFlags & StatusTransmitted) out = append(out, " Transmit");
    *out++ = ' ';
    const char* name = ReceiveNetworkName(message.Network);
    out = append(out, name, std::strlen(name));
    *out++ = ' ';

    const bool canForm = IsReceivedCanForm(message.Network);
    if (canForm) {
        out = append(out, "Arb ID : 0x");
        out = appendHex(out, message.ArbitrationId);
        if (message.StatusFlags & StatusExtendedId) out = append(out, " Xtd");
        out = append(out, " DLC: ");
        out = std::to_chars(out, out + 4, static_cast<int>(message.DataLength)).ptr;
    } else {
        const int headerBytes = std::min<int>(message.HeaderLength, 4);
        for (int i = 0; i < headerBytes; ++i) out = appendSpacedByte(out, message.HeaderBytes[i]);
    }
    *out++ = ' ';

    if (canForm && (message.StatusFlags & StatusRemoteFrame)) {
        out = append(out, "Remote Frame");
    } else {
        const int dataBytes = std::min<int>(message.DataLength, 8);
        for (int i = 0; i < dataBytes; ++i) out = appendSpacedByte(out, message.DataBytes[i]);
    }
    return out;
}

void TfrmZarvoTGD::AddMessageToListBox(int index) {
    if (index < 0 || index >= MessageBufferSize) return;
    DeviceMessage message;
    std::memcpy(&message, &messageBuffer[index], sizeof message);

    // Stays 0 when the library does not set it.
    double timeStamp = 0.0;
    qelzarGetTimeStampForMsg(deviceHandle, &message, &timeStamp);

    // The count wraps at the 32-bit limit instead of overflowing.
    messageCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(messageCount) + 1u);

    char line[MessageLineMaxChars];
    char* end = FormatMessageLine(line, messageCount, timeStamp, message);

    TStrings& items = lstMessages->Items();
    if (items.Count() > MaxListLines) items.Clear();
    items.Insert(0, std::string_view(line, static_cast<std::size_t>(end - line)));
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
        for (int i = 0; i < delivered; ++i) AddMessageToListBox(i);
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
