// Opening, closing and the library version, through real clicks.
#include <cstdlib>

#include "tests/form_fixture.h"

TEST_F(FormTest, OpenShowsTheDeviceOnlyAfterTheSuccessBoxIsClosed) {
    sim->SetDevices({{DeviceTypeTesk, 60123}});
    // The hook runs inside Click while the box is up, so its checks see the window after the
    // library has opened the device but before the window has taken that over.
    boxes.onShow = [&](const ShownBox& box) {
        EXPECT_EQ(box.text, "Port Opened OK!");
        EXPECT_EQ(box.caption, "Zarvo");
        EXPECT_EQ(box.flags, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_FALSE(FormState::portOpen(*form));
        EXPECT_TRUE(form->cmdOpen->Enabled());
        EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
    };
    form->cmdOpen->Click();
    // The count also proves that the hook ran; without a box its checks would be skipped
    // unnoticed.
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(FormState::portOpen(*form));
    EXPECT_NE(FormState::deviceHandle(*form), 0);
    EXPECT_EQ(FormState::deviceType(*form), DeviceTypeTesk);
    EXPECT_EQ(form->lblzarInfo->Caption(), "Zarvo TESK SN 60123");
    EXPECT_FALSE(form->cmdOpen->Enabled());
    EXPECT_TRUE(form->cmdClose->Enabled());

    const auto find = sim->Calls("qelzarFindZarDevices");
    ASSERT_EQ(find.size(), 1u);
    EXPECT_EQ(find[0].args[0], 0xFFFF);
    const auto open = sim->Calls("qelzarOpenZarDevice");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].args[3], 1);
    EXPECT_EQ(open[0].args[4], 0);
}

TEST_F(FormTest, LabelAndPageFollowTheDeviceType) {
    struct Case {
        std::int32_t type;
        std::int32_t serial;
        const char* label;
        int page;
    };
    // Type 2 stands for a type the window has no name for, which gets the general label and page
    // 0. The last row shows that the serial number is printed as a signed value, down to the
    // smallest 32-bit int.
    const Case cases[] = {{DeviceTypeOsko, 1234, "Zarvo Osko SN 1234", 0},
                          {DeviceTypeQuibCan2, 0, "Quib CAN 2 SN 0", 0},
                          {DeviceTypeTesk, 99, "Zarvo TESK SN 99", 1},
                          {DeviceTypeQuibCan3, 7, "QuibCAN 3 SN 7", 1},
                          {2, 5, "Unknown Zarvo SN 5", 0},
                          {DeviceTypeTesk, -2147483647 - 1, "Zarvo TESK SN -2147483648", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sim->SetDevices({{c.type, c.serial}});
        // Starts on the opposite page, so the expected one cannot be showing by chance: for page 1
        // the window starts on page 0.
        form->tccHardwareSelect->SetActivePageIndex(1 - c.page);
        form->tccBaudSetType->SetActivePageIndex(0);
        OpenDevice();
        EXPECT_EQ(form->lblzarInfo->Caption(), c.label);
        EXPECT_EQ(form->tccHardwareSelect->ActivePageIndex(), c.page);
        EXPECT_EQ(form->tccBaudSetType->ActivePageIndex(), 0);  // the outer page stays
        // Without this the next round could not open its device.
        form->cmdClose->Click();
    }
}

TEST_F(FormTest, OnlyTheFirstOfTwoDevicesIsOpened) {
    // Type and serial number both differ, so the label tells which of the two was opened.
    sim->SetDevices({{DeviceTypeQuibCan3, 111}, {DeviceTypeTesk, 222}});
    OpenDevice();
    EXPECT_EQ(form->lblzarInfo->Caption(), "QuibCAN 3 SN 111");
    EXPECT_EQ(sim->Calls("qelzarOpenZarDevice").size(), 1u);
}

TEST_F(FormTest, OpenFailuresLeaveTheWindowClosed) {
    struct Case {
        const char* force;
        std::vector<std::pair<std::int32_t, std::int32_t>> devices;
        const char* message;
    };
    // The ways an open can fail, in the order the steps run: the search fails, it succeeds but
    // finds nothing, or the device it found cannot be opened. The middle case needs no forced
    // result, only an empty device list.
    const Case cases[] = {{"qelzarFindZarDevices", {{DeviceTypeTesk, 1}}, "Problem finding devices"},
                          {nullptr, {}, "No devices found"},
                          {"qelzarOpenZarDevice", {{DeviceTypeTesk, 1}}, "Problem Opening Port"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Boxes add up over the rounds, and the check below expects exactly one.
        boxes.boxes.clear();
        sim->SetDevices(c.devices);
        if (c.force) sim->Force(c.force, 0);
        form->cmdOpen->Click();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
        EXPECT_FALSE(FormState::portOpen(*form));
        EXPECT_TRUE(form->cmdOpen->Enabled());
        EXPECT_FALSE(form->cmdClose->Enabled());
        EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
    }
}

TEST_F(FormTest, OpenWhileOpenDoesNothing) {
    OpenDevice();
    ForgetCallsAndBoxes();
    form->cmdOpenClick(form->cmdOpen);  // the button itself is disabled
    EXPECT_TRUE(sim->Calls().empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(FormTest, CloseReturnsToTheNotOpenStateEvenWhenItFails) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing close" : "close");
        OpenDevice();
        // Click toggles the check box, so it must be unticked when a round begins. Ticking it
        // starts the timer that the close has to stop.
        form->chkAutoRead->Click();
        ASSERT_TRUE(form->tmrReadZarvo->Enabled());
        const std::int32_t handle = FormState::deviceHandle(*form);
        ForgetCallsAndBoxes();
        if (fails) {
            sim->Force("qelzarClosePort", 0);
            // While the box is open the window still counts as open.
            boxes.onShow = [&](const ShownBox&) {
                EXPECT_TRUE(FormState::portOpen(*form));
                EXPECT_TRUE(form->tmrReadZarvo->Enabled());
            };
        }
        form->cmdClose->Click();
        boxes.onShow = nullptr;
        EXPECT_EQ(boxes.Texts(), fails ? std::vector<std::string>{"Problem closing Zarvo"} : std::vector<std::string>{});
        const auto close = sim->Calls("qelzarClosePort");
        ASSERT_EQ(close.size(), 1u);
        EXPECT_EQ(close[0].args[0], handle);
        EXPECT_FALSE(FormState::portOpen(*form));
        EXPECT_EQ(FormState::deviceHandle(*form), handle);  // kept for the destruction
        EXPECT_FALSE(form->tmrReadZarvo->Enabled());
        // Closing stops the timer but keeps the user's choice of automatic reading.
        EXPECT_TRUE(form->chkAutoRead->Checked());
        EXPECT_TRUE(form->cmdOpen->Enabled());
        EXPECT_FALSE(form->cmdClose->Enabled());
        EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
        form->chkAutoRead->Click();  // untick for the next round
        if (fails) {
            // The device really is still open in the library: close it there.
            std::int32_t errors = 0;
            // Uses the handle saved before the click, because the window already counts as closed
            // and would not close it again.
            qelzarClosePort(handle, &errors);
        }
    }
}

TEST_F(FormTest, VersionIsShownOnTheButtonEachTimeItIsPressed) {
    form->cmdVersionInfo->Click();
    EXPECT_EQ(form->cmdVersionInfo->Caption(), "53");
    EXPECT_EQ(form->Label20->Caption(), "QELZar40 dll Version");
    // A negative version is shown just as it came, without being treated as an error.
    sim->Force("qelzarGetDLLVersion", -7);
    form->cmdVersionInfo->Click();
    EXPECT_EQ(form->cmdVersionInfo->Caption(), "-7");
    // One call for each press: the number is not remembered from the first.
    EXPECT_EQ(sim->Calls("qelzarGetDLLVersion").size(), 2u);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The simulator's list of attached devices (ZARVO_SIM_DEVICES, read at every
// reset) decides what the window's open finds.
class SimulatorEnvironmentTest : public FormTest {
protected:
    void TearDown() override {
        // The variable belongs to the whole process and would otherwise outlive this test and
        // change what later resets find.
        unsetenv("ZARVO_SIM_DEVICES");
        FormTest::TearDown();
    }
    void ResetWithDevices(const char* value) {
        // Must come before Reset, which is when the simulator reads the list. The final 1 replaces
        // a value set earlier.
        setenv("ZARVO_SIM_DEVICES", value, 1);
        sim->Reset();
    }
};

TEST_F(SimulatorEnvironmentTest, TheListTakesEffectThroughTheWindow) {
    ResetWithDevices("");
    form->cmdOpen->Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No devices found"});

    boxes.boxes.clear();
    // Entries are type and serial number, separated by commas. The first one is opened, so type 4
    // with serial 777 appears in the label.
    ResetWithDevices("4:777,16:888");
    OpenDevice();
    EXPECT_EQ(form->lblzarInfo->Caption(), "Quib CAN 2 SN 777");
}
