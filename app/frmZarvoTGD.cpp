/*
 * Builds the program's main window and ties its life to that of the device library. The
 * constructor creates the controls and binds their events, the creation event then fills the lists
 * and loads the library, and the destruction event closes an open device before the library is
 * unloaded. The button, check box and timer handlers bound here live in handlers/ and work on the
 * same private members. Two of those matter most: deviceHandle, where 0 means there is no device
 * to close, and networkIds, which maps a position in the transmit network list to a network id.
 */
#include "app/frmZarvoTGD.h"

#include <utility>

#include "device/device_library.h"
#include "device/device_message.h"

// Null until the main form has been created, so code that may run before StartProgram has finished
// must not follow it.
TfrmZarvoTGD* frmZarvoTGD = nullptr;

namespace {
using Form = TfrmZarvoTGD;
using Handler = void (Form::*)(TObject*);
// Tab order given to labels, which take no input. Every other control passes its own position
// within its parent, counted from 0.
constexpr int NoTab = -1;

// The bit rates offered on the quick-set page, in bit/s.
constexpr const char* quickBitRates[] = {"20000",  "33333",  "50000",  "62500",  "83333",  "100000",
                                         "125000", "250000", "500000", "800000", "1000000"};

// The widest line the receive list shows: a 29-bit identifier with 8 data
// bytes, on the network with the longest name.
constexpr const char* widestReceiveLine =
    "2147483647 99999.9999 Transmit LSFT CAN Arb ID : 0x1FFFFFFF Xtd DLC: 8  FF FF FF FF FF FF FF FF";

// One control of the window description.
template <class T>
T* place(T* control, const char* name, int left, int top, int width, int height, int tab) {
    // Hands back the pointer it was given with its concrete type kept, so a helper can create a
    // control, place it and store it in its field in one expression, then go on to calls that only
    // that type has.
    control->SetName(name);
    control->SetBounds(left, top, width, height);
    control->SetTabOrder(tab);
    return control;
}
}  // namespace

// A line of the window description names each field once.
#define N(field) field, #field

// BuildControls reads neither number below, so it can run first. Nothing here touches the device
// library; that waits for FormCreate.
TfrmZarvoTGD::TfrmZarvoTGD(TComponent* Owner) : TForm(Owner) {
    BuildControls();
    // This member has no initialiser in the class, unlike portOpen and deviceType. Without this
    // line FormDestroy would test an indeterminate value and might pass it to the library as a
    // handle.
    deviceHandle = 0;
    // Also without an initialiser in the class; the numbering of received messages starts from
    // this zero.
    messageCount = 0;
}

// Works in four stages: local helpers, one for each kind of control; the table of rows that calls
// them; the properties the table has no column for; and last the timer and the form's own events.
// Controls are created with the form as owner, which under the VCL convention frees them, so
// nothing here keeps a separate list for deletion.
void TfrmZarvoTGD::BuildControls() {
    // Turns a member function pointer into a callable for an event. The inner lambda copies both
    // the form pointer and the handler, so it stays valid after BuildControls returns and its
    // locals are gone.
    auto on = [this](Handler handler) { return [this, handler](TObject* sender) { (this->*handler)(sender); }; };
    // The field is taken by reference because the row assigns it. Later rows name the same field
    // as their parent, so a container's row must come before the rows of its children; otherwise
    // they would be given a pointer that has not been set.
    auto group = [&](TGroupBox*& field, const char* name, TWinControl* parent, int l, int t, int w, int h,
                     const char* caption, int tab) {
        field = place(new TGroupBox(this, parent), name, l, t, w, h, tab);
        field->SetCaption(caption);
    };
    auto label = [&](TLabel*& field, const char* name, TWinControl* parent, int l, int t, int w, int h,
                     const char* caption) {
        field = place(new TLabel(this, parent), name, l, t, w, h, NoTab);
        field->SetCaption(caption);
    };
    auto button = [&](TButton*& field, const char* name, TWinControl* parent, int l, int t, int w, int h,
                      const char* caption, int tab, Handler click) {
        field = place(new TButton(this, parent), name, l, t, w, h, tab);
        field->SetCaption(caption);
        field->OnClick = on(click);
    };
    auto edit = [&](TEdit*& field, const char* name, TWinControl* parent, int l, int t, int w, int h,
                    const char* text, int tab) {
        field = place(new TEdit(this, parent), name, l, t, w, h, tab);
        field->SetText(text);
    };
    // A null handler is allowed here, for boxes whose state is only read when some other action
    // needs it.
    auto check = [&](TCheckBox*& field, const char* name, TWinControl* parent, int l, int t, int w, int h,
                     const char* caption, int tab, Handler click) {
        field = place(new TCheckBox(this, parent), name, l, t, w, h, tab);
        field->SetCaption(caption);
        // Without this test a null handler would still be wrapped into a callable, and the first
        // click would call through a null member pointer.
        if (click) field->OnClick = on(click);
    };
    // The style goes to the constructor, while the text is set afterwards. With csDropDownList the
    // user can only pick an item; with csDropDown a value can be typed as well.
    auto combo = [&](TComboBox*& field, const char* name, TWinControl* parent, int l, int t, int w, int h,
                     TComboBoxStyle style, const char* text, int tab) {
        field = place(new TComboBox(this, parent, style), name, l, t, w, h, tab);
        field->SetText(text);
    };
    auto list = [&](TListBox*& field, const char* name, TWinControl* parent, int l, int t, int w, int h, int tab) {
        field = place(new TListBox(this, parent), name, l, t, w, h, tab);
    };
    auto pages = [&](TPageControl*& field, const char* name, TWinControl* parent, int l, int t, int w, int h,
                     TTabPosition tabs, int tab) {
        field = place(new TPageControl(this, parent), name, l, t, w, h, tab);
        field->SetTabPosition(tabs);
    };
    // Does not go through place, since a page has no bounds of its own in the table. Its tab order
    // is its page index, so the order of the sheet rows decides which number SetActivePageIndex
    // needs: "Quick Set" is 0 and "Advanced" is 1.
    auto sheet = [&](TTabSheet*& field, const char* name, TPageControl* parent, const char* caption) {
        field = new TTabSheet(this, parent);
        field->SetName(name);
        field->SetTabOrder(field->PageIndex());
        field->SetCaption(caption);
    };
    const auto List = TComboBoxStyle::csDropDownList;
    const auto Editable = TComboBoxStyle::csDropDown;

    SetName("frmZarvoTGD");
    SetCaption("Zarvo Example for Tollgrid");
    SetDesignedPlace(85, 548, 796, 524);

    // kind    name                         parent     left top  width height caption / text        tab  event
    group (N(GroupBox4),                    this,        0,   0, 481,  81, "Connection",            0);
    // This caption, an enabled Open button and a disabled Close button make up the not-open state,
    // the same one EnterPortClosedState restores. Change them together.
    label (N(lblzarInfo),                   GroupBox4, 123,  23,  80,  13, "Port Not Opened");
    label (N(Label20),                      GroupBox4, 256,  24, 100,  13, "QELZar40 dll Version");
    button(N(cmdOpen),                      GroupBox4,   4,  18, 117,  23, "Open Zarvo",            0, &Form::cmdOpenClick);
    button(N(cmdClose),                     GroupBox4,   5,  48, 116,  25, "Close Zarvo",           1, &Form::cmdCloseClick);
    button(N(cmdVersionInfo),               GroupBox4, 256,  48, 113,  25, "Version",               2, &Form::cmdVersionInfoClick);

    // N supplies two arguments, so this row expands to group(GroupBox5, "GroupBox5", this, 0, 80,
    // 481, 137, "Transmit Message", 1). Child positions are relative to the parent: the Transmit
    // button at top 109 in this box is at 80 + 109 = 189 in the window.
    group (N(GroupBox5),                    this,        0,  80, 481, 137, "Transmit Message",      1);
    label (N(Label3),                       GroupBox5, 140,  12,  40,  13, "Network");
    label (N(Label4),                       GroupBox5, 124,  52,  13,  13, "B1");
    label (N(Label5),                       GroupBox5, 154,  52,  13,  13, "B2");
    label (N(Label6),                       GroupBox5, 185,  52,  13,  13, "B3");
    label (N(Label7),                       GroupBox5, 214,  52,  13,  13, "B4");
    label (N(Label8),                       GroupBox5, 244,  52,  13,  13, "B5");
    label (N(Label9),                       GroupBox5, 274,  52,  13,  13, "B6");
    label (N(Label10),                      GroupBox5, 304,  52,  13,  13, "B7");
    label (N(Label11),                      GroupBox5, 332,  52,  13,  13, "B8");
    label (N(Label12),                      GroupBox5, 199,  92,  52,  13, "Data Bytes");
    label (N(Label13),                      GroupBox5,   8,  12,  30,  13, "Arb ID");
    label (N(Label14),                      GroupBox5,  60, 100,  28,  13, "Count");
    label (N(Label15),                      GroupBox5,  10,  52,  14,  13, "H1");
    label (N(Label16),                      GroupBox5,  40,  52,  14,  13, "H2");
    label (N(Label17),                      GroupBox5,  72,  52,  14,  13, "H3");
    label (N(Label18),                      GroupBox5, 282,  12, 104,  13, "Number of Data Bytes");
    label (N(Label19),                      GroupBox5,   6, 116,  67,  13, "J1850 Header");
    // Tab positions need not follow the order on screen: the eight data byte fields take 1 to 8,
    // and the arbitration id, though it stands above them, takes 9. Moving a row in the table
    // changes nothing as long as its tab number stays the same.
    combo (N(lstTxNetwork),                 GroupBox5, 130,  28,  87,  21, List, "",                0);
    edit  (N(txtTxB1),                      GroupBox5, 116,  68,  31,  21, "",                      1);
    edit  (N(txtTxB2),                      GroupBox5, 146,  68,  31,  21, "",                      2);
    edit  (N(txtTxB3),                      GroupBox5, 176,  68,  31,  21, "",                      3);
    edit  (N(txtTxB4),                      GroupBox5, 206,  68,  31,  21, "",                      4);
    edit  (N(txtTxB5),                      GroupBox5, 236,  68,  31,  21, "",                      5);
    edit  (N(txtTxB6),                      GroupBox5, 266,  68,  31,  21, "",                      6);
    edit  (N(txtTxB7),                      GroupBox5, 296,  68,  31,  21, "",                      7);
    edit  (N(txtTxB8),                      GroupBox5, 324,  68,  31,  21, "",                      8);
    edit  (N(txtArbID),                     GroupBox5,   5,  28,  76,  21, "12",                    9);
    check (N(chkXtdID),                     GroupBox5,  89,  34,  40,  15, "Xtd",                  10, nullptr);
    check (N(chkRtm),                       GroupBox5, 224,  34,  58,  15, "Rtm",                  11, nullptr);
    combo (N(lstDataBytesCount),            GroupBox5, 305,  28,  47,  21, List, "",               12);
    edit  (N(txtTxH1),                      GroupBox5,   2,  68,  31,  21, "",                     13);
    edit  (N(txtTxH2),                      GroupBox5,  32,  68,  31,  21, "",                     14);
    edit  (N(txtTxH3),                      GroupBox5,  62,  68,  31,  21, "",                     15);
    combo (N(lstHeaderByteCount),           GroupBox5,   7,  92,  47,  21, List, "",               16);
    button(N(cmdTransmit),                  GroupBox5,  99, 109, 254,  20, "Transmit",             17, &Form::cmdTransmitClick);

    // The three group boxes fill the left column, each starting one pixel before the previous one
    // ends: 0 to 81, 80 to 217 and 216 to 489. A change in one height means moving the boxes below
    // it.
    group (N(GroupBox6),                    this,        0, 216, 481, 273, "Receive Messages",      2);
    label (N(lblErrorStatus),               GroupBox6, 147, 169,  62,  13, "lblErrorStatus");
    label (N(lblStatus),                    GroupBox6,  49, 169,  40,  13, "lblStatus");
    label (N(Label2),                       GroupBox6,   6, 169,  27,  13, "Errors");
    label (N(lblWaitForRxMessageWithTimeOutResult), GroupBox6, 336, 16, 30, 13, "Status");
    list  (N(lstMessages),                  GroupBox6,   2,  56, 471, 113,                          0);
    list  (N(lstErrors),                    GroupBox6,   4, 184, 469,  60,                          1);
    button(N(cmdReadErrors),                GroupBox6,   8, 248, 465,  17, "Read Errors",           2, &Form::cmdReadErrorsClick);
    button(N(cmdGetMessages),               GroupBox6,   8,  16, 105,  33, "Get Messages",          3, &Form::cmdGetMessagesClick);
    // The one check box with a handler, because ticking it has to act at once on the timer built
    // at the end of this method.
    check (N(chkAutoRead),                  GroupBox6, 120,  24,  81,  17, "AutoRead",              4, &Form::chkAutoReadClick);
    button(N(cmdWaitForMessageWithTimeOut), GroupBox6, 232,  16,  97,  33, "Wait for Message",      5, &Form::cmdWaitForMessageWithTimeOutClick);

    // Starts at 488, seven pixels right of the group boxes, and its height of 489 matches the
    // bottom of the left column, 216 + 273.
    pages (N(tccBaudSetType),               this,      488,   0, 297, 489, TTabPosition::tpTop,    3);
    sheet (N(TabSheet1),                    tccBaudSetType, "Quick Set");
    label (N(Label1),                       TabSheet1,  16,  16,  64,  13, "CAN Channel");
    label (N(Label21),                      TabSheet1, 120,  16,  38,  13, "Bit Rate");
    // The control's own name is only a starting text; FormCreate fills this list and the next one
    // and selects their first items.
    combo (N(lstNetworkBaudRate),           TabSheet1,  16,  40,  97,  21, Editable, "lstNetworkBaudRate", 0);
    combo (N(lstBaudRateToUse),             TabSheet1, 120,  40,  89,  21, Editable, "lstBaudRateToUse",   1);
    button(N(cmdSetBitRate),                TabSheet1,  16,  72, 193,  33, "Set Bit Rate",          2, &Form::cmdSetBitRateClick);

    sheet (N(TabSheet2),                    tccBaudSetType, "Advanced");
    // A page control inside a page of another one. Its sheets are numbered from 0 again,
    // independently of the outer pages.
    pages (N(tccHardwareSelect),            TabSheet2,   0,   0, 289, 441, TTabPosition::tpLeft,   0);
    sheet (N(TabSheet3),                    tccHardwareSelect, "Osko, Qcan2, Vusk");
    group (N(GroupBox2),                    TabSheet3,   5,   0, 249, 321, "ZarConfig Information", 0);
    label (N(Label25),                      GroupBox2,  16, 208,  30,  13, "CNF 1");
    label (N(Label26),                      GroupBox2,  16, 224,  30,  13, "CNF 2");
    label (N(Label27),                      GroupBox2,  16, 240,  30,  13, "CNF 3");
    list  (N(lstConfigInformation),         GroupBox2,   8,  40, 233, 161,                          0);
    button(N(cmdGetConfig),                 GroupBox2,   8,  16, 233,  25, "Get Config Information", 1, &Form::cmdGetConfigClick);
    edit  (N(txtCNF1),                      GroupBox2,  48, 208,  49,  21, "1",                     2);
    edit  (N(txtCNF2),                      GroupBox2,  48, 224,  49,  21, "B8",                    3);
    edit  (N(txtCNF3),                      GroupBox2,  48, 240,  49,  21, "5",                     4);
    button(N(cmdSendHSCanInformation),      GroupBox2,  16, 272, 217,  33, "Send HS CAN Info",      5, &Form::cmdSendHSCanInformationClick);
    button(N(cmdSet500K),                   GroupBox2, 128, 208, 105,  25, "Set HS CAN 500K",       6, &Form::cmdSet500KClick);
    button(N(cmdSet250K),                   GroupBox2, 128, 232, 105,  25, "Set HS CAN 250K",       7, &Form::cmdSet250KClick);

    sheet (N(TabSheet4),                    tccHardwareSelect, "TESK, Pell, Qcan3");
    label (N(Label22),                      TabSheet4,   8, 104,  84,  13, "Phase Segment 1");
    label (N(Label23),                      TabSheet4,   8, 160,  84,  13, "Phase Segment 2");
    label (N(Label24),                      TabSheet4,   8, 216,  85,  13, "Propagation delay");
    label (N(Label28),                      TabSheet4,   8, 272,  83,  13, "Sync Jump Width");
    label (N(Label29),                      TabSheet4,   8, 328,  22,  13, "BRP");
    label (N(Label30),                      TabSheet4,   8,  56,  86,  24, "HS CAN 1");
    button(N(cmd3GGetSettings),             TabSheet4,   8,   8, 241,  41, "Get 3G Settings",       0, &Form::cmd3GGetSettingsClick);
    button(N(cmd3GSetSettings),             TabSheet4,   0, 392, 241,  41, "Set 3G Settings",       1, &Form::cmd3GSetSettingsClick);
    edit  (N(txt3GPSeg2),                   TabSheet4,   8, 176, 121,  21, "N/A",                   2);
    edit  (N(txt3GPSeg1),                   TabSheet4,   8, 120, 105,  21, "N/A",                   3);
    edit  (N(txt3GPropDelay),               TabSheet4,   8, 232, 121,  21, "N/A",                   4);
    edit  (N(txt3GSJumpW),                  TabSheet4,   8, 288, 121,  21, "N/A",                   5);
    edit  (N(txt3GBRP),                     TabSheet4,   8, 344,  89,  21, "N/A",                   6);

    // Properties beyond place, size and caption.
    cmdClose->SetEnabled(false);
    lblErrorStatus->SetFontColor(255, 0, 0);
    lblStatus->SetFontColor(0, 0, 255);
    Label30->SetFontHeight(19);
    tccHardwareSelect->SetMultiLine(true);
    lstMessages->SetItemWidthFor(widestReceiveLine);
    // Starting at "0" makes each item's index equal to its count, which is why FormCreate can
    // select 8 bytes with index 8.
    for (const char* count : {"0", "1", "2", "3", "4", "5", "6", "7", "8"}) lstDataBytesCount->Items().Add(count);
    // Here the index is one less than the count: index 0 stands for 1 header byte and index 2 for
    // 3.
    for (const char* count : {"1", "2", "3"}) lstHeaderByteCount->Items().Add(count);
    // What a screen reader calls each input and list: the label or column it
    // belongs to. The header byte count's label says only "Count", beside
    // the data bytes' count, so its name says whose count it is.
    const std::pair<TControl*, const char*> accessibleNames[] = {
        {lstTxNetwork, "Network"},           {txtArbID, "Arb ID"},
        {lstDataBytesCount, "Number of Data Bytes"},
        {txtTxB1, "B1"}, {txtTxB2, "B2"}, {txtTxB3, "B3"}, {txtTxB4, "B4"},
        {txtTxB5, "B5"}, {txtTxB6, "B6"}, {txtTxB7, "B7"}, {txtTxB8, "B8"},
        {txtTxH1, "H1"}, {txtTxH2, "H2"}, {txtTxH3, "H3"},
        {lstHeaderByteCount, "Header Byte Count"},
        {lstMessages, "Received Messages"}, {lstErrors, "Errors"},
        {lstNetworkBaudRate, "CAN Channel"},  {lstBaudRateToUse, "Bit Rate"},
        {lstConfigInformation, "ZarConfig Information"},
        {txtCNF1, "CNF 1"}, {txtCNF2, "CNF 2"}, {txtCNF3, "CNF 3"},
        {txt3GPSeg1, "Phase Segment 1"},     {txt3GPSeg2, "Phase Segment 2"},
        {txt3GPropDelay, "Propagation delay"}, {txt3GSJumpW, "Sync Jump Width"},
        {txt3GBRP, "BRP"},
    };
    // The table above copies the control pointers when it is built, so it has to stay below the
    // rows that create the controls.
    for (const auto& [control, accessibleName] : accessibleNames) control->SetAccessibleName(accessibleName);
    // The description leaves "Advanced" and the third-generation page active;
    // the creation step shows the first pages instead.
    tccBaudSetType->SetActivePageIndex(1);
    tccHardwareSelect->SetActivePageIndex(1);

    // The timer behind AutoRead. It is disabled before its handler is bound, so no read can start
    // until something enables it; the interval of 1000 ms then gives one read a second.
    tmrReadZarvo = new TTimer(this);
    tmrReadZarvo->SetName("tmrReadZarvo");
    tmrReadZarvo->SetEnabled(false);
    tmrReadZarvo->SetInterval(1000);
    tmrReadZarvo->OnTimer = on(&Form::tmrReadZarvoTimer);

    // Binding these only stores the callables. FormCreate needs the lists built above and runs
    // later, as the form's creation step.
    OnCreate = on(&Form::FormCreate);
    OnDestroy = on(&Form::FormDestroy);
}

#undef N

// Fills the lists from networkNames and quickBitRates, chooses the initial selections and loads
// the library last, so the controls are already in order if a failure has to be reported.
void TfrmZarvoTGD::FormCreate(TObject*) {
    deviceType = 0;

    tccBaudSetType->SetActivePageIndex(0);
    tccHardwareSelect->SetActivePageIndex(0);

    // Counts only the networks that are offered for transmission, not the rows of networkNames.
    int index = 0;
    for (const NetworkNames& network : networkNames) {
        if (!network.transmitText) continue;
        // Id and list item are added in the same pass, so networkIds[i] belongs to item i of
        // lstTxNetwork. If the second row had no transmit text, the third row's id would land in
        // networkIds[1], beside item 1. Sorting the list or inserting items elsewhere would break
        // this pairing. The array holds TransmitNetworkCount ids, so that constant must cover
        // every row with a transmit text.
        networkIds[index++] = network.id;
        lstTxNetwork->Items().Add(network.transmitText);
    }

    // Index 1 is the second network with a transmit text, so networkNames must supply at least two
    // of them.
    lstTxNetwork->SetItemIndex(1);
    lstDataBytesCount->SetItemIndex(8);

    for (const char* rate : quickBitRates) lstBaudRateToUse->Items().Add(rate);
    // Selects "20000", the first and lowest of the rates.
    lstBaudRateToUse->SetItemIndex(0);

    // Filtered by a different text than the transmit list, so the same index can mean different
    // networks in the two lists. networkIds does not apply to this one.
    for (const NetworkNames& network : networkNames)
        if (network.bitRateText) lstNetworkBaudRate->Items().Add(network.bitRateText);
    lstNetworkBaudRate->SetItemIndex(0);

    lstHeaderByteCount->SetItemIndex(0);

    // A failure is reported but does not stop the program: the window stays usable, with the
    // loader's reason given as the details of the box.
    if (!LoadDeviceLibrary(&libraryModule)) ShowMessageBox("Problem Loading the DLL", DeviceLibraryLoadFailure());
}

// Static, so it needs no form, but it does need the Application object. The box goes through
// whichever presenter is set there, which is how the benchmarks have boxes answered without a
// user.
void TfrmZarvoTGD::ShowMessageBox(const char* text) {
    Application->MessageBox(text, "Zarvo", MB_OK | MB_ICONEXCLAMATION);
}

void TfrmZarvoTGD::ShowMessageBox(const char* text, const std::string& reason) {
    Application->MessageBox(text, "Zarvo", MB_OK | MB_ICONEXCLAMATION, reason);
}

// The order is fixed: close the port, free the device object, then unload the library. The first
// two calls run code inside the library, so they must finish before it goes.
void TfrmZarvoTGD::FormDestroy(TObject*) {
    // Still 0 from the constructor if no device was ever opened; both device calls are then
    // skipped.
    if (deviceHandle != 0) {
        // The close call needs somewhere to write its error count. The value is not examined, as
        // the window is already going away.
        std::int32_t errorCount = 0;
        qelzarClosePort(deviceHandle, &errorCount);
        qelzarFreeObject(deviceHandle);
    }
    // Outside the test above, so it runs whether or not a device was open, on the same
    // libraryModule that FormCreate passed to the loader.
    UnloadDeviceLibrary(&libraryModule);
}
