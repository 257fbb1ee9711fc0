// The window as it opens, and what its destruction does with the device.
#include <dlfcn.h>

#include <QScreen>
#include <sstream>

#include "tests/child_process.h"
#include "tests/form_fixture.h"

namespace {
// The first line where two texts differ, as "got | expected"; empty when
// they are the same.
std::string firstDifference(const std::string& got, const std::string& expected) {
    // The texts are compared by lines, so a missing newline at the very end makes no difference.
    std::istringstream a(got), b(expected);
    for (std::string x, y;;) {
        // Both streams advance before either result is tested, which keeps them on the same line
        // number even when one ends first.
        const bool moreA = static_cast<bool>(std::getline(a, x));
        const bool moreB = static_cast<bool>(std::getline(b, y));
        if (!moreA && !moreB) return "";
        // The side that has ended is shown as "(end)": "a\nb" against "a" gives "b | (end)". The
        // lines themselves are compared only when both were read.
        if (!moreA || !moreB || x != y) return (moreA ? x : "(end)") + " | " + (moreB ? y : "(end)");
    }
}

std::vector<std::string> items(TComboBox* box) {
    std::vector<std::string> texts;
    for (int i = 0; i < box->Items().Count(); ++i) texts.push_back(box->Items().Strings(i));
    return texts;
}
}  // namespace

TEST_F(FormTest, OpensWithListsFilledAndFirstPagesShown) {
    // Creating the window shows no box and calls nothing of the library
    // beyond loading it.
    std::vector<std::string> startupTexts;
    // The boxes are reduced to their texts and compared with an empty list, so a failure prints
    // what was shown and not merely that something was.
    for (const ShownBox& box : startupBoxes) startupTexts.push_back(box.text);
    EXPECT_EQ(startupTexts, std::vector<std::string>{});
    EXPECT_EQ(startupCalls, std::vector<std::string>{});
    EXPECT_EQ(form->Caption(), "Zarvo Example for Tollgrid");

    const std::vector<std::string> networks = {"DEVICE",      "HSCAN",       "MSCAN",       "SWCAN",    "LSFTCAN",
                                               "FORDSCP",     "J1708",       "JVPW",        "ISO",      "TESK_HSCAN2",
                                               "TESK_MSCAN1", "TESK_HSCAN3", "TESK_LIN2",   "TESK_LIN3", "TESK_LIN4"};
    // Parallel to networks, row by row. The ids are not the row numbers: they skip 7 and jump from
    // 9 to 42, so row 7, JVPW, has id 8 and row 9, TESK_HSCAN2, has id 42. A new network needs an
    // entry in both lists and a larger bound in the loop below.
    const std::uint8_t ids[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 42, 43, 44, 48, 49, 50};
    EXPECT_EQ(items(form->lstTxNetwork), networks);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(FormState::networkId(*form, i), ids[i]) << networks[i];
    EXPECT_EQ(items(form->lstDataBytesCount), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(items(form->lstHeaderByteCount), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(items(form->lstNetworkBaudRate),
              (std::vector<std::string>{"HSCAN", "MSCAN", "SWCAN", "LSFTCAN", "HSCAN2", "HSCAN3"}));
    EXPECT_EQ(items(form->lstBaudRateToUse),
              (std::vector<std::string>{"20000", "33333", "50000", "62500", "83333", "100000", "125000", "250000",
                                        "500000", "800000", "1000000"}));

    // The preselected row is not the first in each list: HSCAN is the second network and 8 the
    // last data length, while the remaining lists start at their top.
    EXPECT_EQ(form->lstTxNetwork->Text(), "HSCAN");
    EXPECT_EQ(form->lstDataBytesCount->Text(), "8");
    EXPECT_EQ(form->lstHeaderByteCount->Text(), "1");
    EXPECT_EQ(form->lstNetworkBaudRate->Text(), "HSCAN");
    EXPECT_EQ(form->lstBaudRateToUse->Text(), "20000");
    EXPECT_EQ(form->lstNetworkBaudRate->ItemIndex(), 0);
    EXPECT_EQ(form->lstBaudRateToUse->ItemIndex(), 0);

    EXPECT_EQ(form->tccBaudSetType->ActivePageIndex(), 0);
    EXPECT_EQ(form->tccHardwareSelect->ActivePageIndex(), 0);
    // Turning the page of one control must turn the other as well, and a change made from code has
    // to have that effect too. The expected page is found through TabSheet3, so the check does not
    // depend on its position.
    form->tccBaudSetType->SetActivePageIndex(1);
    EXPECT_EQ(form->TabSheet3->Caption(), "Osko, Qcan2, Vusk");
    EXPECT_EQ(form->tccHardwareSelect->ActivePageIndex(), form->TabSheet3->PageIndex());

    // Close is the one button of these that starts disabled, as there is no open port to close
    // yet.
    EXPECT_FALSE(form->cmdClose->Enabled());
    for (TButton* button : {form->cmdOpen, form->cmdVersionInfo, form->cmdTransmit, form->cmdReadErrors,
                            form->cmdGetMessages, form->cmdWaitForMessageWithTimeOut, form->cmdSetBitRate,
                            form->cmdGetConfig, form->cmdSendHSCanInformation, form->cmdSet500K, form->cmdSet250K,
                            form->cmd3GGetSettings, form->cmd3GSetSettings})
        EXPECT_TRUE(button->Enabled()) << button->Name();
    EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
    // These two labels keep their own names as captions until something is written to them, and
    // the window is expected to show them so.
    EXPECT_EQ(form->lblStatus->Caption(), "lblStatus");
    EXPECT_EQ(form->lblErrorStatus->Caption(), "lblErrorStatus");
    EXPECT_EQ(form->lblWaitForRxMessageWithTimeOutResult->Caption(), "Status");
    EXPECT_EQ(form->lstMessages->Items().Count(), 0);
    EXPECT_EQ(form->lstErrors->Items().Count(), 0);
    EXPECT_EQ(form->lstConfigInformation->Items().Count(), 0);
    EXPECT_FALSE(form->tmrReadZarvo->Enabled());
    EXPECT_EQ(form->tmrReadZarvo->Interval(), 1000);
    EXPECT_FALSE(FormState::portOpen(*form));
    // A handle of 0 stands for no device; the destruction tests rely on an open device having
    // another value.
    EXPECT_EQ(FormState::deviceHandle(*form), 0);
    EXPECT_EQ(FormState::deviceType(*form), 0);
}

TEST_F(FormTest, ControlsCarryTheirNamesAndTabOrder) {
    QWidget* window = form->Widget();
    // findChild searches by Qt object name through all levels, so a control inside a group or tab
    // page is found as well.
    for (const char* name : {"cmdOpen", "lstTxNetwork", "txtArbID", "lstMessages", "tccHardwareSelect", "txt3GBRP"})
        EXPECT_NE(window->findChild<QWidget*>(name), nullptr) << name;

    // Tab moves through the transmit group in its designed order.
    std::vector<std::string> order;
    QWidget* start = form->txtTxB1->Widget();
    QWidget* w = start;
    for (int i = 0; i < 6; ++i) {
        order.push_back(w->objectName().toStdString());
        // The focus chain also contains widgets that Tab passes over, such as labels and
        // containers, so the walk continues until it reaches an enabled widget that takes focus.
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isEnabled()) w = w->nextInFocusChain();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"txtTxB1", "txtTxB2", "txtTxB3", "txtTxB4", "txtTxB5", "txtTxB6"}));
}

TEST_F(FormTest, OpensWhollyOnTheScreen) {
    form->Show();
    const QRect frame = form->Widget()->frameGeometry();
    const QRect screen = form->Widget()->screen()->availableGeometry();
    // The position is the real one but the size is fixed at 796 by 524, so the result does not
    // hang on the frame size the platform reports. The available geometry leaves out areas the
    // desktop reserves, such as panels.
    EXPECT_TRUE(screen.contains(QRect(frame.topLeft(), QSize(796, 524)))) << frame.x() << "," << frame.y();
}

// Destruction closes and frees the device by the kept handle, then unloads
// the library. DestroyAndReadLog holds a reference of its own to the
// library so that its call log can be read after the form has released it.
class DestructionTest : public FormTest {};

TEST_F(DestructionTest, ClosesThenFreesTheOpenDevice) {
    OpenDevice();
    // The handle must be copied now, because the form that keeps it is gone after
    // DestroyAndReadLog.
    const std::int32_t handle = FormState::deviceHandle(*form);
    // With a zero handle the comparisons below would also pass for a form that had lost it.
    ASSERT_NE(handle, 0);
    const auto calls = DestroyAndReadLog();
    // The log is expected to hold the calls of the destruction alone, without those that opened
    // the device. The order counts, since the port has to be closed while its object still exists.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "qelzarClosePort");
    EXPECT_EQ(calls[0].args[0], handle);
    EXPECT_EQ(calls[1].name, "qelzarFreeObject");
    EXPECT_EQ(calls[1].args[0], handle);
    // Released: the library is no longer mapped.
    EXPECT_EQ(dlopen(BesideExecutable(DeviceLibraryName).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The Close button does not make the form forget its handle. Destruction therefore closes the port
// a second time with the same handle and then frees the object.
TEST_F(DestructionTest, ClosesAgainAfterTheCloseButton) {
    OpenDevice();
    const std::int32_t handle = FormState::deviceHandle(*form);
    form->cmdClose->Click();
    const auto calls = DestroyAndReadLog();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "qelzarClosePort");
    EXPECT_EQ(calls[0].args[0], handle);
    EXPECT_EQ(calls[1].name, "qelzarFreeObject");
}

// Without an opened device there is no object to close or free, so the library must not be called
// with the initial handle 0.
TEST_F(DestructionTest, CallsNothingWhenNoDeviceWasOpened) {
    EXPECT_TRUE(DestroyAndReadLog().empty());
}

// The program ignores its arguments: Qt's own options (another platform
// plugin, a mirrored layout, another style) change nothing, and the
// environment still chooses the platform.
TEST(StartupArguments, QtOptionsChangeNothing) {
    // A separate program is needed because Qt reads its options when the application object is
    // created, which in this process has already happened.
    const std::string probe = BesideExecutable("window_layout_probe");
    // All runs share these settings, so a difference between them can come from the arguments
    // alone.
    const EnvironmentChanges offscreen = {{"QT_QPA_PLATFORM", "offscreen"}, {"QT_STYLE_OVERRIDE", std::nullopt}};
    const ChildResult normal = RunChild(probe, {}, "/", offscreen);
    ASSERT_EQ(normal.status, 0) << normal.standardError;
    // The reference run is checked by itself first; otherwise outputs that are equally wrong would
    // count as equal.
    EXPECT_NE(normal.standardOutput.find("platform offscreen\ndirection left-to-right\n"), std::string::npos)
        << normal.standardOutput;
    EXPECT_NE(normal.standardOutput.find("\ncmdOpen "), std::string::npos) << normal.standardOutput;

    // Each list would show if Qt acted on it: an unknown platform plugin stops the start, -reverse
    // turns the direction line to right-to-left, and another style can change the measured layout.
    const std::vector<std::vector<std::string>> argumentLists = {
        {"-platform", "nosuchplugin"}, {"-reverse"}, {"-style", "windows"}, {"-platform", "minimal", "-reverse"},
        {"--", "-reverse"},
    };
    for (const auto& arguments : argumentLists) {
        std::string shown;
        for (const auto& word : arguments) shown += " " + word;
        const ChildResult result = RunChild(probe, arguments, "/", offscreen);
        // EXPECT rather than ASSERT lets the remaining argument lists run after a failure, with
        // the words in shown telling which one failed.
        EXPECT_EQ(result.status, 0) << shown << "\n" << result.standardError;
        EXPECT_EQ(firstDifference(result.standardOutput, normal.standardOutput), "") << shown;
    }
}
