// What the benchmarks and the soak share: the window's private counters, a
// message-box presenter that answers at once, and the resident memory.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/frmZarvoTGD.h"
#include "platform/vcl/application.h"

// Reads the window's private device state.
struct FormState {
    static std::int32_t deviceHandle(const TfrmZarvoTGD& f) { return f.deviceHandle; }
    static std::int32_t messageCount(const TfrmZarvoTGD& f) { return f.messageCount; }
};

class SilentBoxes : public MessageBoxPresenter {
public:
    int Present(const std::string&, const std::string&, int) override { return IDOK; }
};

// The process's resident set in MiB.
inline double ResidentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
