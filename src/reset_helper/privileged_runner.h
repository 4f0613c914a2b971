// The engine's runner of whole-item commands: each pair is a log message and a
// command line to which the main item's shell path is appended. Commands that
// fail for lack of rights (exit status 1) are run again together, once, in one
// administrator script, so the user authenticates only once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct CommandPair {
    std::string message;
    std::string command;
};

// What the runner needs of its engine.
struct PrivilegedRunContext {
    std::string mainItem;    // native path of the item
    std::string parentPath;  // hidden in the texts printed from the engine's result
    std::string lastResult;
    std::function<void(std::string_view)> print;          // a log line
    std::function<void(const std::string &)> handleError; // an error line; marks the run failed
    std::function<void()> markFailed;
    std::function<void()> markCancelled;
};

// Runs the pairs in order, then the escalation. True when nothing needed
// escalation or the administrator script succeeded; false when the user
// cancelled it or it failed. The empty list prints nothing and gives true.
bool runPrivilegedCommands(const std::vector<CommandPair> &pairs, const PrivilegedRunContext &context);

// The part of the script source that an error range ("NSRange: {location,
// length}") points at, with five characters before and after; "" when the
// range cannot be read.
std::string scriptExcerpt(const std::string &source, const std::string &rangeDescription);
