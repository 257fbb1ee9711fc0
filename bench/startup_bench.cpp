// Process start to the window shown, against the simulated device.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

static void BM_StartUpToWindowShown(benchmark::State& state) {
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) return state.SkipWithError("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(STARTUP_PROBE_PATH), nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        const int spawned = posix_spawn(&child, STARTUP_PROBE_PATH, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            return state.SkipWithError("could not start the probe");
        }
        char buffer[16];
        const ssize_t n = read(out[0], buffer, sizeof buffer);  // "shown"
        const auto shown = std::chrono::steady_clock::now();
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (n <= 0) return state.SkipWithError("the probe did not show its window");
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
}
BENCHMARK(BM_StartUpToWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
