// The fixture of the simulator's own tests: no window, only the library,
// loaded by the window's own loader into the entry-point table and driven
// through it, with the first attached device open under `handle`.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/device_library.h"
#include "tests/records.h"
#include "tests/simulator_access.h"

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadDeviceLibrary(&libraryModule)) << "the simulated device library did not load";
        sim = std::make_unique<SimulatorControl>(libraryModule);
        ASSERT_TRUE(sim->Loaded()) << "the library has no control interface";
        sim->Reset();
        handle = OpenFirstDevice();
    }
    // Unloading ends every device the test left open.
    void TearDown() override {
        sim.reset();
        UnloadDeviceLibrary(&libraryModule);
    }

    // Finds and opens the first attached device; its handle, or 0.
    static std::int32_t OpenFirstDevice() {
        ZarDevice device{};
        std::int32_t count = 1;
        if (!qelzarFindZarDevices(0xFFFF, &device, &count) || count < 1) return 0;
        std::uint8_t map[NetworkMapSize];
        for (int i = 0; i < NetworkMapSize; ++i) map[i] = static_cast<std::uint8_t>(i);
        std::int32_t opened = 0;
        return qelzarOpenZarDevice(&device, &opened, map, 1, 0) ? opened : 0;
    }

    // One read of the receive queue.
    std::vector<DeviceMessage> Read() {
        std::int32_t count = 0, errors = 0;
        EXPECT_EQ(qelzarGetMessages(handle, messageBuffer, &count, &errors), 1);
        return {messageBuffer, messageBuffer + std::max(0, count)};
    }
    double Stamp(const DeviceMessage& m) {
        DeviceMessage copy = m;
        double t = -1;
        qelzarGetTimeStampForMsg(handle, &copy, &t);
        return t;
    }
    std::vector<std::int32_t> Errors() {
        std::int32_t numbers[600] = {}, count = 0;
        EXPECT_EQ(qelzarGetErrorMessages(handle, numbers, &count), 1);
        return {numbers, numbers + std::max(0, count)};
    }
    std::vector<std::string> ErrorTexts() {
        std::vector<std::string> texts;
        for (std::int32_t n : Errors()) texts.push_back(ErrorShortText(n));
        return texts;
    }
    bool Send(DeviceMessage m, std::int32_t network) { return qelzarTxMessages(handle, &m, network, 1) != 0; }

    // The records of a read on one network with one identifier.
    static std::vector<DeviceMessage> On(const std::vector<DeviceMessage>& records, std::uint8_t network,
                                         std::uint32_t id) {
        std::vector<DeviceMessage> found;
        for (const auto& m : records)
            if (m.Network == network && m.ArbitrationId == id) found.push_back(m);
        return found;
    }
    static std::vector<DeviceMessage> On(const std::vector<DeviceMessage>& records, std::uint8_t network) {
        std::vector<DeviceMessage> found;
        for (const auto& m : records)
            if (m.Network == network) found.push_back(m);
        return found;
    }
    static std::vector<std::uint8_t> Data(const DeviceMessage& m) {
        return {m.DataBytes, m.DataBytes + std::min<int>(m.DataLength, 8)};
    }

    std::unique_ptr<SimulatorControl> sim;
    std::int32_t handle = 0;
};
