// Starts a program of the build in a process of its own and collects what it
// says. For what only a fresh process shows: the dynamic loader reads
// LD_LIBRARY_PATH when a process starts, Qt reads its arguments when the
// application object is made, and a test program already has one.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ChildResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string standardOutput;
    std::string standardError;
};

// Each change sets a variable of this process's environment (a value) or
// removes it (nullopt) for the child.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs program with arguments (after its own name) in directory and waits
// for it to end.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& directory, const EnvironmentChanges& changes = {});
