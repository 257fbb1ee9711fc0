// Hexadecimal text conversion and sending one message.
#include "handlers/transmission.h"

#include <cstdint>
#include <cstring>

#include "app/frmZarvoTGD.h"
#include "device/device_library.h"
#include "platform/vcl/application.h"

namespace {
// The byte count of the UTF-8 character that starts at text[at], or 1 when
// no valid one starts there (a stray, overlong, surrogate or cut-short
// sequence): such a byte is a character of its own.
std::size_t characterLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 1;
    }
    if (text.size() - at < length) return 1;
    if (byte(1) < low || byte(1) > high) return 1;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 1;
    return length;
}
}  // namespace

int HexTextToInt(std::string_view text) {
    // The first 10 characters, each by its byte when it is one byte long; a
    // longer character is no digit.
    unsigned char characters[10];
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size() && n < 10;) {
        const std::size_t length = characterLength(text, at);
        characters[n++] = length == 1 ? static_cast<unsigned char>(text[at]) : 0;
        at += length;
    }
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = characters[i];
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

    // The count lists are fixed drop-down lists too (0 to 8 data bytes, 1 to
    // 3 header bytes); an index outside them would give no count to send.
    const int dataCountIndex = lstDataBytesCount->ItemIndex();
    if (dataCountIndex < 0 || dataCountIndex > 8) return;
    const bool canForm = IsTransmitCanForm(network);
    const int headerCountIndex = lstHeaderByteCount->ItemIndex();
    if (!canForm && (headerCountIndex < 0 || headerCountIndex > 2)) return;

    DeviceMessage record{};

    // Both forms carry the data count and all eight data fields, whatever
    // the count says.
    const TEdit* const dataFields[8] = {txtTxB1, txtTxB2, txtTxB3, txtTxB4, txtTxB5, txtTxB6, txtTxB7, txtTxB8};
    record.DataLength = static_cast<std::uint8_t>(dataCountIndex);
    for (int i = 0; i < 8; ++i) record.DataBytes[i] = hexByte(dataFields[i]);

    if (canForm) {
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
        record.HeaderLength = static_cast<std::uint8_t>(headerCountIndex + 1);
        const TEdit* const headerFields[3] = {txtTxH1, txtTxH2, txtTxH3};
        std::uint8_t header[4] = {};
        for (int i = 0; i < 3; ++i) header[i] = hexByte(headerFields[i]);
        std::memcpy(record.HeaderBytes, header, sizeof header);
    }

    if (qelzarTxMessages(deviceHandle, &record, static_cast<std::int32_t>(network), 1) == 0)
        lblStatus->SetCaption("Problem Transmitting Message");
}
