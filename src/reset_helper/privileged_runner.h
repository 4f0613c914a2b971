// The engine's runner of whole-item commands: each pair is a log message and a
// command line to which the main item's shell path is appended. Commands that
// fail for lack of rights are run again together with administrator rights.
#pragma once

#include <string>
#include <vector>

struct CommandPair {
    std::string message;
    std::string command;
};
