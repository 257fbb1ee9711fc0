// The window with the real-bus library on a machine without the configured
// CAN interfaces: no device is found, a wrong ZARVO_BUS makes the search
// fail, and the window keeps working.
#include "socketcan/bus_config.h"
#include "tests/socketcan_bus_fixture.h"

namespace {

class NoBusDevice : public BusFormTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::optional<std::string> BusSetting() const override { return std::string(GetParam()); }
};

class BadBusSetting : public NoBusDevice {};

class UnsetBusSetting : public BusFormTest {
protected:
    std::optional<std::string> BusSetting() const override { return std::nullopt; }
};

}  // namespace

TEST_P(NoBusDevice, OpenSaysNoDevicesFoundAndTheWindowStaysClosed) {
    EXPECT_EQ(ClickOpen(), std::vector<std::string>{"No devices found"});
    EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
    EXPECT_TRUE(form->cmdOpen->Enabled());
    // The version needs no device.
    form->cmdVersionInfo->Click();
    EXPECT_EQ(form->cmdVersionInfo->Caption(), "14");
}

// An interface that does not exist, one that is not a CAN interface.
INSTANTIATE_TEST_SUITE_P(Absent, NoBusDevice, ::testing::Values("zarvo_absent0", "HSCAN=lo", "can0,zarvo_absent1"));

TEST_P(BadBusSetting, OpenSaysProblemFindingDevices) {
    EXPECT_EQ(ClickOpen(), std::vector<std::string>{"Problem finding devices"});
    EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
}

INSTANTIATE_TEST_SUITE_P(Wrong, BadBusSetting, ::testing::Values("J1708=can0", "HSCAN=can0,HSCAN=can1", "FOO=vcan0"));

TEST_F(UnsetBusSetting, WithoutAnyCanInterfaceNoDeviceIsFound) {
    if (!zarbus::CanInterfaces().empty()) GTEST_SKIP() << "this machine has a CAN interface";
    EXPECT_EQ(ClickOpen(), std::vector<std::string>{"No devices found"});
}
