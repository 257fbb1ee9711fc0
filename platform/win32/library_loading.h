// Loading a dynamic library by name, as the system expects of its platform.
#pragma once

#include <string>
#include <vector>

using HMODULE = void*;
using FARPROC = void*;
using BOOL = int;

// A bare file name (no '/') is looked for in the directory of the running
// executable first, then in the absolute directories of the dynamic loader's
// search (run paths, LD_LIBRARY_PATH, the system directories). Only a name
// that is absent beside the executable goes on to that search: one that is
// there but does not load (no library, empty, a directory, a link in a loop
// or to nothing, unreadable) ends it, and the load fails. The current
// working directory is never searched, whatever LD_LIBRARY_PATH holds (an
// empty or relative entry is skipped), so a library planted there is not
// loaded. A name with a '/' is loaded from that path as given.
// Returns null when the library cannot be loaded.
HMODULE LoadLibraryA(const char* fileName);

// One path that the last LoadLibraryA tried, and the dynamic loader's reason
// when it did not load there (empty: it loaded).
struct LibraryLoadAttempt {
    std::string path;
    std::string error;
};
// The paths the last LoadLibraryA of this thread tried, in order.
const std::vector<LibraryLoadAttempt>& LastLibraryLoadAttempts();

// The exported symbol of exactly that name (letter case matters), or null.
FARPROC GetProcAddress(HMODULE module, const char* procName);

// Releases one load of the library; non-zero on success.
BOOL FreeLibrary(HMODULE module);
