// The chflags tool's command line, read into options before anything is done:
//   [-R [-H | -L | -P]] [-u uid] flags file...
// Options end at the first argument that is none, or after "--".
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace chflagstool {

enum class Follow { None, CommandLine, All };

// The inode flags to set and to clear (FS_IMMUTABLE_FL, FS_APPEND_FL).
struct Change {
    int set = 0;
    int clear = 0;
};

struct Options {
    bool recursive = false;
    Follow follow = Follow::None;
    Change change;
    uid_t resetFor = 0;
    std::vector<std::string> files;
};

// Reads a comma-separated list of uchg, schg, uappnd, sappnd and their "no"
// forms; "" when it is whole, else the line that says why (the word escaped).
std::string readFlags(std::string_view list, Change &change);

// Reads the arguments (the program's name left out) into `o`; "" when they
// are whole, "usage" when their shape is wrong, else the line that says why
// (every part of an argument in it escaped).
std::string readArguments(const std::vector<std::string_view> &args, Options &o);

} // namespace chflagstool
