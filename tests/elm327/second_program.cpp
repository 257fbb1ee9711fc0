// A second program on the adapter's port: loads the library given as its
// argument, finds and opens what ZARVO_ELM names, and says on standard
// output how many devices it found, whether the open succeeded, and how
// long the two took ("found 0 opened 0 ms 3"). The library's reasons go to
// standard error as usual.
#include <chrono>
#include <cstdio>

#include "tests/contract_library.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    contract::Library lib;
    if (!lib.Load(argv[1])) {
        std::fprintf(stderr, "%s\n", lib.error.c_str());
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    ZarDevice device{};
    std::int32_t count = 1;
    const std::int32_t found = lib.qelzarFindZarDevices(0xFFFF, &device, &count) ? count : -1;
    std::uint8_t networks[NetworkMapSize] = {};
    std::int32_t handle = 0;
    const bool opened = found > 0 && lib.qelzarOpenZarDevice(&device, &handle, networks, 1, 0) == 1;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("found %d opened %d ms %lld\n", found, opened ? 1 : 0, static_cast<long long>(ms));
    if (opened) {
        std::int32_t errors = 0;
        lib.qelzarClosePort(handle, &errors);
        lib.qelzarFreeObject(handle);
    }
    return 0;
}
