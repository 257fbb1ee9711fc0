// The reason behind a failed find or open, in the box's details: the text,
// caption and button of each box stay as they are. The same program runs
// twice: beside the simulated library, and from the folder without_reason/
// beside a build of it that lacks the reason's entry point, as another
// maker's library does; there no box has details.
#include <filesystem>

#include "tests/form_fixture.h"

namespace {

bool libraryGivesReasons() {
    return std::filesystem::path(BesideExecutable(DeviceLibraryName)).parent_path().filename() != "without_reason";
}

// What the details must be: the reason, or nothing from a library without it.
std::string expected(const std::string& reason) { return libraryGivesReasons() ? reason : std::string(); }

}  // namespace

TEST_F(FormTest, TheLibraryWeRunBesideHasTheReasonEntryPointOrNot) {
    EXPECT_EQ(GetProcAddress(libraryModule, "qelzarGetLastReason") != nullptr, libraryGivesReasons());
}

TEST_F(FormTest, FailedFindsAndOpensCarryTheLibrarysReasonAsDetails) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int32_t, std::int32_t>> devices;
        // Before the click: the device opened elsewhere, or a forced result.
        bool openedElsewhere;
        const char* force;
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"nothing attached", {}, false, nullptr, "No devices found",
         "qelzar40 (simulated): no device: no simulated device is attached"},
        {"the device open under another handle", {{DeviceTypeTesk, 1}}, true, nullptr, "Problem Opening Port",
         "qelzar40 (simulated): cannot open the device: it is open already under handle "},
        // A forced failure says nothing: no reason of an earlier call is
        // shown with it.
        {"a find that fails without a reason", {}, false, "qelzarFindZarDevices", "Problem finding devices", ""},
        {"an open that fails without a reason", {{DeviceTypeTesk, 1}}, false, "qelzarOpenZarDevice",
         "Problem Opening Port", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->SetDevices({});
        form->cmdOpen->Click();  // leaves a reason behind: nothing attached
        sim->SetDevices(c.devices);
        std::int32_t otherHandle = 0;
        if (c.openedElsewhere) {
            ZarDevice device{};
            std::int32_t count = 1;
            std::uint8_t networkMap[NetworkMapSize] = {};
            ASSERT_EQ(qelzarFindZarDevices(0xFFFF, &device, &count), 1);
            ASSERT_EQ(qelzarOpenZarDevice(&device, &otherHandle, networkMap, 1, 0), 1);
        }
        if (c.force) sim->Force(c.force, 0);
        boxes.boxes.clear();
        form->cmdOpen->Click();
        ExpectOnlyBox(c.text);
        std::string reason = c.reason;
        if (c.openedElsewhere) reason += std::to_string(otherHandle) + " (one handle per device)";
        EXPECT_EQ(boxes.boxes[0].details, expected(reason));
        EXPECT_FALSE(FormState::portOpen(*form));
        if (otherHandle) qelzarFreeObject(otherHandle);
    }
    // The window goes on: the next open opens, with no details.
    boxes.boxes.clear();
    OpenDevice();
    EXPECT_EQ(boxes.boxes[0].details, "");
}
