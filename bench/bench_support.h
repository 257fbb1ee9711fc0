// What the benchmarks and the soak share: the window's private state and the
// box recorder of tests/form_access.h (the boxes answer at once), the
// simulated device's control functions, and the resident memory.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <cstdio>

#include "app/frmZarvoTGD.h"
#include "app/program_startup.h"
#include "device/device_library.h"
#include "platform/vcl/application.h"
#include "tests/form_access.h"

// Starts the window as the program does, with every box from the first one
// on answered at once by `silent`, shows it and handles its pending events.
// Returns the presenter that `silent` replaced.
inline MessageBoxPresenter* StartWindowSilently(BoxRecorder& silent) {
    MessageBoxPresenter* previous = Application->SetMessageBoxPresenter(&silent);
    StartProgram();
    frmZarvoTGD->Show();
    QApplication::processEvents();
    return previous;
}

// An export of the loaded device library (the simulator's control
// functions of simulator/simulator_control.h); null when it has none.
template <class Fn>
Fn ResolveLibraryFunction(const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(libraryModule, name));
}

// The process's resident set in MiB.
inline double ResidentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
