// The window when the device library is missing or incomplete. Each build of
// this file runs from a folder of its own: one without any device library,
// one whose library lacks an export, one whose library spells an export in
// another letter case.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "tests/form_fixture.h"

namespace {
bool tableIsEmpty() {
    for (const EntryPointName& entry : entryPointTable)
        if (entry.slot->Address()) return false;
    return true;
}
}  // namespace

class RefusedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = Application->SetMessageBoxPresenter(&boxes);
        Application->CreateForm(form);
    }
    void TearDown() override {
        Application->DestroyForms();
        Application->SetMessageBoxPresenter(previous);
    }
    BoxRecorder boxes;
    MessageBoxPresenter* previous = nullptr;
    TfrmZarvoTGD* form = nullptr;
};

TEST_F(RefusedLibraryTest, ReportsTheLoadAndOpensTheWindowAnyway) {
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Problem Loading the DLL");
    EXPECT_EQ(boxes.boxes[0].caption, "Zarvo");
    EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(libraryModule, nullptr);
    EXPECT_TRUE(tableIsEmpty());
    // A refused library is released again.
    EXPECT_EQ(dlopen(BesideExecutable(DeviceLibraryName).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    // The lists are filled and selected all the same.
    EXPECT_EQ(form->lstTxNetwork->Items().Count(), 15);
    EXPECT_EQ(form->lstTxNetwork->Text(), "HSCAN");
    EXPECT_EQ(form->lstBaudRateToUse->Text(), "20000");
    EXPECT_EQ(form->lstNetworkBaudRate->Text(), "HSCAN");
}

TEST_F(RefusedLibraryTest, EveryButtonIsSafeWithoutTheLibrary) {
    boxes.boxes.clear();
    form->cmdOpen->Click();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Problem finding devices"}));
    form->cmdVersionInfo->Click();
    EXPECT_EQ(form->cmdVersionInfo->Caption(), "0");
    for (TButton* button : {form->cmdTransmit, form->cmdGetMessages, form->cmdReadErrors,
                            form->cmdWaitForMessageWithTimeOut, form->cmdSetBitRate, form->cmdGetConfig,
                            form->cmdSendHSCanInformation, form->cmdSet250K, form->cmd3GGetSettings,
                            form->cmd3GSetSettings})
        button->Click();
    form->chkAutoRead->Click();
    EXPECT_FALSE(form->tmrReadZarvo->Enabled());
    // Closing makes no call and frees nothing.
    Application->DestroyForms();
    EXPECT_EQ(libraryModule, nullptr);
}

#ifdef LOADER_SCENARIO_absent
TEST(LibrarySearch, NeverLoadsALibraryPlantedInTheWorkingDirectory) {
    namespace fs = std::filesystem;
    const fs::path planted = fs::temp_directory_path() / ("zarvo-planted-" + std::to_string(getpid()));
    fs::create_directories(planted);
    fs::copy_file(DEVICE_LIBRARY_PATH, planted / DeviceLibraryName, fs::copy_options::overwrite_existing);
    const fs::path previous = fs::current_path();
    fs::current_path(planted);

    HMODULE module = reinterpret_cast<HMODULE>(0x1);
    const bool loaded = LoadDeviceLibrary(&module);
    HMODULE direct = LoadLibraryA(DeviceLibraryName);

    fs::current_path(previous);
    fs::remove_all(planted);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(direct, nullptr);
    // Given as a path, the same file loads: it is the search that refuses it.
    HMODULE byPath = LoadLibraryA(DEVICE_LIBRARY_PATH);
    EXPECT_NE(byPath, nullptr);
    EXPECT_NE(GetProcAddress(byPath, "qelzarGetDLLVersion"), nullptr);
    EXPECT_EQ(GetProcAddress(byPath, "QELZARGETDLLVERSION"), nullptr);
    FreeLibrary(byPath);
    UnloadDeviceLibrary(&module);  // null handle: nothing to free
}
#endif
