// Whatever an engineer types into the window's text boxes: nothing, a
// megabyte, control characters, text in other scripts, numbers at and past
// the edges of the 32-bit range. Each box gives the value its click defines
// or the conversion error; nothing else is sent, the window goes on, and
// every box still holds exactly what was put into it.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QStringDecoder>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/form_fixture.h"

namespace {

using Sent = std::vector<std::int64_t>;

// One text, and what each kind of box makes of it.
struct TextCase {
    const char* name;
    std::string text;
    std::uint32_t hex;                    // its value read as hexadecimal (first 10 characters)
    std::optional<std::int32_t> decimal;  // its value as an integer; none: the conversion error
    std::string quoted;                   // how the conversion error quotes it
};

std::string times(int count, const std::string& piece) {
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * piece.size());
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

constexpr int Megabyte = 1 << 20;
const std::string ellipsis = "\xE2\x80\xA6";
const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD, shown for an invisible character

const std::vector<TextCase>& textCases() {
    static const std::vector<TextCase> cases = {
        {"a plain wrong text", "N/A", 0xA, std::nullopt, "N/A"},
        {"empty", "", 0, std::nullopt, ""},
        {"1 MB of letters", std::string(Megabyte, 'A'), 0xAAAAAAAA, std::nullopt, std::string(32, 'A') + ellipsis},
        {"1 MB of digits", std::string(Megabyte, '7'), 0x77777777, std::nullopt, std::string(32, '7') + ellipsis},
        {"1 MB of two-byte letters", times(Megabyte / 2, "\xC3\xA9"), 0, std::nullopt,
         times(32, "\xC3\xA9") + ellipsis},
        {"tab", "\t5", 0x05, std::nullopt, replacement + "5"},
        {"CR LF", "1\r\n2", 0x1002, std::nullopt, "1" + replacement + replacement + "2"},
        {"NUL", std::string("7\0" "8", 3), 0x708, std::nullopt, "7" + replacement + "8"},
        {"ESC sequence", "\x1B[2J", 0x20, std::nullopt, replacement + "[2J"},
        {"DEL", "5\x7F", 0x50, std::nullopt, "5" + replacement},
        {"C1 control (NEL)", "\xC2\x85" "1", 0x001, std::nullopt, replacement + "1"},
        {"byte order mark", "\xEF\xBB\xBF" "42", 0x00042, std::nullopt, replacement + "42"},
        {"accented letter", "\xC3\xA9" "1", 0x001, std::nullopt, "\xC3\xA9" "1"},
        {"CJK", "\xE4\xB8\xAD\xE6\x96\x87", 0, std::nullopt, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"full-width digits", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93", 0, std::nullopt,
         "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93"},
        {"emoji", "\xF0\x9F\x98\x80" "7", 0x00007, std::nullopt, "\xF0\x9F\x98\x80" "7"},
        {"letters after digits", "5\xC3\xA9" "7\xE2\x82\xAC", 0x5070, std::nullopt, "5\xC3\xA9" "7\xE2\x82\xAC"},
        {"largest integer", "2147483647", 0x47483647, 2147483647, ""},
        {"smallest integer", "-2147483648", 0x14748364, -2147483647 - 1, ""},
        {"one above the largest", "2147483648", 0x47483648, std::nullopt, "2147483648"},
        {"one below the smallest", "-2147483649", 0x14748364, std::nullopt, "-2147483649"},
    };
    return cases;
}

// --- the boxes ------------------------------------------------------------------------

// The clicks that read text boxes, and what each sends.
enum class Click { TransmitCan, TransmitHeader, SendCnf, SetTiming, SetBitRate };

struct Box {
    const char* name;
    Click click;
    TEdit* TfrmZarvoTGD::*edit;      // the box, an edit box ...
    TComboBox* TfrmZarvoTGD::*combo;  // ... or an editable combo box
    const char* normalText;           // what it holds between the cases
    int at;     // where its value goes in what is sent
    int bytes;  // how many of its low bytes go there, little-endian; 0: the whole value as one argument
};

void PrintTo(const Box& box, std::ostream* out) { *out << box.name; }

// Every box that a click reads, in the order the click reads them.
const Box allBoxes[] = {
    {"txtArbID", Click::TransmitCan, &TfrmZarvoTGD::txtArbID, nullptr, "12", 36, 4},
    {"txtTxB1", Click::TransmitCan, &TfrmZarvoTGD::txtTxB1, nullptr, "11", 40, 1},
    {"txtTxB2", Click::TransmitCan, &TfrmZarvoTGD::txtTxB2, nullptr, "22", 41, 1},
    {"txtTxB3", Click::TransmitCan, &TfrmZarvoTGD::txtTxB3, nullptr, "33", 42, 1},
    {"txtTxB4", Click::TransmitCan, &TfrmZarvoTGD::txtTxB4, nullptr, "44", 43, 1},
    {"txtTxB5", Click::TransmitCan, &TfrmZarvoTGD::txtTxB5, nullptr, "55", 44, 1},
    {"txtTxB6", Click::TransmitCan, &TfrmZarvoTGD::txtTxB6, nullptr, "66", 45, 1},
    {"txtTxB7", Click::TransmitCan, &TfrmZarvoTGD::txtTxB7, nullptr, "77", 46, 1},
    {"txtTxB8", Click::TransmitCan, &TfrmZarvoTGD::txtTxB8, nullptr, "88", 47, 1},
    {"txtTxH1", Click::TransmitHeader, &TfrmZarvoTGD::txtTxH1, nullptr, "68", 36, 1},
    {"txtTxH2", Click::TransmitHeader, &TfrmZarvoTGD::txtTxH2, nullptr, "6A", 37, 1},
    {"txtTxH3", Click::TransmitHeader, &TfrmZarvoTGD::txtTxH3, nullptr, "F1", 38, 1},
    {"txtCNF1", Click::SendCnf, &TfrmZarvoTGD::txtCNF1, nullptr, "1", 522, 1},
    {"txtCNF2", Click::SendCnf, &TfrmZarvoTGD::txtCNF2, nullptr, "B8", 521, 1},
    {"txtCNF3", Click::SendCnf, &TfrmZarvoTGD::txtCNF3, nullptr, "5", 520, 1},
    {"txt3GPSeg1", Click::SetTiming, &TfrmZarvoTGD::txt3GPSeg1, nullptr, "8", 4, 1},
    {"txt3GPSeg2", Click::SetTiming, &TfrmZarvoTGD::txt3GPSeg2, nullptr, "4", 5, 1},
    {"txt3GPropDelay", Click::SetTiming, &TfrmZarvoTGD::txt3GPropDelay, nullptr, "7", 6, 1},
    {"txt3GSJumpW", Click::SetTiming, &TfrmZarvoTGD::txt3GSJumpW, nullptr, "1", 7, 1},
    {"txt3GBRP", Click::SetTiming, &TfrmZarvoTGD::txt3GBRP, nullptr, "2", 8, 2},
    {"lstBaudRateToUse", Click::SetBitRate, nullptr, &TfrmZarvoTGD::lstBaudRateToUse, "500000", 1, 0},
};

bool readsDecimal(Click click) { return click == Click::SetTiming || click == Click::SetBitRate; }

QString fromUtf8(const std::string& text) {
    // Decoded keeping a leading byte order mark, which QString::fromUtf8 drops.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

// Types a text the way an engineer puts a long one in: pasted from the
// clipboard over everything the box holds.
void paste(QLineEdit* edit, const std::string& text) {
    QApplication::clipboard()->setText(fromUtf8(text));
    edit->selectAll();
    edit->paste();
}

class TextInputTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        OpenDevice();
        if (HasFatalFailure()) return;
        form->lstTxNetwork->SetItemIndex(1);  // HS CAN
        for (const Box& box : allBoxes) Put(box, box.normalText);
    }

    void Put(const Box& box, const std::string& text) {
        if (box.edit)
            (form->*box.edit)->SetText(text);
        else
            (form->*box.combo)->SetText(text);
    }
    std::string TextOf(const Box& box) const {
        return box.edit ? (form->*box.edit)->Text() : (form->*box.combo)->Text();
    }

    // Clicks the box's button and returns what it sent: the bytes handed to
    // the library, or the arguments of the bit-rate call; nothing when it
    // sent nothing.
    std::optional<Sent> ClickAndTakeSent(Click click) {
        ForgetCallsAndBoxes();
        const char* entryPoint = nullptr;
        switch (click) {
            case Click::TransmitCan:
            case Click::TransmitHeader:
                form->lstTxNetwork->SetItemIndex(click == Click::TransmitCan ? 1 : 6);  // HS CAN, J1708
                form->cmdTransmit->Click();
                entryPoint = "qelzarTxMessages";
                break;
            case Click::SendCnf:
                form->cmdSendHSCanInformation->Click();
                entryPoint = "qelzarSendConfiguration";
                break;
            case Click::SetTiming:
                form->cmd3GSetSettings->Click();
                entryPoint = "qelzarSetTeskSettings";
                break;
            case Click::SetBitRate:
                form->cmdSetBitRate->Click();
                entryPoint = "qelzarSetBitRate";
                break;
        }
        const auto calls = sim->Calls(entryPoint);
        EXPECT_LE(calls.size(), 1u) << entryPoint;
        if (calls.empty()) return std::nullopt;
        if (click == Click::SetBitRate) return calls[0].args;
        return Sent(calls[0].data.begin(), calls[0].data.end());
    }

    // The boxes a click that sent something may show; the first is the one
    // of the normal texts.
    static std::vector<std::string> SentBoxes(Click click) {
        switch (click) {
            case Click::TransmitCan:
            case Click::TransmitHeader: return {};
            case Click::SendCnf: return {"Configuration Successfull"};
            case Click::SetTiming: return {"Settings Sent to device"};
            case Click::SetBitRate: return {"Bit Rate Set", "Problem Setting Bit Rate"};
        }
        return {};
    }
    void ExpectSentBox(Click click, bool normalTexts) {
        auto expected = SentBoxes(click);
        if (normalTexts && !expected.empty()) expected.resize(1);
        if (expected.empty()) {
            EXPECT_TRUE(boxes.boxes.empty()) << Shown(boxes.Texts());
            EXPECT_EQ(form->lblStatus->Caption(), "lblStatus");
            return;
        }
        ASSERT_EQ(boxes.boxes.size(), 1u) << Shown(boxes.Texts());
        EXPECT_NE(std::find(expected.begin(), expected.end(), boxes.boxes[0].text), expected.end())
            << Shown(boxes.boxes[0].text);
    }
    // What is sent with the box holding a text of this value, the other
    // boxes holding their normal texts.
    static Sent WithValue(Sent sent, const Box& box, std::uint32_t value) {
        if (box.bytes == 0) {
            sent.at(static_cast<std::size_t>(box.at)) = static_cast<std::int32_t>(value);
        } else {
            for (int i = 0; i < box.bytes; ++i)
                sent.at(static_cast<std::size_t>(box.at + i)) = (value >> (8 * i)) & 0xFF;
        }
        return sent;
    }

    // Every box holds its normal text, except this one, which holds text.
    void ExpectTexts(const Box& changed, const std::string& text) {
        for (const Box& box : allBoxes)
            ExpectHolds(box, std::string(box.name) == changed.name ? text : box.normalText);
    }
    void ExpectHolds(const Box& box, const std::string& text) {
        const std::string held = TextOf(box);
        EXPECT_TRUE(held == text) << box.name << " holds " << Shown(held) << " instead of " << Shown(text);
    }
};

class EveryTextInEveryBox : public TextInputTest, public ::testing::WithParamInterface<Box> {};

TEST_P(EveryTextInEveryBox, GivesItsValueOrTheConversionErrorAndStaysAsTyped) {
    const Box& box = GetParam();
    const auto normal = ClickAndTakeSent(box.click);
    ASSERT_TRUE(normal.has_value()) << "the normal texts send nothing";
    ExpectSentBox(box.click, true);

    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(std::string(box.name) + " holding " + c.name);
        Put(box, c.text);

        const auto sent = ClickAndTakeSent(box.click);

        if (!readsDecimal(box.click) || c.decimal) {
            const std::uint32_t value = readsDecimal(box.click) ? static_cast<std::uint32_t>(*c.decimal) : c.hex;
            ASSERT_TRUE(sent.has_value()) << "nothing sent";
            EXPECT_EQ(*sent, WithValue(*normal, box, value));
            ExpectSentBox(box.click, false);
        } else {
            EXPECT_FALSE(sent.has_value()) << "sent although the text is no integer";
            ExpectOnlyConversionError(c.quoted);
        }
        ExpectTexts(box, c.text);

        // The window goes on: the normal text sends what it sent before.
        Put(box, box.normalText);
        const auto again = ClickAndTakeSent(box.click);
        ASSERT_TRUE(again.has_value()) << "nothing sent after the case";
        EXPECT_EQ(*again, *normal);
        ExpectSentBox(box.click, true);
        EXPECT_TRUE(FormState::portOpen(*form));
    }
}

INSTANTIATE_TEST_SUITE_P(TextInput, EveryTextInEveryBox, ::testing::ValuesIn(allBoxes),
                         [](const ::testing::TestParamInfo<Box>& param) { return std::string(param.param.name); });

// The timing boxes are read one after the other; the first that holds no
// integer ends the click, whatever the boxes after it hold.
TEST_F(TextInputTest, TimingBoxThatIsNoIntegerIsReportedBeforeTheBoxesAfterIt) {
    std::vector<const Box*> timing;
    for (const Box& box : allBoxes)
        if (box.click == Click::SetTiming) timing.push_back(&box);
    ASSERT_EQ(timing.size(), 5u);
    for (std::size_t i = 0; i < timing.size(); ++i) {
        SCOPED_TRACE(timing[i]->name);
        for (std::size_t j = i + 1; j < timing.size(); ++j) Put(*timing[j], "\t");
        Put(*timing[i], std::string(Megabyte, 'x'));

        EXPECT_FALSE(ClickAndTakeSent(Click::SetTiming).has_value());
        ExpectOnlyConversionError(std::string(32, 'x') + ellipsis);
        EXPECT_EQ(sim->CallNames(), (std::vector<std::string>{"qelzarGetTeskSettings"}));
        ExpectHolds(*timing[i], std::string(Megabyte, 'x'));
        for (std::size_t j = i + 1; j < timing.size(); ++j) ExpectHolds(*timing[j], "\t");

        for (const Box* box : timing) Put(*box, box->normalText);
    }
    EXPECT_TRUE(ClickAndTakeSent(Click::SetTiming).has_value());
    ExpectOnlyBox("Settings Sent to device");
}

// The channel box is read by its selection only: any text typed into it
// selects no entry, whatever it is, and the typed text stays.
TEST_F(TextInputTest, TypingIntoTheChannelBoxLeavesNoNetworkSelected) {
    QLineEdit* edit = static_cast<QComboBox*>(form->lstNetworkBaudRate->Widget())->lineEdit();
    ASSERT_NE(edit, nullptr);
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        paste(edit, c.text);
        EXPECT_EQ(form->lstNetworkBaudRate->ItemIndex(), -1);

        EXPECT_FALSE(ClickAndTakeSent(Click::SetBitRate).has_value());
        ExpectOnlyBox("Incorrect Network selected");
        const std::string typed = form->lstNetworkBaudRate->Text();
        EXPECT_TRUE(typed == c.text) << "the channel box holds " << Shown(typed) << " instead of " << Shown(c.text);

        // Picking a channel again sets its rate.
        form->lstNetworkBaudRate->SetItemIndex(0);
        const auto sent = ClickAndTakeSent(Click::SetBitRate);
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(*sent, (Sent{FormState::deviceHandle(*form), 500000, 1}));
        ExpectOnlyBox("Bit Rate Set");
    }
}

}  // namespace
