// Loading a dynamic library by name, as the system expects of its platform.
#pragma once

using HMODULE = void*;
using FARPROC = void*;
using BOOL = int;

// A bare file name (no '/') is looked for in the directory of the running
// executable first, then by the dynamic loader's standard search. The
// current working directory is never searched, so a library planted there
// is not loaded. A name with a '/' is loaded from that path as given.
// Returns null when the library cannot be loaded.
HMODULE LoadLibraryA(const char* fileName);

// The exported symbol of exactly that name (letter case matters), or null.
FARPROC GetProcAddress(HMODULE module, const char* procName);

// Releases one load of the library; non-zero on success.
BOOL FreeLibrary(HMODULE module);
