#include "platform/win32/library_loading.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {
std::string executableDirectory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (!slash) return {};
    return std::string(path, static_cast<std::size_t>(slash - path));
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

HMODULE LoadLibraryA(const char* fileName) {
    if (!fileName || !*fileName) return nullptr;
    if (std::strchr(fileName, '/')) return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);

    const std::string beside = executableDirectory() + "/" + fileName;
    if (isRegularFile(beside)) {
        if (HMODULE module = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    }
    // A name without '/' makes dlopen use the loader's search (run paths,
    // LD_LIBRARY_PATH, the cache, the system directories), which does not
    // include the working directory.
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (!module || !procName) return nullptr;
    return dlsym(module, procName);
}

BOOL FreeLibrary(HMODULE module) {
    if (!module) return 0;
    return dlclose(module) == 0 ? 1 : 0;
}
