// Shell commands and programs in the background, for the tests that drive
// other programs beside the window (can-utils inside the test VM).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

using Clock = std::chrono::steady_clock;

// Runs a shell command; true if it succeeded.
inline bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string shOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls until the condition holds, at most `seconds`: software emulation is
// slow, and slower still on a small loaded machine, so the deadline only
// catches a hang. The condition's last value.
inline bool eventually(const std::function<bool()>& condition, double seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A program started in the background with `sh -c "exec COMMAND"`, ended by
// its own pid.
class Background {
public:
    explicit Background(const std::string& command) {
        const std::string line = "exec " + command;
        const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~Background() { Stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A fresh directory for the files of one test.
inline std::string scratchDirectory() {
    char path[] = "/tmp/zarvo_scratch.XXXXXX";
    return mkdtemp(path) ? path : "/tmp";
}

