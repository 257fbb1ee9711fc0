// The configuration handlers: the classic block, the quick bit rate, the
// third-generation bit timing and the ISO 15765 receive-parameter call.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tests/form_fixture.h"

using Texts = std::vector<std::string>;
using Args = std::vector<std::int64_t>;

namespace {

// Builds the line expected for one byte: the index in decimal without padding, the value as two
// upper-case hex digits, so index 9 with 0x3F gives "Byte Number-9 Byte Data-3F". The longest line
// of a 1024-byte block has 29 characters, well within the buffer.
std::string blockLine(int index, std::uint8_t value) {
    char line[48];
    std::snprintf(line, sizeof line, "Byte Number-%d Byte Data-%02X", index, value);
    return line;
}

// Stands in for the library's read of the block, to see the byte count the
// handler hands in; the read itself goes on to the simulated device.
GetConfigurationFn simulatedGetConfiguration = nullptr;
// Shared by the whole test program and not reset by the fixture, so a test that uses it clears it
// first.
std::vector<std::int32_t> countsHandedIn;
// Notes the count before passing the call on, because the same pointer goes to the simulated read,
// which may store another value there. simulatedGetConfiguration must be set before the first call
// arrives here.
std::int32_t getConfigurationSeeingCount(std::int32_t handle, std::uint8_t* block, std::int32_t* byteCount) {
    countsHandedIn.push_back(*byteCount);
    return simulatedGetConfiguration(handle, block, byteCount);
}

// Argument i of a logged call; a call logged with too few arguments fails
// the test instead of reading past them.
std::int64_t argOf(const SimCall& call, std::size_t i) {
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns one. The test is marked failed and INT64_MIN goes back, a value
    // that no expectation here asks for.
    EXPECT_LT(i, call.args.size()) << call.name << " was logged with " << call.args.size() << " arguments";
    return i < call.args.size() ? call.args[i] : INT64_MIN;
}

// Every byte distinct from its neighbours, byte 0 zero.
std::vector<std::uint8_t> patternBlock() {
    // The step of 7 wraps within a byte: byte 9 is 63 (3F) and byte 1023 is 7161, of which F9 is
    // left. Bytes 520 to 522 become 38, 3F and 46, which differ from every register value the send
    // test writes there, so a write that did not happen shows.
    std::vector<std::uint8_t> block(1024);
    for (int i = 0; i < 1024; ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    return block;
}

}  // namespace

// Common ground of the configuration tests: a device is opened first, then a block or record may
// be stored directly through the library, and only then are buttons clicked. The helpers that
// prepare a state forget the calls and boxes they caused, so exact counts in a test refer to the
// clicks alone.
class ConfigTest : public FormTest {
protected:
    // Attaches one device of this type, opens it, and forgets what that did.
    void Open(std::int32_t type) {
        sim->SetDevices({{type, 4711}});
        OpenDevice();
        ForgetCallsAndBoxes();
    }
    // Read from the form at each call, so a test that makes the window close the port has to keep
    // the value beforehand.
    std::int32_t Handle() const { return FormState::deviceHandle(*form); }

    // Stores a block on the open device through the library itself.
    void StoreBlock(std::vector<std::uint8_t> block) {
        // A failed ASSERT leaves only this helper and the calling test goes on. The size is
        // checked because the library is told 1024 bytes whatever the vector holds.
        ASSERT_EQ(block.size(), 1024u);
        ASSERT_NE(qelzarSendConfiguration(Handle(), block.data(), 1024), 0);
        ForgetCallsAndBoxes();
    }
    // The device's block as the library reports it now.
    std::vector<std::uint8_t> DeviceBlock() {
        // This read is logged like one of the window's, so count the calls of a click before using
        // it. The count goes in as the room in the block, and a result of 0 means failure.
        std::vector<std::uint8_t> block(1024);
        std::int32_t count = 1024;
        EXPECT_NE(qelzarGetConfiguration(Handle(), block.data(), &count), 0);
        return block;
    }
};

// --- classic configuration block ------------------------------------------------------

class ConfigBlockTest : public ConfigTest {};

// The line added beforehand shows that the handler empties the list before filling it: if it were
// kept, there would be 1025 lines. The literal texts for bytes 0, 9 and 1023 pin the format
// independently of blockLine, which could otherwise be wrong in the same way as the handler.
TEST_F(ConfigBlockTest, GetListsAll1024BytesWithTwoUpperCaseDigits) {
    Open(DeviceTypeOsko);
    const auto block = patternBlock();
    StoreBlock(block);
    form->lstConfigInformation->Items().Add("earlier line");

    form->cmdGetConfig->Click();

    EXPECT_TRUE(boxes.boxes.empty());
    const auto lines = Lines(form->lstConfigInformation);
    ASSERT_EQ(lines.size(), 1024u);
    // ASSERT stops at the first wrong line instead of reporting up to 1024 failures.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(lines[i], blockLine(i, block[i]));
    EXPECT_EQ(lines[0], "Byte Number-0 Byte Data-00");
    EXPECT_EQ(lines[9], "Byte Number-9 Byte Data-3F");
    EXPECT_EQ(lines[1023], "Byte Number-1023 Byte Data-F9");

    const auto calls = sim->Calls("qelzarGetConfiguration");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(argOf(calls[0], 0), Handle());
}

// Sending starts with a read of the block, so both buttons meet the same failure. After it the old
// list must be gone, no send may follow, and the port stays open, unlike after a failed send.
TEST_F(ConfigBlockTest, FailedReadEmptiesTheListAndSendsNothing) {
    Open(DeviceTypeOsko);
    for (TButton* button : {form->cmdGetConfig, form->cmdSendHSCanInformation}) {
        SCOPED_TRACE(button->Name());
        form->lstConfigInformation->Items().Add("earlier line");
        // Forced anew for each button, so that the second click also meets a failing read.
        sim->Force("qelzarGetConfiguration", 0);

        button->Click();

        ExpectOnlyBox("Problem Getting Config Data");
        EXPECT_TRUE(Lines(form->lstConfigInformation).empty());
        EXPECT_EQ(sim->CallNames(), (Texts{"qelzarGetConfiguration"}));
        EXPECT_TRUE(FormState::portOpen(*form));
        ForgetCallsAndBoxes();
    }
}

// The texts of the three fields and the bytes they must become. The offsets run downwards: CNF1
// goes to byte 522, CNF2 to 521 and CNF3 to 520.
struct CnfCase {
    const char* cnf1;
    const char* cnf2;
    const char* cnf3;
    std::uint8_t byte522, byte521, byte520;
};

// Sending is a read, a change of three bytes and a write of the whole block. For the texts 3, b8
// and 5 the bytes 522, 521 and 520 become 03, B8 and 05, and the other 1021 must return exactly as
// they were read.
TEST_F(ConfigBlockTest, SendWritesOnlyTheThreeRegistersAndListsTheBlockAsRead) {
    const CnfCase cases[] = {
        {"1", "B8", "5", 0x01, 0xB8, 0x05},   // the texts the window starts with
        {"3", "b8", "5", 0x03, 0xB8, 0x05},   // lower case digits
        {"1FF", "", "7F", 0xFF, 0x00, 0x7F},  // wider than a byte keeps the low 8 bits; empty is 0
    };
    Open(DeviceTypeQuibCan2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cnf1) + "/" + c.cnf2 + "/" + c.cnf3);
        const auto before = patternBlock();
        // Each case starts again from the full pattern, so the registers written by the case
        // before cannot hide a missing write.
        StoreBlock(before);
        form->txtCNF1->SetText(c.cnf1);
        form->txtCNF2->SetText(c.cnf2);
        form->txtCNF3->SetText(c.cnf3);

        form->cmdSendHSCanInformation->Click();

        ExpectOnlyBox("Configuration Successfull");
        // The list shows the block before the new values went in.
        const auto lines = Lines(form->lstConfigInformation);
        ASSERT_EQ(lines.size(), 1024u);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(lines[i], blockLine(i, before[i]));

        auto expected = before;
        expected[522] = c.byte522;
        expected[521] = c.byte521;
        expected[520] = c.byte520;
        const auto sends = sim->Calls("qelzarSendConfiguration");
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(argOf(sends[0], 0), Handle());
        // Compares the whole block handed to the library, so a change outside the three registers
        // fails as well.
        EXPECT_EQ(sends[0].data, expected);
        EXPECT_EQ(form->txtCNF1->Text(), c.cnf1);  // the fields are not rewritten

        // A following read shows what the device now holds.
        ForgetCallsAndBoxes();
        form->cmdGetConfig->Click();
        // The list filled by the send still held the old bytes; only this second read brings the
        // new CNF2 value into it.
        EXPECT_EQ(Lines(form->lstConfigInformation)[521], blockLine(521, c.byte521));
        EXPECT_EQ(DeviceBlock(), expected);
    }
}

// The two handlers prepare the byte count differently: the Get button hands in 1024, the send
// button 0. The send still succeeds here, so the simulated read accepts a count of 0.
TEST_F(ConfigBlockTest, ReadsHandInTheirOwnByteCount) {
    Open(DeviceTypeOsko);
    countsHandedIn.clear();
    {
        SlotOverride seeing(qelzarGetConfiguration, &getConfigurationSeeingCount);
        // Has to come before the clicks, as the replacement function calls through this pointer
        // and it starts out null.
        simulatedGetConfiguration = seeing.Saved<GetConfigurationFn>();
        form->cmdGetConfig->Click();
        form->cmdSendHSCanInformation->Click();
    }
    // The order of the clicks is the order of the entries: 1024 from Get, then 0 from the read
    // that precedes the send.
    EXPECT_EQ(countsHandedIn, (std::vector<std::int32_t>{1024, 0}));
    EXPECT_EQ(boxes.Texts(), (Texts{"Configuration Successfull"}));
}

// The count reported by the read is passed to the send, held between 0 and 1024: 700 stays 700,
// 1025 and 0x7FFFFFFF become 1024, and negative values become 0. Without these limits the library
// could be told of more bytes than the block has.
TEST_F(ConfigBlockTest, SendPassesTheReadCountKeptWithinTheBlock) {
    using SetConfigByteCountFn = std::int32_t (*)(std::int32_t deviceIndex, std::int32_t count);
    const auto setReportedCount = sim->Resolve<SetConfigByteCountFn>("zarsimSetConfigByteCount");
    ASSERT_NE(setReportedCount, nullptr);
    Open(DeviceTypeOsko);
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int,
    // so negating it would give a wider type.
    const std::pair<std::int32_t, std::int64_t> cases[] = {{1024, 1024}, {700, 700}, {0, 0},
                                                           {1025, 1024}, {0x7FFFFFFF, 1024}, {-1, 0},
                                                           {-2147483647 - 1, 0}};
    for (const auto& [reported, sent] : cases) {
        SCOPED_TRACE(reported);
        ASSERT_EQ(setReportedCount(0, reported), 1);
        // The result is forced to success so that the outcome of the click does not depend on how
        // the simulated device judges an unusual count.
        sim->Force("qelzarSendConfiguration", 1);
        form->cmdSendHSCanInformation->Click();
        const auto sends = sim->Calls("qelzarSendConfiguration");
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(argOf(sends[0], 2), sent);
        // The list shows all 1024 bytes whatever count was reported; the count only affects the
        // send.
        EXPECT_EQ(Lines(form->lstConfigInformation).size(), 1024u);
        ForgetCallsAndBoxes();
    }
}

// After a failed send the handler shows its box first and closes the port afterwards, exactly
// once. The window must then look closed, with its read timer stopped, Open enabled and Close
// disabled.
TEST_F(ConfigBlockTest, FailedSendClosesThePortOnceAndTheWindowShowsItClosed) {
    Open(DeviceTypeOsko);
    // Kept now, because the handler closes the port before the close call's argument is compared.
    const std::int32_t handle = Handle();
    // Switched on here so that finding it off afterwards proves that the handler stopped it.
    form->tmrReadZarvo->SetEnabled(true);
    sim->Force("qelzarSendConfiguration", 0);
    // Starts as true so that the test also fails if no box is ever shown and the callback never
    // runs.
    bool closedBeforeBoxWasClosed = true;
    // Runs while the box is showing and looks for a close call in the log at that moment. It
    // captures a local by reference, so it must be taken off before the test body ends.
    boxes.onShow = [&](const ShownBox&) { closedBeforeBoxWasClosed = !sim->Calls("qelzarClosePort").empty(); };

    form->cmdSendHSCanInformation->Click();

    ExpectOnlyBox("Problem Sending Configuration");
    EXPECT_FALSE(closedBeforeBoxWasClosed);
    const auto closes = sim->Calls("qelzarClosePort");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(argOf(closes[0], 0), handle);
    EXPECT_FALSE(FormState::portOpen(*form));
    EXPECT_FALSE(form->tmrReadZarvo->Enabled());
    EXPECT_TRUE(form->cmdOpen->Enabled());
    EXPECT_FALSE(form->cmdClose->Enabled());
    EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");

    // The window no longer offers the port, and the device opens again.
    boxes.onShow = nullptr;
    ForgetCallsAndBoxes();
    form->cmdGetConfig->Click();
    ExpectOnlyBox("Port is Not Open");
    ForgetCallsAndBoxes();
    OpenDevice();
}

// The quick-set buttons only fill in the fields: 500K gives 1, B8, 5 and 250K gives 3, B8, 5.
// Nothing goes to the device until the send button is pressed, so they work with the port open or
// closed.
TEST_F(ConfigBlockTest, QuickSetButtonsChangeOnlyTheThreeTexts) {
    struct Case {
        TButton* button;
        const char* cnf1;
    };
    // The pass without a device comes first, because nothing in this test closes the port again
    // once it is open.
    for (const bool withDevice : {false, true}) {
        if (withDevice) Open(DeviceTypeOsko);
        for (const Case& c : {Case{form->cmdSet500K, "1"}, Case{form->cmdSet250K, "3"}}) {
            SCOPED_TRACE(c.button->Name() + (withDevice ? " with device" : " without device"));
            // Texts that neither button writes, so a field left untouched is noticed, also when
            // the button before had set the same value.
            form->txtCNF1->SetText("x");
            form->txtCNF2->SetText("y");
            form->txtCNF3->SetText("z");
            form->lstConfigInformation->Items().Clear();
            form->lstConfigInformation->Items().Add("earlier line");

            c.button->Click();

            EXPECT_EQ(form->txtCNF1->Text(), c.cnf1);
            EXPECT_EQ(form->txtCNF2->Text(), "B8");
            EXPECT_EQ(form->txtCNF3->Text(), "5");
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_TRUE(sim->Calls().empty());
            EXPECT_EQ(Lines(form->lstConfigInformation), (Texts{"earlier line"}));
            EXPECT_EQ(FormState::portOpen(*form), withDevice);
        }
    }
}

// --- quick bit rate ------------------------------------------------------------------

class ConfigBitRateTest : public ConfigTest {};

// Neither the channel nor the rate is touched before the click, so this pins the choices the
// window starts with. The value is checked twice: in the logged call and in what the simulated
// device then holds.
TEST_F(ConfigBitRateTest, AtStartSetsNetwork1To20000) {
    Open(DeviceTypeTesk);
    form->cmdSetBitRate->Click();
    ExpectOnlyBox("Bit Rate Set");
    const auto calls = sim->Calls("qelzarSetBitRate");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Args{Handle(), 20000, 1}));
    using GetBitRateFn = double (*)(std::int32_t deviceIndex, std::int32_t network);
    const auto bitRate = sim->Resolve<GetBitRateFn>("zarsimGetBitRate");
    ASSERT_NE(bitRate, nullptr);
    EXPECT_EQ(bitRate(0, 1), 20000.0);
}

// The network number is not simply the position plus one: positions 0 to 3 give networks 1 to 4,
// but 4 gives 42 and 5 gives 44. The rate is parsed as a signed integer, so "+1000000" is sent as
// 1000000 and "-5" as -5.
TEST_F(ConfigBitRateTest, GoesToTheNetworkOfTheChannelAsTyped) {
    struct Case {
        int channel;
        const char* rate;
        std::int64_t sentRate, network;
    };
    const Case cases[] = {
        {0, "125000", 125000, 1}, {1, "125000", 125000, 2}, {2, "33333", 33333, 3},
        {3, "83333", 83333, 4},   {4, "500000", 500000, 42}, {5, "500000", 500000, 44},
        {0, "40000", 40000, 1},   // not in the list: passed as typed
        {1, "-5", -5, 2},         // no range test: the library decides
        {5, "+1000000", 1000000, 44},
    };
    Open(DeviceTypeTesk);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + " " + c.rate);
        form->lstNetworkBaudRate->SetItemIndex(c.channel);
        form->lstBaudRateToUse->SetText(c.rate);
        form->cmdSetBitRate->Click();
        // Only the call is checked here and not the box, since the library may accept or refuse
        // these rates.
        const auto calls = sim->Calls("qelzarSetBitRate");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, (Args{Handle(), c.sentRate, c.network}));
        ForgetCallsAndBoxes();
    }
}

// Only 0 counts as failure; any other result, even a negative one such as -7, is shown as success.
TEST_F(ConfigBitRateTest, BoxFollowsTheResult) {
    Open(DeviceTypeTesk);
    sim->Force("qelzarSetBitRate", 0);
    form->cmdSetBitRate->Click();
    ExpectOnlyBox("Problem Setting Bit Rate");
    ForgetCallsAndBoxes();
    sim->Force("qelzarSetBitRate", -7);
    form->cmdSetBitRate->Click();
    ExpectOnlyBox("Bit Rate Set");
}

// The whole text must be a decimal number that fits 32 signed bits: a trailing space, a 0x prefix
// and 2147483648, one above the maximum, are all refused. The conversion comes before the library
// call, so nothing is sent.
TEST_F(ConfigBitRateTest, RateThatIsNoIntegerSendsNothing) {
    Open(DeviceTypeTesk);
    for (const char* rate : {"abc", "", "20000 ", "2147483648", "0x100"}) {
        SCOPED_TRACE(std::string("'") + rate + "'");
        form->lstBaudRateToUse->SetText(rate);
        form->cmdSetBitRate->Click();
        ExpectOnlyConversionError(rate);
        EXPECT_TRUE(sim->Calls().empty());
        EXPECT_TRUE(FormState::portOpen(*form));
        ForgetCallsAndBoxes();
    }
    // The window goes on.
    form->lstBaudRateToUse->SetText("250000");
    form->cmdSetBitRate->Click();
    ExpectOnlyBox("Bit Rate Set");
}

// Both inputs are wrong, yet only the network is reported, which shows that the channel is checked
// before the rate is converted. The rate remains "abc" for the second click as well.
TEST_F(ConfigBitRateTest, NoChannelSelectedIsReportedBeforeTheRateIsRead) {
    Open(DeviceTypeTesk);
    form->lstBaudRateToUse->SetText("abc");
    form->lstNetworkBaudRate->SetItemIndex(-1);
    form->cmdSetBitRate->Click();
    ExpectOnlyBox("Incorrect Network selected");
    ForgetCallsAndBoxes();
    // Typed over a valid choice, a name that matches no entry leaves no
    // channel selected.
    form->lstNetworkBaudRate->SetItemIndex(0);
    ASSERT_EQ(form->lstNetworkBaudRate->Text(), "HSCAN");
    QLineEdit* edit = qobject_cast<QComboBox*>(form->lstNetworkBaudRate->Widget())->lineEdit();
    // Selects the present text so that the typed keys replace it instead of being added to it.
    edit->selectAll();
    QTest::keyClicks(edit, "HSCAN4");
    EXPECT_EQ(form->lstNetworkBaudRate->Text(), "HSCAN4");
    form->cmdSetBitRate->Click();
    ExpectOnlyBox("Incorrect Network selected");
    EXPECT_TRUE(sim->Calls().empty());
}

// --- third-generation bit timing -------------------------------------------------------

namespace {
// The two third-generation models, for tests that run over both.
struct ThirdGeneration {
    const char* model;
    std::int32_t type;
    // Must equal the size of the model's settings structure: StoreRecord copies that many bytes
    // out of a vector of this length, and the calls are expected to pass it as their size
    // argument.
    int size;
    const char* get;
    const char* set;
    const char* readFailure;
    const char* sendFailure;
};
// The texts are compared exactly, including the different spelling of QCAN3 in its read and send
// messages.
const ThirdGeneration thirdGeneration[] = {
    {"TESK", DeviceTypeTesk, 284, "qelzarGetTeskSettings", "qelzarSetTeskSettings",
     "Problem reading TESK configuration", "Problem Sending TESK configuration"},
    {"QCAN3", DeviceTypeQuibCan3, 40, "qelzarGetQCAN3Settings", "qelzarSetQCAN3Settings",
     "Problem reading QCAN3 configuration", "Problem Sending Qcan3 configuration"},
};
}  // namespace

class Config3GTest : public ConfigTest {
protected:
    // A record in which every byte differs from its neighbours, with this
    // bit timing in can1.
    static std::vector<std::uint8_t> Record(int size, std::uint8_t seg1, std::uint8_t seg2, std::uint8_t prop,
                                            std::uint8_t sync, std::uint16_t brp) {
        // Fills the record with a pattern and then puts the timing at fixed offsets: byte 1 the
        // flag, bytes 4 to 7 seg1, seg2, prop and sync, bytes 8 and 9 the brp. The pattern in all
        // other bytes reveals a handler that changes or loses them.
        std::vector<std::uint8_t> record(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) record[i] = static_cast<std::uint8_t>(0x30 + i * 3);
        // Checked: a record too short for can1's bytes throws rather than
        // being written past its end.
        record.at(1) = 0;  // SetBaudrate
        record.at(4) = seg1;
        record.at(5) = seg2;
        record.at(6) = prop;
        record.at(7) = sync;
        // Low byte first: 300 is 0x012C and is stored as 44, 1.
        record.at(8) = static_cast<std::uint8_t>(brp & 0xFF);
        record.at(9) = static_cast<std::uint8_t>(brp >> 8);
        return record;
    }
    // Stores the record on the open device through the library itself.
    void StoreRecord(const ThirdGeneration& g, std::vector<std::uint8_t> record) {
        std::int32_t result = 0;
        // Each model has its own structure and library call, so the raw bytes are copied into the
        // matching type before they are handed over.
        if (g.type == DeviceTypeTesk) {
            TeskSettings r;
            std::memcpy(&r, record.data(), sizeof r);
            result = qelzarSetTeskSettings(Handle(), &r, sizeof r, 1);
        } else {
            QCAN3Settings r;
            std::memcpy(&r, record.data(), sizeof r);
            result = qelzarSetQCAN3Settings(Handle(), &r, sizeof r, 1);
        }
        ASSERT_NE(result, 0);
        ForgetCallsAndBoxes();
    }
};

// The values are chosen to expose a signed reading: as signed numbers 200 would show as -56, 255
// as -1 and 40000 as -25536.
TEST_F(Config3GTest, GetShowsTheFiveValuesUnsigned) {
    for (const auto& g : thirdGeneration) {
        SCOPED_TRACE(g.model);
        // The device of the previous model must be closed before the next is attached and opened;
        // on the first pass no port is open.
        if (FormState::portOpen(*form)) form->cmdClose->Click();
        Open(g.type);
        StoreRecord(g, Record(g.size, 200, 17, 3, 255, 40000));

        form->cmd3GGetSettings->Click();

        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(TimingBoxTexts(), (Texts{"200", "17", "3", "255", "40000"}));
        const auto gets = sim->Calls(g.get);
        ASSERT_EQ(gets.size(), 1u);
        EXPECT_EQ(argOf(gets[0], 0), Handle());
        EXPECT_EQ(argOf(gets[0], 2), g.size);
        EXPECT_TRUE(sim->Calls(g.set).empty());
    }
}

struct TimingCase {
    const char *seg1, *seg2, *prop, *sync, *brp;
    std::uint8_t byte4, byte5, byte6, byte7, byte8, byte9;
};

// Set reads the record, replaces the five timing values and the flag in byte 1, and writes
// everything back. Values too large for their field keep their low bits: 256 becomes 0, 511
// becomes 255, -1 becomes 255 in a byte and 0xFFFF in the brp.
TEST_F(Config3GTest, SetChangesOnlyTheTimingOfTheFirstChannel) {
    const TimingCase cases[] = {
        {"1", "2", "3", "4", "300", 1, 2, 3, 4, 44, 1},
        {"256", "-1", "255", "0", "65536", 0, 255, 255, 0, 0, 0},  // low 8 and 16 bits
        {"-256", "511", "+7", "-0", "-1", 0, 255, 7, 0, 0xFF, 0xFF},
        {"2147483647", "-2147483648", "12", "13", "65535", 0xFF, 0, 12, 13, 0xFF, 0xFF},
    };
    for (const auto& g : thirdGeneration) {
        if (FormState::portOpen(*form)) form->cmdClose->Click();
        Open(g.type);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(g.model) + " " + c.seg1 + "/" + c.seg2 + "/" + c.prop + "/" + c.sync + "/" +
                         c.brp);
            const auto before = Record(g.size, 9, 8, 7, 6, 0x1234);
            StoreRecord(g, before);
            TypeIntoTimingBoxes(c.seg1, c.seg2, c.prop, c.sync, c.brp);

            form->cmd3GSetSettings->Click();

            ExpectOnlyBox("Settings Sent to device");
            // The read has to come first, because the bytes the window does not show can only come
            // from the device.
            EXPECT_EQ(sim->CallNames(), (Texts{g.get, g.set}));
            const auto sets = sim->Calls(g.set);
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(argOf(sets[0], 0), Handle());
            EXPECT_EQ(argOf(sets[0], 2), g.size);
            EXPECT_EQ(argOf(sets[0], 3), 1);
            auto expected = before;
            // The stored record has 0 here, so the 1 can only come from the handler.
            expected[1] = 1;  // SetBaudrate
            expected[4] = c.byte4;
            expected[5] = c.byte5;
            expected[6] = c.byte6;
            expected[7] = c.byte7;
            expected[8] = c.byte8;
            expected[9] = c.byte9;
            EXPECT_EQ(sets[0].data, expected);
            // The boxes keep what was typed, "256" for example, although 0 was sent.
            EXPECT_EQ(TimingBoxTexts(), (Texts{c.seg1, c.seg2, c.prop, c.sync, c.brp}));
        }
    }
}

// The bytes alone would not reveal a signed display, since -56 cut to a byte is 200 again. The
// texts are therefore checked as well, after a second read.
TEST_F(Config3GTest, GetThenSetWritesTheRecordBackWithTheFlagSet) {
    for (const auto& g : thirdGeneration) {
        SCOPED_TRACE(g.model);
        if (FormState::portOpen(*form)) form->cmdClose->Click();
        Open(g.type);
        const auto before = Record(g.size, 200, 17, 3, 255, 40000);
        StoreRecord(g, before);

        form->cmd3GGetSettings->Click();
        form->cmd3GSetSettings->Click();

        ExpectOnlyBox("Settings Sent to device");
        const auto sets = sim->Calls(g.set);
        ASSERT_EQ(sets.size(), 1u);
        auto expected = before;
        expected[1] = 1;
        EXPECT_EQ(sets[0].data, expected);
        // and the device reports it so.
        ForgetCallsAndBoxes();
        form->cmd3GGetSettings->Click();
        EXPECT_EQ(TimingBoxTexts(), (Texts{"200", "17", "3", "255", "40000"}));
    }
}

// The record is read before the boxes are converted, so a bad text leaves one read and no write in
// the log. 4294967296 is refused although its low 32 bits are 0: a text must first fit 32 bits,
// and only then is it cut to the field's width.
TEST_F(Config3GTest, BoxThatIsNoIntegerStopsTheSetAfterTheRead) {
    struct Case {
        const char *seg1, *seg2, *prop, *sync, *brp, *bad;
    };
    const Case cases[] = {
        {"N/A", "N/A", "N/A", "N/A", "N/A", "N/A"},  // Get never pressed
        {"1", "2", "", "4", "5", ""},
        {"1", "2", "3", "4", "65536x", "65536x"},
        {"1", "2", "3", "4294967296", "5", "4294967296"},
    };
    Open(DeviceTypeTesk);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        TypeIntoTimingBoxes(c.seg1, c.seg2, c.prop, c.sync, c.brp);
        form->cmd3GSetSettings->Click();
        ExpectOnlyConversionError(c.bad);
        EXPECT_EQ(sim->CallNames(), (Texts{"qelzarGetTeskSettings"}));
        EXPECT_EQ(TimingBoxTexts(), (Texts{c.seg1, c.seg2, c.prop, c.sync, c.brp}));
        EXPECT_TRUE(FormState::portOpen(*form));
        ForgetCallsAndBoxes();
    }
}

// Unlike the classic block, a failed write of a settings record does not close the port: the next
// press of Set succeeds without opening the device again.
TEST_F(Config3GTest, FailuresAreNamedByModel) {
    for (const auto& g : thirdGeneration) {
        SCOPED_TRACE(g.model);
        if (FormState::portOpen(*form)) form->cmdClose->Click();
        Open(g.type);
        TypeIntoTimingBoxes("1", "2", "3", "4", "5");

        // A failed read leaves the boxes alone and sends nothing, from either button.
        for (TButton* button : {form->cmd3GGetSettings, form->cmd3GSetSettings}) {
            SCOPED_TRACE(button->Name());
            sim->Force(g.get, 0);
            button->Click();
            ExpectOnlyBox(g.readFailure);
            EXPECT_EQ(sim->CallNames(), (Texts{g.get}));
            EXPECT_EQ(TimingBoxTexts(), (Texts{"1", "2", "3", "4", "5"}));
            ForgetCallsAndBoxes();
        }

        // A failed write keeps the typed texts, and Set can be pressed again.
        sim->Force(g.set, 0);
        form->cmd3GSetSettings->Click();
        ExpectOnlyBox(g.sendFailure);
        EXPECT_EQ(TimingBoxTexts(), (Texts{"1", "2", "3", "4", "5"}));
        ForgetCallsAndBoxes();
        form->cmd3GSetSettings->Click();
        ExpectOnlyBox("Settings Sent to device");
    }
}

// The device type is checked before any library call, so the log stays empty. The two buttons use
// different texts: only Get adds "unsupported device".
TEST_F(Config3GTest, ClassicDevicesHaveNoSettingsRecord) {
    for (const std::int32_t type : {DeviceTypeOsko, DeviceTypeQuibCan2}) {
        SCOPED_TRACE(type);
        if (FormState::portOpen(*form)) form->cmdClose->Click();
        Open(type);
        TypeIntoTimingBoxes("1", "2", "3", "4", "5");

        form->cmd3GGetSettings->Click();
        ExpectOnlyBox("Problem reading configuration, unsupported device");
        EXPECT_TRUE(sim->Calls().empty());
        ForgetCallsAndBoxes();
        form->cmd3GSetSettings->Click();
        ExpectOnlyBox("Problem reading configuration");
        EXPECT_TRUE(sim->Calls().empty());
        EXPECT_EQ(TimingBoxTexts(), (Texts{"1", "2", "3", "4", "5"}));
    }
}

// --- ISO 15765 receive parameters -----------------------------------------------------

class ConfigIsoTest : public ConfigTest {
protected:
    // The two handlers that no control is bound to.
    std::vector<TNotifyEvent> IsoHandlers() {
        // The handlers capture the fixture, so they may only be used while the test runs.
        return {[this](TObject* sender) { form->cmdDisableClick(sender); },
                [this](TObject* sender) { form->cmdClearStatusClick(sender); }};
    }
};

// The arguments are the same for both handlers, and a failing call is as silent as a successful
// one and leaves the port open.
TEST_F(ConfigIsoTest, BothHandlersMakeOneFixedCallAndShowNothing) {
    Open(DeviceTypeTesk);
    for (const TNotifyEvent& handler : IsoHandlers()) {
        for (const bool failing : {false, true}) {
            if (failing) sim->Force("qelzarSetISO15765RxParameters", 0);
            DispatchEvent(handler, nullptr);

            EXPECT_TRUE(boxes.boxes.empty());
            const auto calls = sim->Calls();
            ASSERT_EQ(calls.size(), 1u);
            ASSERT_EQ(calls[0].name, "qelzarSetISO15765RxParameters");
            const auto& a = calls[0].args;
            ASSERT_EQ(a.size(), 9u);
            EXPECT_EQ(a[0], Handle());
            EXPECT_EQ(a[1], 1);
            EXPECT_EQ(a[2], 0);
            // Arguments 3 and 4 only have to be non-zero, while the others must match exactly.
            EXPECT_NE(a[3], 0);
            EXPECT_NE(a[4], 0);
            EXPECT_EQ(a[5], 100);
            EXPECT_EQ(a[6], 3);
            EXPECT_EQ(a[7], 0);
            EXPECT_EQ(a[8], 0);
            // Both records, zero-filled.
            EXPECT_EQ(calls[0].data, std::vector<std::uint8_t>(72 + sizeof(DeviceMessage), 0));
            ForgetCallsAndBoxes();
        }
    }
    EXPECT_TRUE(FormState::portOpen(*form));
}
