// The fixture of the window tests: the real form with the simulated device
// library loaded through the real loader, a recorder in place of the
// message boxes, and the simulator's control interface. WindowDriver holds
// what every window test does with the window, whichever library it loads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "device/device_library.h"
#include "tests/form_access.h"
#include "tests/records.h"
#include "tests/simulator_access.h"

// How the device library names itself ("qelzar40 (NAME)"), from the
// kit's export; "" for a library without it.
inline const char* LibraryName(HMODULE module) {
    const auto name = reinterpret_cast<const char* (*)()>(GetProcAddress(module, "zarlibLibraryName"));
    return name ? name() : "";
}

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

// A text for a failure message: a long one by its length and its start.
std::string Shown(const std::string& text);
std::string Shown(const std::vector<std::string>& texts);

// The window and its message boxes, driven as an engineer drives them. The
// fixture that derives from it creates the form after SetUp has put the
// recorder in place of the boxes; TearDown destroys the form.
class WindowDriver : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Destroys the form now (raising its destruction event); idempotent.
    void DestroyForm();

    // The lines of a list box, first line first.
    static std::vector<std::string> Lines(TListBox* list);

    // The only box shown has this text, caption and flags; by default the
    // window's own box: "Zarvo", OK and the exclamation mark.
    void ExpectOnlyBox(const std::string& text, const std::string& caption = "Zarvo",
                       int flags = MB_OK | MB_ICONEXCLAMATION);
    // The only box shown is the framework's report of a text that is not an
    // integer, quoting it as `quoted`.
    void ExpectOnlyConversionError(const std::string& quoted);

    // Types into the five third-generation timing boxes, and what they hold
    // (phase segment 1, phase segment 2, propagation delay, sync jump width,
    // BRP).
    void TypeIntoTimingBoxes(const std::string& seg1, const std::string& seg2, const std::string& prop,
                             const std::string& sync, const std::string& brp);
    std::vector<std::string> TimingBoxTexts() const;

    BoxRecorder boxes;
    MessageBoxPresenter* previousPresenter = nullptr;
    TfrmZarvoTGD* form = nullptr;
};

class FormTest : public WindowDriver {
protected:
    void SetUp() override;

    // Clicks "Open Zarvo" and expects the device to open.
    void OpenDevice();
    // Forgets the library calls and the boxes so far, for the next step of
    // a test to see only its own.
    void ForgetCallsAndBoxes();
    // Destroys the window while holding the library loaded, and returns the
    // calls its destruction made; `afterwards` runs on the library still
    // loaded, before it is released.
    std::vector<SimCall> DestroyAndReadLog(const std::function<void(HMODULE)>& afterwards = {});

    std::unique_ptr<SimulatorControl> sim;
    // What creating the form showed and called, kept before SetUp clears
    // the recorder and the simulator's log for the test itself.
    std::vector<ShownBox> startupBoxes;
    std::vector<std::string> startupCalls;
};

// The path of a file in the directory of the running test program.
std::string BesideExecutable(const std::string& name);
