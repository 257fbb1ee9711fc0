// The window with the real-bus device library of its program folder
// (bin/bus/qelzar40.dll), loaded by the window's own loader, with a
// recorder in place of the message boxes. ZARVO_BUS is set for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "device/device_library.h"
#include "tests/form_fixture.h"

// The window's driver (tests/form_fixture.h) with the real-bus library.
class BusFormTest : public WindowDriver {
protected:
    // The value of ZARVO_BUS for the test; none: unset.
    virtual std::optional<std::string> BusSetting() const = 0;

    void SetUp() override {
        const std::optional<std::string> setting = BusSetting();
        if (setting) setenv("ZARVO_BUS", setting->c_str(), 1);
        else unsetenv("ZARVO_BUS");
        WindowDriver::SetUp();
        Application->CreateForm(form);
        ASSERT_NE(libraryModule, nullptr) << "no device library beside the test program";
        ASSERT_STREQ(LibraryName(libraryModule), "qelzar40 (SocketCAN)")
            << "the library beside the test program is not the real-bus library";
        boxes.boxes.clear();
    }
    void TearDown() override {
        WindowDriver::TearDown();
        unsetenv("ZARVO_BUS");
    }

    // Clicks "Open Zarvo"; the texts of the boxes it showed.
    std::vector<std::string> ClickOpen() {
        boxes.boxes.clear();
        form->cmdOpen->Click();
        return boxes.Texts();
    }
};
