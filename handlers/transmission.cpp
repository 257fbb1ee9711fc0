// Hexadecimal text conversion and sending one message.
#include "handlers/transmission.h"

#include <cstdint>
#include <cstring>

#include "app/frmZarvoTGD.h"
#include "device/device_library.h"
#include "platform/vcl/application.h"

int HexTextToInt(std::string_view text) {
    const std::size_t n = text.size() < 10 ? text.size() : 10;
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = c & 0x0Fu;
        else if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
            digit = (c & 0x0Fu) + 9u;
        const std::size_t shift = 4 * (n - 1 - i);
        if (shift < 32) result |= digit << shift;
    }
    return static_cast<int>(result);
}

namespace {
// The low eight bits of an edit field read as hexadecimal.
std::uint8_t hexByte(const TEdit* field) { return static_cast<std::uint8_t>(HexTextToInt(field->Text()) & 0xFF); }
}  // namespace

void TfrmZarvoTGD::cmdTransmitClick(TObject*) {
    if (!portOpen) {
        ShowMessageBox("Port is Not Open");
        return;
    }

    // The list is a fixed drop-down list that always has a selection; an
    // index outside it would have no network to send on.
    const int networkIndex = lstTxNetwork->ItemIndex();
    if (networkIndex < 0 || networkIndex >= TransmitNetworkCount) return;
    const std::uint32_t network = networkIds[networkIndex];

    DeviceMessage record{};

    // Both forms carry the data count and all eight data fields, whatever
    // the count says.
    const TEdit* const dataFields[8] = {txtTxB1, txtTxB2, txtTxB3, txtTxB4, txtTxB5, txtTxB6, txtTxB7, txtTxB8};
    record.DataLength = static_cast<std::uint8_t>(lstDataBytesCount->ItemIndex());
    for (int i = 0; i < 8; ++i) record.DataBytes[i] = hexByte(dataFields[i]);

    if (IsTransmitCanForm(network)) {
        // The identifier goes out as typed, all 32 bits, whatever Xtd says.
        record.ArbitrationId = static_cast<std::uint32_t>(HexTextToInt(txtArbID->Text()));
        std::uint32_t flags = 0;
        if (chkXtdID->Checked()) flags |= StatusExtendedId;
        if (chkRtm->Checked()) flags |= StatusRemoteFrame;
        record.StatusFlags = flags;
        record.StatusFlags2 = 0;
    } else {
        // Header form: three header bytes, the fourth stays 0; the
        // identifier and the CAN flags have no meaning here.
        record.StatusFlags = 0;
        record.StatusFlags2 = 0;
        record.HeaderLength = static_cast<std::uint8_t>(lstHeaderByteCount->ItemIndex() + 1);
        const TEdit* const headerFields[3] = {txtTxH1, txtTxH2, txtTxH3};
        std::uint8_t header[4] = {};
        for (int i = 0; i < 3; ++i) header[i] = hexByte(headerFields[i]);
        std::memcpy(record.HeaderBytes, header, sizeof header);
    }

    if (qelzarTxMessages(deviceHandle, &record, static_cast<std::int32_t>(network), 1) == 0)
        lblStatus->SetCaption("Problem Transmitting Message");
}
