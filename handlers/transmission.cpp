// Sending one message: the transmit group read into a record, handed to
// the device library.
#include <cstdint>
#include <string>

#include "app/frmZarvoTGD.h"
#include "core/transmit_record.h"
#include "device/device_library.h"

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

    // The boxes' texts, kept while the record is built from them.
    const TEdit* const dataBoxes[8] = {txtTxB1, txtTxB2, txtTxB3, txtTxB4, txtTxB5, txtTxB6, txtTxB7, txtTxB8};
    const TEdit* const headerBoxes[3] = {txtTxH1, txtTxH2, txtTxH3};
    std::string dataTexts[8], headerTexts[3], arbitrationId;
    for (int i = 0; i < 8; ++i) dataTexts[i] = dataBoxes[i]->Text();
    if (canForm)
        arbitrationId = txtArbID->Text();
    else
        for (int i = 0; i < 3; ++i) headerTexts[i] = headerBoxes[i]->Text();

    TransmitFields fields;
    fields.network = network;
    fields.dataCount = dataCountIndex;
    for (int i = 0; i < 8; ++i) fields.dataBytes[i] = dataTexts[i];
    fields.arbitrationId = arbitrationId;
    fields.extendedId = canForm && chkXtdID->Checked();
    fields.remoteFrame = canForm && chkRtm->Checked();
    fields.headerCount = headerCountIndex + 1;
    for (int i = 0; i < 3; ++i) fields.headerBytes[i] = headerTexts[i];
    DeviceMessage record = BuildTransmitRecord(fields);

    if (qelzarTxMessages(deviceHandle, &record, static_cast<std::int32_t>(network), 1) == 0)
        lblStatus->SetCaption("Problem Transmitting Message");
}
