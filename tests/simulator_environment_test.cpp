// The simulator's own environment variables: which devices are attached
// (ZARVO_SIM_DEVICES) and whether they start flooded (ZARVO_SIM_FLOOD).
// The library reads them when it is loaded and at every reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/form_fixture.h"

namespace {

using Devices = std::vector<std::pair<std::int32_t, std::int32_t>>;

class SimulatorEnvironmentTest : public FormTest {
protected:
    void TearDown() override {
        unsetenv("ZARVO_SIM_DEVICES");
        unsetenv("ZARVO_SIM_FLOOD");
        FormTest::TearDown();
    }
    // Resets under the variable's value (none: unset) and returns what
    // the library wrote on standard error meanwhile.
    std::string ResetWith(const char* variable, std::optional<std::string> value) {
        if (value)
            setenv(variable, value->c_str(), 1);
        else
            unsetenv(variable);
        testing::internal::CaptureStderr();
        sim->Reset();
        return testing::internal::GetCapturedStderr();
    }
    // The devices that the find operation reports, in order.
    static Devices Attached() {
        ZarDevice found[8] = {};
        std::int32_t count = 8;
        EXPECT_EQ(qelzarFindZarDevices(0xFFFF, found, &count), 1);
        Devices devices;
        for (std::int32_t i = 0; i < count && i < 8; ++i) devices.emplace_back(found[i].typeCode, found[i].serialNumber);
        return devices;
    }
};

const Devices defaultDevices = {{DeviceTypeTesk, 60123}};

}  // namespace

TEST_F(SimulatorEnvironmentTest, TheDeviceListNamesTheAttachedDevicesInOrder) {
    struct Case {
        std::optional<std::string> value;
        Devices devices;
    };
    // Unset and empty differ: unset gives the default device, an empty or blank value gives none.
    // A type may be a number or a name, whatever its letter case, so 16, qcan3 and quibcan3 yield
    // the same type. Serial numbers cover the whole signed 32-bit range; the lowest is written as
    // -2147483647 - 1 because 2147483648 does not fit that type.
    const Case cases[] = {
        {std::nullopt, defaultDevices},
        {"", {}},
        {"   ", {}},
        {"osko:12345", {{DeviceTypeOsko, 12345}}},
        {"16:70001", {{DeviceTypeQuibCan3, 70001}}},
        {" tesk:1 , QuibCan2:-42", {{DeviceTypeTesk, 1}, {DeviceTypeQuibCan2, -42}}},
        {"qcan3:2147483647,2:0,quibcan3:-2147483648",
         {{DeviceTypeQuibCan3, 2147483647}, {2, 0}, {DeviceTypeQuibCan3, -2147483647 - 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResetWith("ZARVO_SIM_DEVICES", c.value), "") << c.value.value_or("(unset)");
        EXPECT_EQ(Attached(), c.devices) << c.value.value_or("(unset)");
    }
}

TEST_F(SimulatorEnvironmentTest, AMalformedDeviceListIsReportedOnceAndIgnored) {
    // One bad entry rejects the whole list: "8:1,,4:2" holds two good entries, yet the default
    // device is attached instead of them. 99999999999 exceeds 32 bits, and "8:0x10" shows that
    // serial numbers are read as decimal only.
    for (const char* value : {"8", "x:1", "8:abc", "8:1,,4:2", "8:1,", "8:99999999999", "-1:5", "8:1 2", ":5",
                              "8:0x10"}) {
        const std::string report = ResetWith("ZARVO_SIM_DEVICES", std::string(value));
        EXPECT_NE(report.find("ZARVO_SIM_DEVICES"), std::string::npos) << value;
        EXPECT_NE(report.find(value), std::string::npos) << value;
        EXPECT_EQ(Attached(), defaultDevices) << value;
        // The same value stays silent at a second reset, while the next value in the loop is
        // reported afresh, so the silence goes with the value and not with the variable.
        EXPECT_EQ(ResetWith("ZARVO_SIM_DEVICES", std::string(value)), "") << "reported once: " << value;
    }
}

TEST_F(SimulatorEnvironmentTest, TheListTakesEffectThroughTheWindow) {
    ResetWith("ZARVO_SIM_DEVICES", "");
    form->cmdOpen->Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No devices found"});

    boxes.boxes.clear();
    ResetWith("ZARVO_SIM_DEVICES", "4:777,16:888");
    OpenDevice();
    EXPECT_EQ(form->lblzarInfo->Caption(), "Quib CAN 2 SN 777");
}

TEST_F(SimulatorEnvironmentTest, TheFloodVariableStartsEveryDeviceFlooded) {
    struct Case {
        std::optional<std::string> value;
        double hsCanRate;
        bool reported;
    };
    // A rate of 1000000 marks a flooded bus, 500000 a normal one. "0" does not mean off: it asks
    // for a flood of frames without data. 9 is one more than the eight data bytes a CAN frame can
    // hold.
    const Case cases[] = {
        {std::nullopt, 500000, false}, {"", 500000, false},   {"off", 500000, false}, {"0", 1000000, false},
        {" 8 ", 1000000, false},       {"9", 500000, true},   {"-1", 500000, true},   {"yes", 500000, true},
    };
    // Two devices are listed so that indexes 0 and 1 below both exist; the first reset in the loop
    // attaches them.
    setenv("ZARVO_SIM_DEVICES", "8:1,16:2", 1);
    for (const Case& c : cases) {
        const std::string report = ResetWith("ZARVO_SIM_FLOOD", c.value);
        EXPECT_EQ(report.find("ZARVO_SIM_FLOOD") != std::string::npos, c.reported) << c.value.value_or("(unset)");
        for (std::int32_t device : {0, 1})
            EXPECT_EQ(sim->BitRate(NETID_HSCAN, device), c.hsCanRate) << c.value.value_or("(unset)");
    }
}

TEST_F(SimulatorEnvironmentTest, AFloodedDeviceDeliversFramesOfTheLengthNamed) {
    ResetWith("ZARVO_SIM_FLOOD", "8");
    sim->SetTraffic(true);
    OpenDevice();
    sim->AdvanceClock(0.01);
    std::int32_t count = 0, errors = 0;
    ASSERT_EQ(qelzarGetMessages(FormState::deviceHandle(*form), messageBuffer, &count, &errors), 1);
    int flood = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (messageBuffer[i].Network != NETID_HSCAN) continue;
        ++flood;
        EXPECT_EQ(messageBuffer[i].DataLength, 8);
    }
    EXPECT_EQ(flood, 90);  // 10 ms at 111 us a frame
}
