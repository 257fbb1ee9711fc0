// Runs the benchmarks under Qt's offscreen platform with one application
// object, as the program has.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/program_startup.h"
#include "platform/vcl/application.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication application(argc, argv);
    InitializeProgram();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
