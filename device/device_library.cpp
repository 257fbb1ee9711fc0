/*
 * Holds the table of entry points and fills it from the device library. Loading tries the library,
 * looks up every name, and then either keeps the complete table or releases the library and
 * empties the table again. Callers reach the library through the slots defined here, so a slot is
 * only usable between a successful load and the unload. Failures are logged with the paths tried
 * or the names lacking.
 */
#include "device/device_library.h"

#include <string>

#include "platform/diagnostics.h"

HMODULE libraryModule = nullptr;

#define ZARVO_DEFINE_SLOT(name, Prototype) EntryPoint<Prototype> name;
#define ZARVO_DEFINE_UNCALLED_SLOT(name) EntryPointSlot name;
// Defines one variable per entry point, named like the entry point itself: qelzarClosePort becomes
// an EntryPoint<ClosePortFn>, qelzarOpenPortEx a plain EntryPointSlot. The table below takes its
// lookup names from the same list, so renaming an entry there also changes the name that is looked
// up.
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
    *module = LoadLibraryA(DeviceLibraryName);
    if (!*module) {
        LogLoaderWarning(std::string("The device library ") + DeviceLibraryName +
                         " did not load; the paths tried:" + triedPaths());
        return false;
    }
    const std::string path = loadedPath();

    // A name that is not found stores null in its slot, which the check below relies on. Every
    // slot is overwritten, so nothing from an earlier load remains.
    for (const EntryPointName& entry : entryPointTable) entry.slot->Set(GetProcAddress(*module, entry.name));

    bool complete = true;
    // Goes on after the first gap so that the log names every entry point that is lacking, not
    // just one.
    for (const EntryPointName& entry : entryPointTable)
        if (!entry.slot->Address()) {
            complete = false;
            LogLoaderWarning("The device library " + path + " lacks the entry point " + entry.name);
        }
    if (!complete) {
        // Once the library is released, the addresses found in it may no longer be valid. Clearing
        // the slots makes later calls return 0 instead of jumping to them.
        FreeLibrary(*module);
        *module = nullptr;
        clearTable();
        return false;
    }
    LogLoaderInfo("Loaded the device library " + path);
    return true;
}

// The slots keep their addresses and the handle its value, so calls through the table must have
// ended before this, and it must run only once for each successful load.
void UnloadDeviceLibrary(HMODULE* module) {
    if (*module) FreeLibrary(*module);
}
