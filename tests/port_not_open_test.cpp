// Every handler that needs the device, with no port open: it shows "Port is
// Not Open" or nothing at all, calls nothing of the library and leaves the
// window as it was; before the first open and after a close alike.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/form_fixture.h"

namespace {

// One row of the table below. The row carries a function rather than a control, so a handler
// without a control can be called directly and the others through their control's Click.
struct Handler {
    const char* name;  // the handler, naming the row
    // A plain function pointer: the lambdas in the table capture nothing, so they convert to it.
    // The form comes in as an argument because each test has its own.
    void (*press)(TfrmZarvoTGD& form);
    std::optional<std::string> box;  // none: it shows nothing
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Handler& handler, std::ostream* out) { *out << handler.name; }

// Pressing through Click also tests that the control is bound to its handler. The last two rows
// have no box: those handlers must return without a word.
const Handler handlers[] = {
    {"cmdGetConfigClick", [](TfrmZarvoTGD& f) { f.cmdGetConfig->Click(); }, "Port is Not Open"},
    {"cmdSendHSCanInformationClick", [](TfrmZarvoTGD& f) { f.cmdSendHSCanInformation->Click(); },
     "Port is Not Open"},
    {"cmdSetBitRateClick", [](TfrmZarvoTGD& f) { f.cmdSetBitRate->Click(); }, "Port is Not Open"},
    {"cmd3GGetSettingsClick", [](TfrmZarvoTGD& f) { f.cmd3GGetSettings->Click(); }, "Port is Not Open"},
    {"cmd3GSetSettingsClick", [](TfrmZarvoTGD& f) { f.cmd3GSetSettings->Click(); }, "Port is Not Open"},
    // The two ISO 15765 handlers, which no control is bound to.
    {"cmdDisableClick", [](TfrmZarvoTGD& f) { f.cmdDisableClick(nullptr); }, "Port is Not Open"},
    {"cmdClearStatusClick", [](TfrmZarvoTGD& f) { f.cmdClearStatusClick(nullptr); }, "Port is Not Open"},
    {"cmdTransmitClick", [](TfrmZarvoTGD& f) { f.cmdTransmit->Click(); }, "Port is Not Open"},
    {"cmdWaitForMessageWithTimeOutClick", [](TfrmZarvoTGD& f) { f.cmdWaitForMessageWithTimeOut->Click(); },
     "Port is Not Open"},
    {"cmdGetMessagesClick", [](TfrmZarvoTGD& f) { f.cmdGetMessages->Click(); }, std::nullopt},
    {"cmdReadErrorsClick", [](TfrmZarvoTGD& f) { f.cmdReadErrors->Click(); }, std::nullopt},
};

enum class Before { NeverOpened, ClosedAgain };

void PrintTo(Before before, std::ostream* out) {
    *out << (before == Before::NeverOpened ? "never opened" : "closed again");
}

// The parameter pairs a row of the table with the history of the port, so one test body covers
// both histories.
class PortNotOpenTest : public FormTest, public ::testing::WithParamInterface<std::tuple<Handler, Before>> {
protected:
    // What the window shows, each line "control: text".
    std::vector<std::string> WindowState() const {
        // The state is kept as text so that two snapshots compare with one EXPECT_EQ and a failure
        // names the control that changed. An empty list adds no line.
        std::vector<std::string> state;
        for (TListBox* list : {form->lstMessages, form->lstErrors, form->lstConfigInformation})
            for (const std::string& line : Lines(list)) state.push_back(list->Name() + ": " + line);
        for (TLabel* label :
             {form->lblzarInfo, form->lblStatus, form->lblErrorStatus, form->lblWaitForRxMessageWithTimeOutResult})
            state.push_back(label->Name() + ": " + label->Caption());
        for (TEdit* edit : {form->txtCNF1, form->txtCNF2, form->txtCNF3, form->txt3GPSeg1, form->txt3GPSeg2,
                            form->txt3GPropDelay, form->txt3GSJumpW, form->txt3GBRP})
            state.push_back(edit->Name() + ": " + edit->Text());
        // The index is taken here, not the text, because the test below sets it to -1, no
        // selection.
        state.push_back("lstNetworkBaudRate: " + std::to_string(form->lstNetworkBaudRate->ItemIndex()));
        state.push_back("lstBaudRateToUse: " + form->lstBaudRateToUse->Text());
        state.push_back(std::string("tmrReadZarvo: ") + (form->tmrReadZarvo->Enabled() ? "on" : "off"));
        state.push_back(std::string("cmdOpen: ") + (form->cmdOpen->Enabled() ? "enabled" : "disabled"));
        state.push_back(std::string("cmdClose: ") + (form->cmdClose->Enabled() ? "enabled" : "disabled"));
        return state;
    }
};

TEST_P(PortNotOpenTest, ShowsItsBoxOrNothingCallsNothingAndChangesNothing) {
    const auto& [handler, before] = GetParam();
    // The closed case goes through a real open and close, so whatever a close leaves behind in the
    // form is there when the handler runs. The assertion stops the test if the port still counts
    // as open, since the rest would then prove nothing.
    if (before == Before::ClosedAgain) {
        OpenDevice();
        form->cmdClose->Click();
        ASSERT_FALSE(FormState::portOpen(*form));
    }
    // Lines in every list, and boxes that no handler could read: with no
    // port, none of them is looked at.
    for (TListBox* list : {form->lstMessages, form->lstErrors, form->lstConfigInformation})
        list->Items().Add("earlier line");
    form->lstNetworkBaudRate->SetItemIndex(-1);
    form->lstBaudRateToUse->SetText("abc");
    // The snapshot comes after the lists and boxes are filled; taken earlier, it would differ from
    // the later one by the test's own changes.
    const std::vector<std::string> shown = WindowState();
    // Opening and closing the device call the library, so the log is emptied here. What it holds
    // after the press comes from the handler alone.
    ForgetCallsAndBoxes();

    handler.press(*form);

    // ExpectOnlyBox needs a text, so the silent handlers are checked for an empty list of boxes
    // instead.
    if (handler.box)
        ExpectOnlyBox(*handler.box);
    else
        EXPECT_TRUE(boxes.boxes.empty()) << Shown(boxes.Texts());
    EXPECT_TRUE(sim->Calls().empty()) << Shown(sim->CallNames());
    EXPECT_EQ(WindowState(), shown);
    EXPECT_FALSE(FormState::portOpen(*form));
}

// Eleven handlers times two histories give 22 tests.
INSTANTIATE_TEST_SUITE_P(EveryHandler, PortNotOpenTest,
                         ::testing::Combine(::testing::ValuesIn(handlers),
                                            ::testing::Values(Before::NeverOpened, Before::ClosedAgain)),
                         [](const ::testing::TestParamInfo<std::tuple<Handler, Before>>& param) {
                             // GoogleTest wants unique names of letters, digits and underscores.
                             // The handler name plus a suffix gives that, for example
                             // cmdTransmitClick_NeverOpened.
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == Before::NeverOpened ? "_NeverOpened"
                                                                                     : "_ClosedAgain");
                         });

}  // namespace
