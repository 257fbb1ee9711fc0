// The window against a device library that misbehaves: the simulator's
// hostile behaviours (simulator_control.h), each switched on alone, through
// real clicks. Every case ends with the behaviour switched off again and a
// normal read or click that must still work. The library's own side (never
// a write outside the caller's buffers, ZARVO_SIM_HOSTILE) is tested without
// a window, in simulator_device_test.cpp and simulator_environment_test.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "platform/vcl/strings.h"
#include "tests/form_fixture.h"

namespace {

using Texts = std::vector<std::string>;

constexpr std::int32_t ErrorInvalidNetwork = 3;
constexpr std::int32_t ErrorHsCanReceive = 0x201;
constexpr std::int32_t ErrorTxCountInvalid = 7;

std::string ErrorLine(const std::string& description) { return "Description = " + description + "\r\n"; }

// A handle far from 0 either way, as the shifting handles are.
bool FarFromZero(std::int32_t handle) { return handle >= (1 << 24) || handle < -(1 << 30); }

}  // namespace

class HostileLibraryTest : public FormTest {
protected:
    void TearDown() override {
        unsetenv("ZARVO_SIM_HOSTILE");
        FormTest::TearDown();
    }

    std::int32_t Handle() const { return FormState::deviceHandle(*form); }

    // Another program in the same process opens the first device, straight
    // through the library; returns its handle (0 when the open failed).
    static std::int32_t OpenAsAnotherProgram() {
        ZarDevice device{};
        std::int32_t count = 1;
        if (qelzarFindZarDevices(0xFFFF, &device, &count) != 1) return 0;
        std::uint8_t map[NetworkMapSize] = {};
        std::int32_t handle = 0;
        return qelzarOpenZarDevice(&device, &handle, map, 1, 0) == 1 ? handle : 0;
    }

    // A new window with a fresh load of the library, reset for a test.
    void FreshWindow() {
        DestroyForm();
        Application->CreateForm(form);
        sim = std::make_unique<SimulatorControl>(libraryModule);
        ASSERT_TRUE(sim->Loaded());
        sim->Reset();
        ForgetCallsAndBoxes();
    }

    // Empties the device's receive and error queues, with no hostile
    // behaviour on.
    void Drain() {
        sim->SetHostile(0);
        std::int32_t count = 0, errors = 0, numbers[600];
        ASSERT_EQ(qelzarGetMessages(Handle(), messageBuffer, &count, &errors), 1);
        ASSERT_EQ(qelzarGetErrorMessages(Handle(), numbers, &count), 1);
        ForgetCallsAndBoxes();
    }

    // With every behaviour off: one more record, and Get Messages shows it
    // (newest first) after the leftQueued records still waiting.
    void ExpectNormalRead(int leftQueued) {
        sim->SetHostile(0);
        ASSERT_TRUE(sim->Queue(CanRecord(NETID_MSCAN, 0x3B1, {0xAA}), 7.0));
        const std::int32_t before = FormState::messageCount(*form);
        form->cmdGetMessages->Click();
        EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: " + IntToStr(leftQueued + 1));
        const Texts lines = Lines(form->lstMessages);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(leftQueued + 1));
        EXPECT_EQ(lines[0], IntToStr(before + leftQueued + 1) + " 7.0000 MS CAN Arb ID : 0x3B1 DLC: 1  AA");
        EXPECT_TRUE(boxes.boxes.empty());
    }

    // With every behaviour off: one more error, and Read Errors lists it
    // last, after the leftQueued errors still waiting.
    void ExpectNormalErrorRead(int leftQueued) {
        sim->SetHostile(0);
        ASSERT_TRUE(sim->QueueError(ErrorTxCountInvalid));
        form->cmdReadErrors->Click();
        const Texts lines = Lines(form->lstErrors);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(leftQueued + 1));
        EXPECT_EQ(lines.back(), ErrorLine(ErrorShortText(ErrorTxCountInvalid)));
    }

    // Every logged call of these entry points names this handle first.
    void ExpectCallsWith(std::int32_t handle, const std::set<std::string>& entryPoints) {
        int seen = 0;
        for (const SimCall& call : sim->Calls()) {
            if (!entryPoints.count(call.name)) continue;
            ++seen;
            ASSERT_FALSE(call.args.empty()) << call.name;
            EXPECT_EQ(call.args[0], handle) << call.name;
        }
        EXPECT_GT(seen, 0);
    }
};

// --- the reads: counts, time stamps, lengths ----------------------------------------

TEST_F(HostileLibraryTest, ReceivedRecordsUnderEachHostileRead) {
    // Three records, queued anew for each case, and one waiting error. The
    // lines leave out their number: the list ends with these, oldest last,
    // numbered on from the window's count.
    struct Case {
        const char* name;
        std::int32_t behaviour;
        const char* status;
        const char* errors;
        int lineCount;
        Texts oldestLines;  // newest first, without the number and its blank
        int leftQueued;     // records the read left in the device
    };
    const Case cases[] = {
        {"none", 0, "Messages Read: 3", "Errors : 1", 3,
         {"3.0000 Transmit MS CAN Arb ID : 0x1ABCD Xtd DLC: 0 ", "2.2500 J1850 VPW  48 6B 10  41 0D 32",
          "1.5000 HS CAN Arb ID : 0x7E8 DLC: 3  41 0D 32"},
         0},
        // The buffer holds 20000 records: that many lines, the three read
        // among them, the label as the library said.
        {"huge-counts", ZarsimHostileHugeCounts, "Messages Read: 1000000000", "Errors : 1000000000", 20000,
         {"3.0000 Transmit MS CAN Arb ID : 0x1ABCD Xtd DLC: 0 ", "2.2500 J1850 VPW  48 6B 10  41 0D 32",
          "1.5000 HS CAN Arb ID : 0x7E8 DLC: 3  41 0D 32"},
         0},
        // No line at all; the records wait in the device.
        {"negative-counts", ZarsimHostileNegativeCounts, "Messages Read: -5", "Errors : -5", 0, {}, 3},
        {"nonfinite-stamps", ZarsimHostileNonFiniteStamps, "Messages Read: 3", "Errors : 1", 3,
         {"-INF Transmit MS CAN Arb ID : 0x1ABCD Xtd DLC: 0 ", "INF J1850 VPW  48 6B 10  41 0D 32",
          "NAN HS CAN Arb ID : 0x7E8 DLC: 3  41 0D 32"},
         0},
        // The lengths show as claimed; never more than 8 data and 4 header
        // bytes.
        {"oversized-lengths", ZarsimHostileOversizedLengths, "Messages Read: 3", "Errors : 1", 3,
         {"3.0000 Transmit MS CAN Arb ID : 0x1ABCD Xtd DLC: 255  00 00 00 00 00 00 00 00",
          "2.2500 J1850 VPW  48 6B 10 00  41 0D 32 00 00 00 00 00",
          "1.5000 HS CAN Arb ID : 0x7E8 DLC: 255  41 0D 32 00 00 00 00 00"},
         0},
    };
    OpenDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drain();
        ASSERT_TRUE(sim->Queue(CanRecord(NETID_HSCAN, 0x7E8, {0x41, 0x0D, 0x32}), 1.5));
        ASSERT_TRUE(sim->Queue(HeaderRecord(NETID_JVPW, {0x48, 0x6B, 0x10}, {0x41, 0x0D, 0x32}), 2.25));
        ASSERT_TRUE(sim->Queue(CanRecord(NETID_MSCAN, 0x1ABCD, {}, StatusExtendedId | StatusTransmitted), 3.0));
        ASSERT_TRUE(sim->QueueError(ErrorInvalidNetwork));
        sim->SetHostile(c.behaviour);
        const std::int32_t before = FormState::messageCount(*form);

        form->cmdGetMessages->Click();

        EXPECT_EQ(form->lblStatus->Caption(), c.status);
        EXPECT_EQ(form->lblErrorStatus->Caption(), c.errors);
        const Texts lines = Lines(form->lstMessages);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.lineCount));
        EXPECT_EQ(FormState::messageCount(*form), before + c.lineCount);
        for (std::size_t k = 0; k < c.oldestLines.size(); ++k) {
            const std::size_t fromEnd = c.oldestLines.size() - 1 - k;
            EXPECT_EQ(lines[lines.size() - 1 - fromEnd], IntToStr(before + static_cast<int>(fromEnd) + 1) + " " +
                                                             c.oldestLines[k]);
        }
        EXPECT_TRUE(boxes.boxes.empty());

        ExpectNormalRead(c.leftQueued);
    }
}

TEST_F(HostileLibraryTest, AutoReadTicksTakeTurnsOfHugeAndNegativeCounts) {
    OpenDevice();
    ForgetCallsAndBoxes();
    form->chkAutoRead->Click();
    ASSERT_TRUE(form->tmrReadZarvo->Enabled());
    sim->SetHostile(ZarsimHostileHugeCounts | ZarsimHostileNegativeCounts);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sim->Queue(CanRecord(NETID_HSCAN, 0x100 + i, {}), 0.5));

    form->tmrReadZarvoTimer(form->tmrReadZarvo);
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 1000000000");
    EXPECT_EQ(form->lstMessages->Items().Count(), 20000);
    EXPECT_EQ(form->lstMessages->Items().Strings(19999), "1 0.5000 HS CAN Arb ID : 0x100 DLC: 0 ");

    form->tmrReadZarvoTimer(form->tmrReadZarvo);
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: -5");
    EXPECT_EQ(form->lblErrorStatus->Caption(), "Errors : -5");
    EXPECT_EQ(form->lstMessages->Items().Count(), 0);
    EXPECT_EQ(FormState::messageCount(*form), 20000);

    EXPECT_TRUE(form->tmrReadZarvo->Enabled());
    EXPECT_TRUE(boxes.boxes.empty());
    ExpectNormalRead(0);
}

// --- the error list ------------------------------------------------------------------

TEST_F(HostileLibraryTest, ErrorListUnderEachHostileRead) {
    OpenDevice();
    const std::string invalidNetwork = ErrorShortText(ErrorInvalidNetwork);
    const std::string hsCanReceive = ErrorShortText(ErrorHsCanReceive);
    const std::string unnumbered = ErrorShortText(0);  // the zeroed rest of the window's buffer
    ASSERT_FALSE(invalidNetwork.empty());
    ASSERT_LT(hsCanReceive.size(), 100u);
    // The description cut at the end of the window's 100-byte buffer: the
    // text, then the dots the library filled the buffer with.
    auto filled = [](const std::string& text) { return text + std::string(100 - text.size(), '.'); };

    struct Case {
        const char* name;
        std::int32_t behaviour;
        int lineCount;
        Texts firstLines;
        std::optional<std::string> restLine;  // each line after the first ones
        int leftQueued;
    };
    const Case cases[] = {
        {"none", 0, 2, {ErrorLine(invalidNetwork), ErrorLine(hsCanReceive)}, std::nullopt, 0},
        {"huge-counts", ZarsimHostileHugeCounts, 600, {ErrorLine(invalidNetwork), ErrorLine(hsCanReceive)},
         ErrorLine(unnumbered), 0},
        {"negative-counts", ZarsimHostileNegativeCounts, 0, {}, std::nullopt, 2},
        {"unterminated-texts", ZarsimHostileUnterminatedTexts, 2,
         {ErrorLine(filled(invalidNetwork)), ErrorLine(filled(hsCanReceive))}, std::nullopt, 0},
        {"huge-counts and unterminated-texts", ZarsimHostileHugeCounts | ZarsimHostileUnterminatedTexts, 600,
         {ErrorLine(filled(invalidNetwork)), ErrorLine(filled(hsCanReceive))}, ErrorLine(filled(unnumbered)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drain();
        form->lstErrors->Items().Add("earlier line");
        ASSERT_TRUE(sim->QueueError(ErrorInvalidNetwork));
        ASSERT_TRUE(sim->QueueError(ErrorHsCanReceive));
        sim->SetHostile(c.behaviour);

        form->cmdReadErrors->Click();

        const Texts lines = Lines(form->lstErrors);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.lineCount));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i < c.firstLines.size())
                EXPECT_EQ(lines[i], c.firstLines[i]) << i;
            else
                ASSERT_EQ(lines[i], *c.restLine) << i;
        }
        EXPECT_EQ(form->lblStatus->Caption(), "lblStatus");
        EXPECT_TRUE(boxes.boxes.empty());

        ExpectNormalErrorRead(c.leftQueued);
    }
}

// --- the configuration block -----------------------------------------------------------

TEST_F(HostileLibraryTest, ConfigurationCountOf5000ListsTheBlockAndSendsWithinIt) {
    sim->SetDevices({{DeviceTypeOsko, 4711}});
    OpenDevice();
    ForgetCallsAndBoxes();
    sim->SetHostile(ZarsimHostileHugeConfigCount);
    auto blockLines = [](const std::vector<std::uint8_t>& block) {
        Texts lines;
        char line[48];
        for (std::size_t i = 0; i < block.size(); ++i) {
            std::snprintf(line, sizeof line, "Byte Number-%zu Byte Data-%02X", i, block[i]);
            lines.push_back(line);
        }
        return lines;
    };

    form->cmdGetConfig->Click();
    const auto before = sim->ConfigBlock();
    ASSERT_EQ(before.size(), 1024u);
    EXPECT_EQ(Lines(form->lstConfigInformation), blockLines(before));
    EXPECT_TRUE(boxes.boxes.empty());

    // "Set HS CAN 250K", then the send: the count handed on is kept within
    // the 1024-byte block, and the device takes the block.
    form->cmdSet250K->Click();
    ForgetCallsAndBoxes();
    form->cmdSendHSCanInformation->Click();
    EXPECT_EQ(boxes.Texts(), Texts{"Configuration Successfull"});
    const auto sends = sim->Calls("qelzarSendConfiguration");
    ASSERT_EQ(sends.size(), 1u);
    ASSERT_EQ(sends[0].args.size(), 3u);
    EXPECT_EQ(sends[0].args[0], Handle());
    EXPECT_EQ(sends[0].args[2], 1024);
    EXPECT_EQ(sends[0].data.size(), 1024u);
    EXPECT_EQ(Lines(form->lstConfigInformation), blockLines(before));
    auto expected = before;
    expected[522] = 0x03;
    EXPECT_EQ(sim->ConfigBlock(), expected);
    EXPECT_EQ(sim->BitRate(NETID_HSCAN), 250000);
    EXPECT_TRUE(FormState::portOpen(*form));

    // The window still reads the block, and reads messages.
    sim->SetHostile(0);
    ForgetCallsAndBoxes();
    form->cmdGetConfig->Click();
    EXPECT_EQ(Lines(form->lstConfigInformation), blockLines(expected));
    EXPECT_TRUE(boxes.boxes.empty());
    ExpectNormalRead(0);
}

// --- the find ------------------------------------------------------------------------

TEST_F(HostileLibraryTest, AFindReporting50DevicesOpensOnlyTheFirst) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::int32_t>> devices;
        Texts boxTexts;
        const char* label;
    };
    const Case cases[] = {
        {"one attached", {{DeviceTypeTesk, 60123}}, {"Port Opened OK!"}, "Zarvo TESK SN 60123"},
        {"two attached", {{DeviceTypeQuibCan3, 111}, {DeviceTypeTesk, 222}}, {"Port Opened OK!"}, "QuibCAN 3 SN 111"},
        // The one record stays as the window zeroed it: nothing to open.
        {"none attached", {}, {"Problem Opening Port"}, "Port Not Opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWindow();
        sim->SetDevices(c.devices);
        sim->SetHostile(ZarsimHostileFindOverflow);

        form->cmdOpen->Click();

        EXPECT_EQ(boxes.Texts(), c.boxTexts);
        EXPECT_EQ(form->lblzarInfo->Caption(), c.label);
        EXPECT_EQ(sim->CallNames(), (Texts{"qelzarFindZarDevices", "qelzarOpenZarDevice"}));
        const auto open = sim->Calls("qelzarOpenZarDevice");
        ASSERT_EQ(open.size(), 1u);
        ASSERT_EQ(open[0].data.size(), sizeof(ZarDevice));
        ZarDevice handedIn{};
        std::memcpy(&handedIn, open[0].data.data(), sizeof handedIn);
        EXPECT_EQ(handedIn.typeCode, c.devices.empty() ? 0 : c.devices[0].first);
        EXPECT_EQ(handedIn.serialNumber, c.devices.empty() ? 0 : c.devices[0].second);
        EXPECT_EQ(FormState::portOpen(*form), !c.devices.empty());

        // Every other device is still free to open.
        sim->SetHostile(0);
        std::vector<ZarDevice> found(c.devices.size() + 1);
        std::int32_t room = static_cast<std::int32_t>(found.size());
        ASSERT_EQ(qelzarFindZarDevices(0xFFFF, found.data(), &room), 1);
        ASSERT_EQ(room, static_cast<std::int32_t>(c.devices.size()));
        for (std::size_t i = 1; i < c.devices.size(); ++i) {
            std::uint8_t map[NetworkMapSize] = {};
            std::int32_t other = 0, errors = 0;
            EXPECT_EQ(qelzarOpenZarDevice(&found[i], &other, map, 1, 0), 1) << i;
            EXPECT_EQ(qelzarClosePort(other, &errors), 1);
        }

        if (c.devices.empty()) {
            // A device comes: the window opens it.
            sim->SetDevices({{DeviceTypeOsko, 9}});
            ForgetCallsAndBoxes();
            OpenDevice();
        }
        ForgetCallsAndBoxes();
        ExpectNormalRead(0);
    }
}

// --- handles that change between calls -------------------------------------------------

TEST_F(HostileLibraryTest, EachOpenBringsAFarAwayHandleAndTheWindowUsesTheLatest) {
    sim->SetHostile(ZarsimHostileShiftingHandles);
    std::vector<std::int32_t> handles;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ForgetCallsAndBoxes();
        OpenDevice();
        const std::int32_t handle = Handle();
        EXPECT_TRUE(FarFromZero(handle)) << handle;
        for (std::int32_t earlier : handles) EXPECT_NE(handle, earlier);

        ASSERT_TRUE(sim->Queue(CanRecord(NETID_HSCAN, 0x7E8, {0x01}), 0.25));
        ASSERT_TRUE(sim->QueueError(ErrorInvalidNetwork));
        form->cmdGetMessages->Click();
        EXPECT_EQ(Lines(form->lstMessages),
                  Texts{IntToStr(round + 1) + " 0.2500 HS CAN Arb ID : 0x7E8 DLC: 1  01"});
        form->cmdTransmit->Click();
        EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 1");  // the send did not fail
        form->cmdReadErrors->Click();
        EXPECT_EQ(Lines(form->lstErrors), Texts{ErrorLine(ErrorShortText(ErrorInvalidNetwork))});
        form->cmdGetConfig->Click();
        EXPECT_EQ(form->lstConfigInformation->Items().Count(), 1024);
        EXPECT_EQ(boxes.Texts(), Texts{"Port Opened OK!"});
        ExpectCallsWith(handle, {"qelzarGetMessages", "qelzarGetTimeStampForMsg", "qelzarTxMessages",
                                 "qelzarGetErrorMessages", "qelzarGetConfiguration"});

        // The handles of the earlier opens are dead: they fail and write nothing.
        for (std::int32_t earlier : handles) {
            std::int32_t count = -77, errors = -77;
            EXPECT_EQ(qelzarGetMessages(earlier, messageBuffer, &count, &errors), 0);
            EXPECT_EQ(qelzarClosePort(earlier, &errors), 0);
            EXPECT_EQ(qelzarFreeObject(earlier), 0);
            EXPECT_EQ(count, -77);
            EXPECT_EQ(errors, -77);
        }

        ForgetCallsAndBoxes();
        form->cmdClose->Click();
        EXPECT_TRUE(boxes.boxes.empty());  // the close succeeded
        ExpectCallsWith(handle, {"qelzarClosePort"});
        handles.push_back(handle);
    }
    // Large positive and negative handles in turn.
    EXPECT_LT(std::min(handles[0], handles[1]), 0);
    EXPECT_GT(std::max(handles[0], handles[1]), 0);
}

TEST_F(HostileLibraryTest, DestructionClosesAndFreesByTheLatestHandle) {
    // The window's clicks before it is destroyed.
    struct Case {
        const char* name;
        Texts clicks;
    };
    const Case cases[] = {
        {"open", {"open"}},
        {"open, close", {"open", "close"}},
        {"open, close, open", {"open", "close", "open"}},
        {"open, close, open, close", {"open", "close", "open", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWindow();
        sim->SetHostile(ZarsimHostileShiftingHandles);
        std::int32_t latest = 0;
        for (const std::string& click : c.clicks) {
            if (click == "open") {
                OpenDevice();
                latest = Handle();
            } else {
                form->cmdClose->Click();
            }
        }
        const auto opens = static_cast<std::size_t>(std::count(c.clicks.begin(), c.clicks.end(), "open"));
        EXPECT_EQ(boxes.Texts(), Texts(opens, "Port Opened OK!"));

        std::int32_t freedAgain = -1, reopened = 0;
        const auto calls = DestroyAndReadLog([&](HMODULE library) {
            // The handle has ended: a second free fails; and the device is
            // free for the next program.
            const auto freeObject = reinterpret_cast<FreeObjectFn>(GetProcAddress(library, "qelzarFreeObject"));
            const auto find = reinterpret_cast<FindZarDevicesFn>(GetProcAddress(library, "qelzarFindZarDevices"));
            const auto open = reinterpret_cast<OpenZarDeviceFn>(GetProcAddress(library, "qelzarOpenZarDevice"));
            ASSERT_TRUE(freeObject && find && open);
            freedAgain = freeObject(latest);
            ZarDevice device{};
            std::int32_t count = 1, handle = 0;
            std::uint8_t map[NetworkMapSize] = {};
            ASSERT_EQ(find(0xFFFF, &device, &count), 1);
            reopened = open(&device, &handle, map, 1, 0);
        });
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].name, "qelzarClosePort");
        EXPECT_EQ(calls[0].args[0], latest);
        EXPECT_EQ(calls[1].name, "qelzarFreeObject");
        EXPECT_EQ(calls[1].args[0], latest);
        EXPECT_EQ(freedAgain, 0);
        EXPECT_EQ(reopened, 1);
    }
}

// A failed open writes the handle the library handed out last into the
// caller's handle: here another program's, which has the device open. The
// window keeps the handle of its own latest successful open (or none), and
// its destruction never closes the other program's device.
TEST_F(HostileLibraryTest, AFailedOpenKeepsTheHandleOfTheLastSuccessfulOne) {
    for (bool openedBefore : {false, true}) {
        SCOPED_TRACE(openedBefore ? "opened and closed before" : "never opened");
        FreshWindow();
        sim->SetHostile(ZarsimHostileShiftingHandles);
        std::int32_t own = 0;
        if (openedBefore) {
            OpenDevice();
            own = Handle();
            form->cmdClose->Click();
            ForgetCallsAndBoxes();
        }
        const std::int32_t other = OpenAsAnotherProgram();
        ASSERT_NE(other, 0);
        ForgetCallsAndBoxes();

        form->cmdOpen->Click();

        EXPECT_EQ(boxes.Texts(), Texts{"Problem Opening Port"});
        EXPECT_FALSE(FormState::portOpen(*form));
        EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
        EXPECT_EQ(Handle(), own);
        EXPECT_NE(Handle(), other);

        std::int32_t otherStillOpen = 0;
        const auto calls = DestroyAndReadLog([&](HMODULE library) {
            const auto getMessages = reinterpret_cast<GetMessagesFn>(GetProcAddress(library, "qelzarGetMessages"));
            ASSERT_NE(getMessages, nullptr);
            std::int32_t n = 0, errors = 0;
            otherStillOpen = getMessages(other, messageBuffer, &n, &errors);
        });
        EXPECT_EQ(otherStillOpen, 1);
        if (openedBefore) {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].args[0], own);
            EXPECT_EQ(calls[1].args[0], own);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

TEST_F(HostileLibraryTest, TheWindowOpensAgainOnceTheOtherProgramLetsGo) {
    sim->SetHostile(ZarsimHostileShiftingHandles);
    OpenDevice();
    const std::int32_t first = Handle();
    form->cmdClose->Click();
    const std::int32_t other = OpenAsAnotherProgram();
    ASSERT_NE(other, 0);
    ForgetCallsAndBoxes();
    form->cmdOpen->Click();
    ASSERT_EQ(boxes.Texts(), Texts{"Problem Opening Port"});

    std::int32_t errors = 0;
    ASSERT_EQ(qelzarClosePort(other, &errors), 1);
    ForgetCallsAndBoxes();
    OpenDevice();
    const std::int32_t latest = Handle();
    EXPECT_NE(latest, first);
    EXPECT_NE(latest, other);
    ForgetCallsAndBoxes();
    ExpectNormalRead(0);
    ExpectCallsWith(latest, {"qelzarGetMessages", "qelzarGetTimeStampForMsg"});
}

TEST_F(HostileLibraryTest, ACallWithAClosedShiftingHandleFailsAndWritesNothing) {
    sim->SetHostile(ZarsimHostileShiftingHandles);
    OpenDevice();
    const std::int32_t closed = Handle();
    form->cmdClose->Click();
    // The device open again, under another handle, with a record waiting.
    ForgetCallsAndBoxes();
    OpenDevice();
    ASSERT_NE(Handle(), closed);
    ASSERT_TRUE(sim->Queue(CanRecord(NETID_HSCAN, 1, {}), 0.0));
    ForgetCallsAndBoxes();

    std::int32_t count = -77, errors = -77, numbers[600];
    std::fill(std::begin(numbers), std::end(numbers), -77);
    double stamp = -77;
    DeviceMessage record = CanRecord(NETID_HSCAN, 1, {});
    std::memset(messageBuffer, 0, sizeof(DeviceMessage));
    std::uint8_t block[1024];
    std::memset(block, 0xA5, sizeof block);
    TeskSettings tesk;
    std::memset(&tesk, 0xA5, sizeof tesk);
    EXPECT_EQ(qelzarGetMessages(closed, messageBuffer, &count, &errors), 0);
    EXPECT_EQ(qelzarGetTimeStampForMsg(closed, &record, &stamp), 0);
    EXPECT_EQ(qelzarGetErrorMessages(closed, numbers, &count), 0);
    EXPECT_EQ(qelzarGetConfiguration(closed, block, &count), 0);
    EXPECT_EQ(qelzarGetTeskSettings(closed, &tesk, TeskSettingsSize), 0);
    EXPECT_EQ(qelzarTxMessages(closed, &record, NETID_HSCAN, 1), 0);
    EXPECT_EQ(qelzarWaitForRxMessagesWithTimeOut(closed, 10), 0);
    EXPECT_EQ(qelzarClosePort(closed, &errors), 0);
    EXPECT_EQ(qelzarFreeObject(closed), 0);
    EXPECT_EQ(count, -77);
    EXPECT_EQ(errors, -77);
    EXPECT_EQ(stamp, -77);
    EXPECT_TRUE(std::all_of(std::begin(numbers), std::end(numbers), [](std::int32_t n) { return n == -77; }));
    EXPECT_EQ(messageBuffer[0].ArbitrationId, 0u);
    EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](std::uint8_t b) { return b == 0xA5; }));
    EXPECT_EQ(tesk.can1.BRP, 0xA5A5);

    // The window, on its own handle, is untouched by all of that.
    ExpectNormalRead(1);
}

// --- ZARVO_SIM_HOSTILE -----------------------------------------------------------------

// The window run by hand against ZARVO_SIM_HOSTILE=all, on the simulated
// vehicle: every button goes on working.
TEST_F(HostileLibraryTest, AWholeSessionWithEveryBehaviourOn) {
    setenv("ZARVO_SIM_HOSTILE", "all", 1);
    sim->Reset();
    ASSERT_EQ(sim->Hostile(), ZarsimHostileAll);
    sim->SetTraffic(true);
    sim->LimitWait(0);

    OpenDevice();
    const std::int32_t first = Handle();
    EXPECT_TRUE(FarFromZero(first)) << first;
    EXPECT_EQ(form->lblzarInfo->Caption(), "Zarvo TESK SN 60123");
    sim->AdvanceClock(1.0);
    form->cmdTransmit->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "lblStatus");  // the send went out

    // Huge, then negative counts; every line with a non-finite stamp and at
    // most 8 data bytes.
    form->cmdGetMessages->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 1000000000");
    EXPECT_EQ(form->lblErrorStatus->Caption(), "Errors : 1000000000");
    const Texts lines = Lines(form->lstMessages);
    ASSERT_EQ(lines.size(), 20000u);
    EXPECT_EQ(lines.back().substr(0, 6), "1 NAN ");
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 6), "2 INF ");
    EXPECT_EQ(lines[lines.size() - 3].substr(0, 7), "3 -INF ");
    EXPECT_NE(lines.back().find(" DLC: 255  "), std::string::npos) << lines.back();
    for (const std::string& line : lines) ASSERT_LE(line.size(), 100u) << line;
    form->cmdGetMessages->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: -5");
    EXPECT_EQ(form->lstMessages->Items().Count(), 0);

    ASSERT_TRUE(sim->QueueError(ErrorInvalidNetwork));
    form->cmdReadErrors->Click();
    ASSERT_EQ(form->lstErrors->Items().Count(), 600);
    EXPECT_EQ(form->lstErrors->Items().Strings(0).size(), std::string("Description = \r\n").size() + 100);
    form->cmdReadErrors->Click();
    EXPECT_EQ(form->lstErrors->Items().Count(), 0);

    form->cmdGetConfig->Click();
    EXPECT_EQ(form->lstConfigInformation->Items().Count(), 1024);
    form->cmdSendHSCanInformation->Click();
    form->cmdWaitForMessageWithTimeOut->Click();
    form->cmd3GGetSettings->Click();
    EXPECT_EQ(boxes.Texts(), (Texts{"Port Opened OK!", "Configuration Successfull"}));

    form->cmdClose->Click();
    ForgetCallsAndBoxes();
    OpenDevice();
    EXPECT_NE(Handle(), first);
    const std::int32_t latest = Handle();
    sim->AdvanceClock(0.1);
    form->cmdGetMessages->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 1000000000");
    const auto calls = DestroyAndReadLog();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[0], latest);
    EXPECT_EQ(calls[1].args[0], latest);
}
