// The window when the device library is missing or incomplete. Each build of
// this file runs from a folder of its own: one without any device library,
// one whose library lacks an export, one whose library spells an export in
// another letter case.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/child_process.h"
#include "tests/form_fixture.h"

// Every dlclose of this program passes here on its way to the C library, so
// that a test sees whether a step releases a library.
int dlcloseCalls = 0;
extern "C" int dlclose(void* handle) noexcept {
    static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    ++dlcloseCalls;
    return next(handle);
}

namespace {
// Runs the loader probe built beside this test in directory.
ChildResult RunLoaderProbe(const std::string& directory, const EnvironmentChanges& changes) {
    return RunChild(BesideExecutable("loader_probe"), {}, directory, changes);
}

// What the loader says of this scenario's library, on stderr and in the
// box's details.
std::string refusalReason() {
    const std::string beside = BesideExecutable(DeviceLibraryName);
#if defined(LOADER_SCENARIO_absent)
    return beside + ": cannot open shared object file: No such file or directory";
#elif defined(LOADER_SCENARIO_missing_export)
    return "The device library " + beside + " lacks the entry point qelzarScriptWriteTxMessage";
#else
    return "The device library " + beside + " lacks the entry point qelzarDownloadISO15765_2_TXScript";
#endif
}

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
    // Why, as standard error says it, in the box's details.
    EXPECT_EQ(boxes.boxes[0].details, DeviceLibraryLoadFailure());
    EXPECT_NE(boxes.boxes[0].details.find(refusalReason()), std::string::npos) << boxes.boxes[0].details;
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
    EXPECT_EQ(boxes.boxes[0].details, "");  // no library, no reason
    form->cmdVersionInfo->Click();
    EXPECT_EQ(form->cmdVersionInfo->Caption(), "0");
    for (TButton* button : {form->cmdTransmit, form->cmdGetMessages, form->cmdReadErrors,
                            form->cmdWaitForMessageWithTimeOut, form->cmdSetBitRate, form->cmdGetConfig,
                            form->cmdSendHSCanInformation, form->cmdSet250K, form->cmd3GGetSettings,
                            form->cmd3GSetSettings})
        button->Click();
    form->chkAutoRead->Click();
    EXPECT_FALSE(form->tmrReadZarvo->Enabled());
    // Closing shows nothing, loads nothing and frees nothing.
    boxes.boxes.clear();
    const int closesBefore = dlcloseCalls;
    Application->DestroyForms();
    EXPECT_EQ(dlcloseCalls, closesBefore);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(libraryModule, nullptr);
}

// Why the library was refused goes to standard error, through the logging
// category zarvo.loader that QT_LOGGING_RULES can silence; the window is the
// same either way (the tests above).
TEST(LoaderDiagnostics, SayWhyTheLibraryWasRefused) {
    const std::string reason = refusalReason();
    const ChildResult told = RunLoaderProbe("/", {{"QT_LOGGING_RULES", std::nullopt}});
    EXPECT_EQ(told.status, 1);
    EXPECT_NE(told.standardError.find("zarvo.loader: "), std::string::npos) << told.standardError;
    EXPECT_NE(told.standardError.find(reason), std::string::npos) << told.standardError;

    const ChildResult silenced = RunLoaderProbe("/", {{"QT_LOGGING_RULES", "zarvo.loader*=false"}});
    EXPECT_EQ(silenced.status, 1);
    EXPECT_EQ(silenced.standardError, "");
}

#ifdef LOADER_SCENARIO_absent
// A file of that name that is no library: the dynamic loader's own reason,
// after the path beside the program that was tried first.
TEST(LoaderDiagnostics, GiveTheDynamicLoadersReasonForEachPath) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zarvo-not-a-library-" + std::to_string(getpid()));
    fs::create_directories(folder);
    { std::ofstream(folder / DeviceLibraryName) << std::string(4096, '#'); }
    const ChildResult result =
        RunLoaderProbe("/", {{"LD_LIBRARY_PATH", folder.string()}, {"QT_LOGGING_RULES", std::nullopt}});
    fs::remove_all(folder);
    EXPECT_EQ(result.status, 1);
    const std::size_t beside = result.standardError.find(BesideExecutable(DeviceLibraryName) + ": ");
    const std::size_t planted =
        result.standardError.find((folder / DeviceLibraryName).string() + ": invalid ELF header");
    EXPECT_NE(beside, std::string::npos) << result.standardError;
    EXPECT_NE(planted, std::string::npos) << result.standardError;
    EXPECT_LT(beside, planted) << result.standardError;
}

// A qelzar40.dll beside the program that is there but does not load ends the
// search: the window says "Problem Loading the DLL" (the probe's status 1)
// and standard error says why, without the category being turned on, while
// a good library waits on LD_LIBRARY_PATH. Only a name that is absent goes
// on to that search. Each case runs a copy of the probe from a folder of its
// own.
TEST(LibrarySearch, StopsAtALibraryBesideTheProgramThatDoesNotLoad) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("zarvo-beside-" + std::to_string(getpid()));
    const std::string good = fs::path(DEVICE_LIBRARY_PATH).parent_path().string();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // puts the entry at that path
        std::vector<std::string> reasons;           // one of them follows the path; none: it loads
    };
    const auto text = [](const std::string& content, fs::perms permissions) {
        return [content, permissions](const fs::path& path) {
            { std::ofstream(path, std::ios::binary) << content; }
            fs::permissions(path, permissions);
        };
    };
    const Case cases[] = {
        {"not-elf", text(std::string(4096, '#'), fs::perms::owner_read), {"invalid ELF header"}},
        {"empty", text("", fs::perms::owner_read), {"file too short"}},
        {"directory", [](const fs::path& path) { fs::create_directory(path); }, {"Is a directory"}},
        {"link-loop", [](const fs::path& path) { fs::create_symlink(path.filename(), path); },
         {"Too many levels of symbolic links"}},
        {"link-to-nothing", [](const fs::path& path) { fs::create_symlink("nothing-here.dll", path); },
         {"No such file or directory"}},
        // Root reads it all the same, and finds no library in it.
        {"unreadable", text(std::string(4096, '#'), fs::perms::none), {"Permission denied", "invalid ELF header"}},
        {"absent", [](const fs::path&) {}, {}},
    };
    for (const Case& c : cases) {
        const fs::path folder = root / c.name;
        fs::create_directories(folder);
        fs::copy_file(BesideExecutable("loader_probe"), folder / "loader_probe");
        const fs::path library = folder / DeviceLibraryName;
        c.make(library);
        const ChildResult result = RunChild((folder / "loader_probe").string(), {}, "/",
                                            {{"LD_LIBRARY_PATH", good}, {"QT_LOGGING_RULES", std::nullopt}});
        const std::string& said = result.standardError;
        if (c.reasons.empty()) {
            EXPECT_EQ(result.status, 0) << c.name << "\n" << said;
            continue;
        }
        EXPECT_EQ(result.status, 1) << c.name << "\n" << said;
        EXPECT_NE(said.find("zarvo.loader: The device library qelzar40.dll did not load"), std::string::npos)
            << c.name << "\n" << said;
        const std::size_t at = said.find(library.string() + ": ");
        if (at == std::string::npos) {
            ADD_FAILURE() << c.name << ": the path beside the program is not named\n" << said;
            continue;
        }
        const std::string line = said.substr(at, said.find('\n', at) - at);
        EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(),
                                [&](const std::string& reason) { return line.find(reason) != std::string::npos; }))
            << c.name << ": " << line;
        EXPECT_NE(line.find("present beside the program, so no other path is tried"), std::string::npos) << line;
        // The good library was never tried.
        EXPECT_EQ(said.find(good + "/"), std::string::npos) << c.name << "\n" << said;
    }
    fs::permissions(root / "unreadable" / DeviceLibraryName, fs::perms::owner_all);
    fs::remove_all(root);
}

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

// A library in the working directory, or below it, is never loaded, whatever
// LD_LIBRARY_PATH says; named by an absolute directory, the same folder is
// searched. The probe runs from a folder that holds no library of its own.
TEST(LibrarySearch, NeverLoadsFromTheWorkingDirectoryWhateverTheSearchPath) {
    namespace fs = std::filesystem;
    const fs::path planted = fs::temp_directory_path() / ("zarvo-search-" + std::to_string(getpid()));
    for (const char* below : {"", "lib", "a", "b", "dir"}) {
        fs::create_directories(planted / below);
        fs::copy_file(DEVICE_LIBRARY_PATH, planted / below / DeviceLibraryName, fs::copy_options::overwrite_existing);
    }
    struct Case {
        std::optional<std::string> searchPath;
        int status;  // 0 loaded, 1 refused
    };
    const Case cases[] = {
        {std::nullopt, 1}, {"", 1},      {":", 1},     {".", 1},         {"lib", 1},
        {"a::b", 1},       {"dir:", 1},  {":dir", 1},  {"./lib:a", 1},   {planted.string(), 0},
    };
    for (const Case& c : cases) {
        const ChildResult result = RunLoaderProbe(planted.string(), {{"LD_LIBRARY_PATH", c.searchPath}});
        EXPECT_EQ(result.status, c.status) << "LD_LIBRARY_PATH=" << c.searchPath.value_or("(unset)") << "\n"
                                           << result.standardError;
    }
    fs::remove_all(planted);
}
#endif
