/*
 * Builds the child's argument and environment lists, forks, and lets the child exec the program
 * with its two output streams redirected into pipes. The parent drains both pipes to their end,
 * then reaps the child and records its exit status. The lists are complete before the fork,
 * because the child may not allocate memory between fork and exec.
 */
#include "tests/child_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& directory, const EnvironmentChanges& changes) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool changed = false;
        // The name is compared with its "=" included, so a change to LANG leaves LANGUAGE alone.
        for (const auto& change : changes)
            if (text.compare(0, change.first.size() + 1, change.first + "=") == 0) changed = true;
        if (!changed) environment.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) environment.push_back(name + "=" + *value);
    // These pointers refer into environment, which must not change from here on.
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0) return {};
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        if (chdir(directory.c_str()) != 0) _exit(127);
        // execve does no PATH search, and a relative program name is resolved after the chdir
        // above.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end open, read would never report the end.
    close(out[1]);
    close(err[1]);
    ChildResult result;
    // Both pipes at once, so that a child filling one is never stuck.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.standardOutput, &result.standardError};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished pipe is not read again.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // After a failed fork child is -1 and the status stays -1.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}
