#include "tests/form_fixture.h"

#include <unistd.h>

void FormTest::SetUp() {
    previousPresenter = Application->SetMessageBoxPresenter(&boxes);
    Application->CreateForm(form);
    sim = std::make_unique<SimulatorControl>(libraryModule);
    startupBoxes = boxes.boxes;
    ASSERT_TRUE(sim->Loaded()) << "the simulated device library did not load";
    startupCalls = sim->CallNames();
    sim->Reset();
    boxes.boxes.clear();
}

void FormTest::TearDown() {
    DestroyForm();
    Application->SetMessageBoxPresenter(previousPresenter);
}

void FormTest::DestroyForm() {
    if (!form) return;
    Application->DestroyForms();
    form = nullptr;
}

void FormTest::OpenDevice() {
    form->cmdOpen->Click();
    ASSERT_FALSE(boxes.boxes.empty());
    ASSERT_EQ(boxes.boxes.back().text, "Port Opened OK!");
    ASSERT_TRUE(FormState::portOpen(*form));
}

std::vector<std::string> FormTest::Lines(TListBox* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->Items().Count(); ++i) lines.push_back(list->Items().Strings(i));
    return lines;
}

std::string BesideExecutable(const std::string& name) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string directory(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    directory = directory.substr(0, directory.rfind('/'));
    return directory + "/" + name;
}
