// The fixture of the window tests: the real form with the simulated device
// library loaded through the real loader, a recorder in place of the
// message boxes, and the simulator's control interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "device/device_library.h"
#include "simulator/simulator_control.h"

// Reads the window's private device state.
struct FormState {
    static std::int32_t deviceHandle(const TfrmZarvoTGD& f) { return f.deviceHandle; }
    static std::int32_t messageCount(const TfrmZarvoTGD& f) { return f.messageCount; }
    static bool portOpen(const TfrmZarvoTGD& f) { return f.portOpen; }
    static std::int32_t deviceType(const TfrmZarvoTGD& f) { return f.deviceType; }
    static std::uint8_t networkId(const TfrmZarvoTGD& f, int index) { return f.networkIds[index]; }
};

struct ShownBox {
    std::string text;
    std::string caption;
    int flags;
};

// Records every message box instead of showing it. onShow, when set, runs
// while the box is "open" (before the handler goes on).
class BoxRecorder : public MessageBoxPresenter {
public:
    int Present(const std::string& text, const std::string& caption, int flags) override {
        boxes.push_back({text, caption, flags});
        if (onShow) onShow(boxes.back());
        return IDOK;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes) texts.push_back(box.text);
        return texts;
    }
    std::vector<ShownBox> boxes;
    std::function<void(const ShownBox&)> onShow;
};

struct SimCall {
    std::string name;
    std::vector<std::int64_t> args;
    std::vector<std::uint8_t> data;
};

// The simulator's control interface, resolved on the loaded library.
class SimulatorControl {
public:
    explicit SimulatorControl(HMODULE module);
    bool Loaded() const { return reset_ != nullptr; }
    void Reset() { reset_(); }
    // Attaches these devices (type, serial), in order.
    void SetDevices(const std::vector<std::pair<std::int32_t, std::int32_t>>& devices);
    bool Queue(const DeviceMessage& record, double timeStamp, std::int32_t deviceIndex = 0) {
        return queue_(deviceIndex, &record, timeStamp) != 0;
    }
    void Force(const std::string& entryPoint, std::int32_t result) { force_(entryPoint.c_str(), result); }
    std::vector<SimCall> Calls() const;
    // The calls of one entry point, oldest first.
    std::vector<SimCall> Calls(const std::string& entryPoint) const;
    std::vector<std::string> CallNames() const;
    void ClearLog() { clear_(); }
    // Any further export of the control interface.
    template <class Fn>
    Fn Resolve(const char* name) const {
        return reinterpret_cast<Fn>(GetProcAddress(module_, name));
    }

private:
    HMODULE module_;
    ZarsimResetFn reset_ = nullptr;
    ZarsimSetDevicesFn setDevices_ = nullptr;
    ZarsimQueueMessageFn queue_ = nullptr;
    ZarsimForceResultFn force_ = nullptr;
    ZarsimCallCountFn count_ = nullptr;
    ZarsimCallNameFn name_ = nullptr;
    ZarsimCallArgsFn args_ = nullptr;
    ZarsimCallDataFn data_ = nullptr;
    ZarsimClearCallLogFn clear_ = nullptr;
};

class FormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Destroys the form now (raising its destruction event); idempotent.
    void DestroyForm();
    // Clicks "Open Zarvo" and expects the device to open.
    void OpenDevice();
    // The lines of a list box, first line first.
    static std::vector<std::string> Lines(TListBox* list);

    BoxRecorder boxes;
    MessageBoxPresenter* previousPresenter = nullptr;
    TfrmZarvoTGD* form = nullptr;
    std::unique_ptr<SimulatorControl> sim;
};

// The path of a file in the directory of the running test program.
std::string BesideExecutable(const std::string& name);

// A received CAN-form record.
DeviceMessage CanRecord(std::uint8_t network, std::uint32_t id, std::vector<std::uint8_t> data,
                        std::uint32_t flags = 0);
// A received header-form record.
DeviceMessage HeaderRecord(std::uint8_t network, std::vector<std::uint8_t> header, std::vector<std::uint8_t> data,
                           std::uint32_t flags = 0);
