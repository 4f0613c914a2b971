// Runs a program from an argument vector (no shell) and waits for it.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
    int exitStatus = -1;   // the program's exit status; 128 + signal when killed;
                           // 127 when it could not be started
    std::string output;    // standard output and standard error as written,
                           // without the final line feeds
};

CommandResult runCommand(const std::vector<std::string> &argv);
