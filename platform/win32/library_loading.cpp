#include "platform/win32/library_loading.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {
thread_local std::vector<LibraryLoadAttempt> lastAttempts;

std::string executableDirectory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (!slash) return {};
    return std::string(path, static_cast<std::size_t>(slash - path));
}

// The directories of the dynamic loader's own search for this program, in
// its order: run paths, LD_LIBRARY_PATH, the system directories. The loader
// keeps an empty or relative entry of LD_LIBRARY_PATH as a directory
// relative to the working directory; only absolute ones are kept here.
std::vector<std::string> searchDirectories() {
    std::vector<std::string> directories;
    void* program = dlopen(nullptr, RTLD_NOW);
    if (!program) return directories;
    Dl_serinfo size{};
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::unique_ptr<char[]> storage(new char[size.dls_size]);
        auto* info = reinterpret_cast<Dl_serinfo*>(storage.get());
        std::memcpy(info, &size, sizeof size);
        if (dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                std::string directory = info->dls_serpath[i].dls_name;
                if (directory.empty() || directory[0] != '/') continue;
                while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
                directories.push_back(directory);
            }
        }
    }
    dlclose(program);
    return directories;
}

HMODULE tryPath(const std::string& path) {
    dlerror();
    HMODULE module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string reason;
    if (!module) {
        const char* error = dlerror();
        reason = error ? error : "not loaded";
        // dlopen's text starts with the path again.
        if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
    }
    lastAttempts.push_back({path, reason});
    return module;
}

// Whether anything of that name is there: a file, a directory, a link (even
// one that leads nowhere or in a loop). Only "no such entry" counts as
// absent.
bool present(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

std::string joined(const std::string& directory, const char* fileName) {
    return directory == "/" ? "/" + std::string(fileName) : directory + "/" + fileName;
}
}  // namespace

HMODULE LoadLibraryA(const char* fileName) {
    lastAttempts.clear();
    if (!fileName || !*fileName) return nullptr;
    if (std::strchr(fileName, '/')) return tryPath(fileName);

    // Every path handed to dlopen holds a '/', so dlopen never runs a search
    // of its own: a bare name would make it follow a relative entry of
    // LD_LIBRARY_PATH into the working directory.
    const std::string programDirectory = executableDirectory();
    if (!programDirectory.empty()) {
        const std::string beside = joined(programDirectory, fileName);
        if (HMODULE module = tryPath(beside)) return module;
        // What lies beside the program is the library the user installed:
        // when it is there but does not load, no other one stands in for it.
        if (present(beside)) {
            lastAttempts.back().error += " (it is present beside the program, so no other path is tried)";
            return nullptr;
        }
    }
    for (const std::string& directory : searchDirectories()) {
        const std::string path = joined(directory, fileName);
        if (HMODULE module = tryPath(path)) return module;
    }
    return nullptr;
}

const std::vector<LibraryLoadAttempt>& LastLibraryLoadAttempts() { return lastAttempts; }

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (!module || !procName) return nullptr;
    return dlsym(module, procName);
}

BOOL FreeLibrary(HMODULE module) {
    if (!module) return 0;
    return dlclose(module) == 0 ? 1 : 0;
}
