// The simulator's own environment variables: which devices are attached
// (ZARVO_SIM_DEVICES), whether they start flooded (ZARVO_SIM_FLOOD) and
// which hostile behaviours are on (ZARVO_SIM_HOSTILE). The library reads
// them when it is loaded and at every reset. (The device list through the
// window's open is in connection_test.cpp.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/simulator/fixture.h"

namespace {

using Devices = std::vector<std::pair<std::int32_t, std::int32_t>>;

// The base SetUp has already loaded the library, reset it and opened the first device before a
// test changes a variable. A test therefore applies its value with ResetWith, which sets the
// variable and resets the library, and then looks at the result through Attached, the control
// interface or a device call.
class SimulatorEnvironmentTest : public SimulatorTest {
protected:
    // The variables belong to the process and outlive the library, so they are removed here.
    // Otherwise the next test's SetUp would load and reset the library under this test's values.
    void TearDown() override {
        unsetenv("ZARVO_SIM_DEVICES");
        unsetenv("ZARVO_SIM_FLOOD");
        unsetenv("ZARVO_SIM_HOSTILE");
        SimulatorTest::TearDown();
    }
    // Resets under the variable's value (none: unset) and returns what
    // the library wrote on standard error meanwhile.
    std::string ResetWith(const char* variable, std::optional<std::string> value) {
        // An empty string is set as such and not treated as unset: for the device list, unset
        // gives the default device while empty gives no device.
        if (value)
            setenv(variable, value->c_str(), 1);
        else
            unsetenv(variable);
        // The capture encloses only the reset, so earlier output can't slip into the report.
        // GoogleTest allows one capture of a stream at a time; the return below ends it.
        testing::internal::CaptureStderr();
        sim->Reset();
        return testing::internal::GetCapturedStderr();
    }
    // The devices that the find operation reports, in order.
    static Devices Attached() {
        ZarDevice found[8] = {};
        // Goes in as the room in the array and comes back as the number found. The loop is bounded
        // by both, so a larger count can't lead it past the array.
        std::int32_t count = 8;
        EXPECT_EQ(qelzarFindZarDevices(0xFFFF, found, &count), 1);
        Devices devices;
        for (std::int32_t i = 0; i < count && i < 8; ++i) devices.emplace_back(found[i].typeCode, found[i].serialNumber);
        return devices;
    }
};

// Expected when the variable is unset, and also when its value is rejected.
const Devices defaultDevices = {{DeviceTypeTesk, 60123}};

}  // namespace

TEST_F(SimulatorEnvironmentTest, TheDeviceListNamesTheAttachedDevicesInOrder) {
    struct Case {
        std::optional<std::string> value;
        Devices devices;
    };
    // A type may be a name in any case or a plain number, blanks around an item are dropped, and
    // serial numbers reach both ends of the 32-bit range. The lowest one is written as -2147483647
    // - 1 because 2147483648 doesn't fit an int.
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
        // A well-formed value must leave standard error empty.
        EXPECT_EQ(ResetWith("ZARVO_SIM_DEVICES", c.value), "") << c.value.value_or("(unset)");
        EXPECT_EQ(Attached(), c.devices) << c.value.value_or("(unset)");
    }
}

TEST_F(SimulatorEnvironmentTest, AMalformedDeviceListIsReportedOnceAndIgnored) {
    // One bad item rejects the whole list: "8:1,,4:2" has two good items, yet the default device
    // is expected and neither of them.
    for (const char* value : {"8", "x:1", "8:abc", "8:1,,4:2", "8:1,", "8:99999999999", "-1:5", "8:1 2", ":5",
                              "8:0x10"}) {
        const std::string report = ResetWith("ZARVO_SIM_DEVICES", std::string(value));
        EXPECT_NE(report.find("ZARVO_SIM_DEVICES"), std::string::npos) << value;
        EXPECT_NE(report.find(value), std::string::npos) << value;
        EXPECT_EQ(Attached(), defaultDevices) << value;
        // The same value a second time stays silent, whereas the next value of the loop is
        // reported again. The library stays loaded between the two resets.
        EXPECT_EQ(ResetWith("ZARVO_SIM_DEVICES", std::string(value)), "") << "reported once: " << value;
    }
}

TEST_F(SimulatorEnvironmentTest, TheFloodVariableStartsEveryDeviceFlooded) {
    struct Case {
        std::optional<std::string> value;
        double hsCanRate;
        bool reported;
    };
    // Values 0 to 8 are data lengths, so "0" floods with empty frames and does not mean off. The
    // HS CAN bit rate shows the mode: 1000000 when flooded, otherwise 500000.
    const Case cases[] = {
        {std::nullopt, 500000, false}, {"", 500000, false},   {"off", 500000, false}, {"0", 1000000, false},
        {" 8 ", 1000000, false},       {"9", 500000, true},   {"-1", 500000, true},   {"yes", 500000, true},
    };
    // Two devices, so that the flood is seen on more than the first. ResetWith touches only its
    // own variable, so this list holds for every case.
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
    // The device from SetUp was opened before the flood was set, so the first device is opened
    // again after the reset.
    handle = OpenFirstDevice();
    ASSERT_NE(handle, 0);
    sim->AdvanceClock(0.01);
    std::int32_t count = 0, errors = 0;
    ASSERT_EQ(qelzarGetMessages(handle, messageBuffer, &count, &errors), 1);
    int flood = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // The read may also hold frames of other networks, which are not part of the flood.
        if (messageBuffer[i].Network != NETID_HSCAN) continue;
        ++flood;
        EXPECT_EQ(messageBuffer[i].DataLength, 8);
    }
    // A frame of 8 data bytes takes 47 + 8 * 8 = 111 bits, or 111 us at 1 Mbit/s. 10000 / 111 =
    // 90.09, and only whole frames count.
    EXPECT_EQ(flood, 90);  // 10 ms at 111 us a frame
}

TEST_F(SimulatorEnvironmentTest, TheHostileVariableNamesTheBehavioursOrReportsAndIsIgnored) {
    struct Case {
        std::optional<std::string> value;
        std::int32_t behaviours;
        bool reported;
    };
    // Names are matched without regard to case or surrounding blanks and their bits are combined,
    // so a repeated name or one beside "all" changes nothing. One bad or empty item drops the
    // whole list: "huge-counts," gives 0, not the behaviour it names.
    const Case cases[] = {
        {std::nullopt, 0, false},
        {"", 0, false},
        {" off ", 0, false},
        {"all", ZarsimHostileAll, false},
        {"huge-counts", ZarsimHostileHugeCounts, false},
        {" Negative-Counts , NONFINITE-STAMPS", ZarsimHostileNegativeCounts | ZarsimHostileNonFiniteStamps, false},
        {"unterminated-texts,oversized-lengths,huge-config-count,find-overflow,shifting-handles",
         ZarsimHostileUnterminatedTexts | ZarsimHostileOversizedLengths | ZarsimHostileHugeConfigCount |
             ZarsimHostileFindOverflow | ZarsimHostileShiftingHandles,
         false},
        {"find-overflow,all,find-overflow", ZarsimHostileAll, false},
        {"huge", 0, true},
        {"huge-counts,", 0, true},
        {",all", 0, true},
        {"huge-counts,,find-overflow", 0, true},
        {"255", 0, true},
        {"all off", 0, true},
        {"shifting_handles", 0, true},
    };
    for (const Case& c : cases) {
        const std::string shown = c.value.value_or("(unset)");
        const std::string report = ResetWith("ZARVO_SIM_HOSTILE", c.value);
        EXPECT_EQ(sim->Hostile(), c.behaviours) << shown;
        if (c.reported) {
            EXPECT_NE(report.find("ZARVO_SIM_HOSTILE"), std::string::npos) << shown;
            // Reading the value is valid here because no case with an unset variable expects a
            // report.
            EXPECT_NE(report.find(*c.value), std::string::npos) << shown;
            EXPECT_EQ(ResetWith("ZARVO_SIM_HOSTILE", c.value), "") << "reported once: " << shown;
        } else {
            EXPECT_EQ(report, "") << shown;
        }
        // The control export switches on its own; a reset returns to the variable.
        sim->SetHostile(ZarsimHostileFindOverflow);
        // The switch replaces the whole set and doesn't add to it: after "all", only this one
        // behaviour is left.
        EXPECT_EQ(sim->Hostile(), ZarsimHostileFindOverflow);
        sim->Reset();
        EXPECT_EQ(sim->Hostile(), c.behaviours) << shown;
    }
    // An unknown name is answered with the names there are.
    const std::string report = ResetWith("ZARVO_SIM_HOSTILE", std::string("hostile"));
    // The rejected value contains none of these names, so finding them shows that the report lists
    // them and doesn't just repeat the value.
    for (const char* name : {"huge-counts", "negative-counts", "unterminated-texts", "nonfinite-stamps",
                             "oversized-lengths", "huge-config-count", "find-overflow", "shifting-handles", "all"})
        EXPECT_NE(report.find(name), std::string::npos) << name << " in " << report;
}

TEST_F(SimulatorEnvironmentTest, TheHostileVariableIsReadWhenTheLibraryIsLoaded) {
    setenv("ZARVO_SIM_HOSTILE", "huge-config-count", 1);
    // The control object goes before the library it was built on, in the same order as in
    // TearDown. Loading into the same libraryModule lets TearDown unload the new copy as usual.
    sim.reset();
    UnloadDeviceLibrary(&libraryModule);
    ASSERT_TRUE(LoadDeviceLibrary(&libraryModule));
    sim = std::make_unique<SimulatorControl>(libraryModule);
    ASSERT_TRUE(sim->Loaded());
    EXPECT_EQ(sim->Hostile(), ZarsimHostileHugeConfigCount);  // before any reset
    handle = OpenFirstDevice();
    ASSERT_NE(handle, 0);
    std::int32_t count = 0;
    std::uint8_t block[1024];
    ASSERT_EQ(qelzarGetConfiguration(handle, block, &count), 1);
    // Checks that the behaviour acts on a real call and is not merely shown in the set.
    EXPECT_EQ(count, ZarsimHostileConfigByteCount);
}
