#include "device/device_library.h"

#include <algorithm>
#include <string>

#include "platform/diagnostics.h"

HMODULE libraryModule = nullptr;

namespace {
// Beyond the 42 and optional: another maker's library lacks it.
EntryPoint<std::int32_t (*)(char* text, std::int32_t* length)> qelzarGetLastReason;
constexpr const char* LastReasonName = "qelzarGetLastReason";

std::string loadFailure;

// Says why the load failed, on stderr and for the window.
void failLoad(const std::string& why) {
    loadFailure = loadFailure.empty() ? why : loadFailure + "\n" + why;
    LogLoaderWarning(why);
}
}  // namespace

#define ZARVO_DEFINE_SLOT(name, Prototype) EntryPoint<Prototype> name;
#define ZARVO_DEFINE_UNCALLED_SLOT(name) EntryPointSlot name;
ZARVO_ENTRY_POINTS(ZARVO_DEFINE_SLOT, ZARVO_DEFINE_UNCALLED_SLOT)

#define ZARVO_TABLE_ENTRY(name, Prototype) {#name, &name},
#define ZARVO_UNCALLED_TABLE_ENTRY(name) {#name, &name},
const std::array<EntryPointName, EntryPointCount> entryPointTable = {{
    ZARVO_ENTRY_POINTS(ZARVO_TABLE_ENTRY, ZARVO_UNCALLED_TABLE_ENTRY)
}};

namespace {
void clearTable() {
    for (const EntryPointName& entry : entryPointTable) entry.slot->Set(nullptr);
}

// Each path the loader tried, with the dynamic loader's reason.
std::string triedPaths() {
    // Describes the most recent load, so it has to be read before another library is loaded.
    const auto& attempts = LastLibraryLoadAttempts();
    if (attempts.empty()) return "\n  (no path)";
    std::string text;
    for (const LibraryLoadAttempt& attempt : attempts)
        text += "\n  " + attempt.path + ": " + (attempt.error.empty() ? "loaded" : attempt.error);
    return text;
}

// The path that loaded: the last one tried.
std::string loadedPath() {
    const auto& attempts = LastLibraryLoadAttempts();
    return attempts.empty() ? std::string(DeviceLibraryName) : attempts.back().path;
}
}  // namespace

bool LoadDeviceLibrary(HMODULE* module) {
    loadFailure.clear();
    qelzarGetLastReason.Set(nullptr);
    *module = LoadLibraryA(DeviceLibraryName);
    if (!*module) {
        failLoad(std::string("The device library ") + DeviceLibraryName + " did not load; the paths tried:" +
                 triedPaths());
        return false;
    }
    const std::string path = loadedPath();

    for (const EntryPointName& entry : entryPointTable) entry.slot->Set(GetProcAddress(*module, entry.name));

    bool complete = true;
    for (const EntryPointName& entry : entryPointTable)
        if (!entry.slot->Address()) {
            complete = false;
            failLoad("The device library " + path + " lacks the entry point " + entry.name);
        }
    if (!complete) {
        FreeLibrary(*module);
        *module = nullptr;
        clearTable();
        return false;
    }
    qelzarGetLastReason.Set(GetProcAddress(*module, LastReasonName));
    LogLoaderInfo("Loaded the device library " + path);
    return true;
}

void UnloadDeviceLibrary(HMODULE* module) {
    qelzarGetLastReason.Set(nullptr);
    if (*module) FreeLibrary(*module);
}

const std::string& DeviceLibraryLoadFailure() { return loadFailure; }

std::string DeviceLibraryReason() {
    // Most reasons are one line; a longer one is asked for again whole.
    std::string text(256, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::int32_t length = static_cast<std::int32_t>(text.size());
        if (qelzarGetLastReason(text.data(), &length) == 0 || length <= 0) return {};
        const auto whole = static_cast<std::size_t>(length);
        if (whole < text.size()) {
            text.resize(whole);
            return text;
        }
        // Within what a reason may reasonably hold; the rest is cut.
        text.assign(std::min<std::size_t>(whole + 1, 64 * 1024), '\0');
    }
    text.resize(text.size() - 1);
    return text;
}
