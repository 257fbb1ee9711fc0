// The fixture of the window tests: the real form with the simulated device
// library loaded through the real loader, a recorder in place of the
// message boxes, and the simulator's control interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "device/device_library.h"
#include "tests/form_access.h"
#include "tests/records.h"
#include "tests/simulator_access.h"

// Puts another function into an entry-point slot for the life of the object
// and then restores the library's own. Saved() is the library's function,
// for a stand-in that passes the call on.
class SlotOverride {
public:
    template <class Fn>
    SlotOverride(EntryPoint<Fn>& slot, Fn replacement) : slot_(slot), saved_(slot.Address()) {
        slot.Set(reinterpret_cast<void*>(replacement));
    }
    ~SlotOverride() { slot_.Set(saved_); }
    SlotOverride(const SlotOverride&) = delete;
    SlotOverride& operator=(const SlotOverride&) = delete;
    template <class Fn>
    Fn Saved() const {
        return reinterpret_cast<Fn>(saved_);
    }

private:
    EntryPointSlot& slot_;
    void* saved_;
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
    // What creating the form showed and called, kept before SetUp clears
    // the recorder and the simulator's log for the test itself.
    std::vector<ShownBox> startupBoxes;
    std::vector<std::string> startupCalls;
};

// The path of a file in the directory of the running test program.
std::string BesideExecutable(const std::string& name);
