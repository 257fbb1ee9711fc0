/*
 * Runs window tests against a real form whose message boxes go to a recorder. The recorder goes in
 * before the form is created and comes out after it is destroyed, so boxes from either step are
 * captured. FormTest then sets aside what startup showed and called and clears both records,
 * leaving each test only its own steps.
 */
#include "tests/form_fixture.h"

#include <unistd.h>

// Up to 80 bytes print whole; 81 bytes print as their count and the first 80.
std::string Shown(const std::string& text) {
    if (text.size() <= 80) return ::testing::PrintToString(text);
    return std::to_string(text.size()) + " bytes starting " + ::testing::PrintToString(text.substr(0, 80));
}

std::string Shown(const std::vector<std::string>& texts) {
    std::string list;
    for (const auto& text : texts) list += (list.empty() ? "" : ", ") + Shown(text);
    return "{" + list + "}";
}

void WindowDriver::SetUp() { previousPresenter = Application->SetMessageBoxPresenter(&boxes); }

void WindowDriver::TearDown() {
    DestroyForm();
    Application->SetMessageBoxPresenter(previousPresenter);
}

// Clearing the pointer makes a second call, such as TearDown after DestroyAndReadLog, return at
// once.
void WindowDriver::DestroyForm() {
    if (!form) return;
    Application->DestroyForms();
    form = nullptr;
}

std::vector<std::string> WindowDriver::Lines(TListBox* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->Items().Count(); ++i) lines.push_back(list->Items().Strings(i));
    return lines;
}

void WindowDriver::ExpectOnlyBox(const std::string& text, const std::string& caption, int flags) {
    // Stops here unless there is exactly one box, since the checks below index the first.
    ASSERT_EQ(boxes.boxes.size(), 1u) << Shown(boxes.Texts());
    // Compared inside EXPECT_TRUE so that a failure prints long texts shortened by Shown.
    EXPECT_TRUE(boxes.boxes[0].text == text) << Shown(boxes.boxes[0].text) << " instead of " << Shown(text);
    EXPECT_EQ(boxes.boxes[0].caption, caption);
    EXPECT_EQ(boxes.boxes[0].flags, flags);
}

void WindowDriver::ExpectOnlyConversionError(const std::string& quoted) {
    ExpectOnlyBox("'" + quoted + "' is not a valid integer value.", Application->Title(), MB_OK | MB_ICONSTOP);
}

void WindowDriver::TypeIntoTimingBoxes(const std::string& seg1, const std::string& seg2, const std::string& prop,
                                       const std::string& sync, const std::string& brp) {
    form->txt3GPSeg1->SetText(seg1);
    form->txt3GPSeg2->SetText(seg2);
    form->txt3GPropDelay->SetText(prop);
    form->txt3GSJumpW->SetText(sync);
    form->txt3GBRP->SetText(brp);
}

// Same order as the parameters of TypeIntoTimingBoxes.
std::vector<std::string> WindowDriver::TimingBoxTexts() const {
    return {form->txt3GPSeg1->Text(), form->txt3GPSeg2->Text(), form->txt3GPropDelay->Text(),
            form->txt3GSJumpW->Text(), form->txt3GBRP->Text()};
}

void FormTest::SetUp() {
    WindowDriver::SetUp();
    Application->CreateForm(form);
    sim = std::make_unique<SimulatorControl>(libraryModule);
    startupBoxes = boxes.boxes;
    ASSERT_TRUE(sim->Loaded()) << "the simulated device library did not load";
    startupCalls = sim->CallNames();
    sim->Reset();
    boxes.boxes.clear();
}

void FormTest::OpenDevice() {
    form->cmdOpen->Click();
    ASSERT_FALSE(boxes.boxes.empty());
    ASSERT_EQ(boxes.boxes.back().text, "Port Opened OK!");
    ASSERT_TRUE(FormState::portOpen(*form));
}

void FormTest::ForgetCallsAndBoxes() {
    sim->ClearLog();
    boxes.boxes.clear();
}

std::vector<SimCall> FormTest::DestroyAndReadLog(const std::function<void(HMODULE)>& afterwards) {
    // This extra reference keeps the library loaded if destroying the form releases its own, so
    // the log can still be read afterwards.
    HMODULE keep = LoadLibraryA(DeviceLibraryName);
    EXPECT_EQ(keep, libraryModule);
    sim->ClearLog();
    DestroyForm();
    std::vector<SimCall> calls = SimulatorControl(keep).Calls();
    if (afterwards) afterwards(keep);
    FreeLibrary(keep);
    return calls;
}

std::string BesideExecutable(const std::string& name) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminator, so its count sets the length; on failure the directory is empty
    // and the result is "/" plus the name.
    std::string directory(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    directory = directory.substr(0, directory.rfind('/'));
    return directory + "/" + name;
}
