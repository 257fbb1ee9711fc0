// Process start to the window shown, against the simulated device, on Qt's
// offscreen platform and on an X display: the one in DISPLAY, or else a
// virtual one (Xvfb) that the benchmark starts for itself and ends after.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// An X server of the benchmark's own, started on first use.
class VirtualDisplay {
public:
    ~VirtualDisplay() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }
    // ":N", or empty when Xvfb could not be started.
    const std::string& Name() {
        if (!tried_) {
            tried_ = true;
            start();
        }
        return name_;
    }

private:
    void start() {
        int ready[2];
        if (pipe(ready) != 0) return;
        // Xvfb writes its display number to the descriptor given once it
        // accepts connections.
        const std::string fd = std::to_string(ready[1]);
        const char* args[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
        char* const* argv = const_cast<char* const*>(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            server_ = 0;
            close(ready[0]);
            return;
        }
        char number[16] = {};
        std::size_t length = 0;
        ssize_t n;
        while (length < sizeof number - 1 && (n = read(ready[0], number + length, sizeof number - 1 - length)) > 0)
            length += static_cast<std::size_t>(n);
        close(ready[0]);
        while (length > 0 && (number[length - 1] == '\n' || number[length - 1] == ' ')) --length;
        if (length > 0) name_ = ":" + std::string(number, length);
    }

    bool tried_ = false;
    pid_t server_ = 0;
    std::string name_;
};

VirtualDisplay virtualDisplay;

// Starts the probe with the environment given and times it until it reports
// its window shown.
void startUp(benchmark::State& state, const std::vector<std::string>& settings) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& s : settings)
            if (std::strncmp(*e, s.c_str(), s.find('=') + 1) == 0) replaced = true;
        if (!replaced) environment.emplace_back(*e);
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    for (std::string& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);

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
        const int spawned = posix_spawn(&child, STARTUP_PROBE_PATH, &actions, nullptr, argv, envp.data());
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

}  // namespace

static void BM_StartUpToWindowShown_Offscreen(benchmark::State& state) {
    startUp(state, {"QT_QPA_PLATFORM=offscreen"});
}
BENCHMARK(BM_StartUpToWindowShown_Offscreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A real window system: the X server maps the window and reports it exposed.
static void BM_StartUpToWindowShown_X(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    std::string name = display && *display ? display : virtualDisplay.Name();
    if (name.empty())
        return state.SkipWithError("no X display: set DISPLAY or install Xvfb (Debian package xvfb)");
    state.SetLabel(display && *display ? "DISPLAY " + name : "Xvfb " + name);
    startUp(state, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + name});
}
BENCHMARK(BM_StartUpToWindowShown_X)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
