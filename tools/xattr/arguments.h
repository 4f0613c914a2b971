// The xattr tool's command line, read into options before anything is done.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace xattrtool {

enum class Action { list, print, write, remove, clear };

struct Options {
    Action action = Action::list;
    bool longFormat = false;
    bool recursive = false;
    bool noFollow = false;
    bool hex = false;
    std::string name;
    std::string value; // the bytes to write (read from hex with -x)
    std::vector<std::string> files;
    uid_t resetFor = 0;
};

// Reads the arguments (the program's name left out) into `o`; "" when they
// are whole, else the one line that says why not, every part of an
// argument in it escaped (pcore::escapedText).
std::string readArguments(const std::vector<std::string_view> &args, Options &o);

// The bytes of hex text (blanks between digits allowed); false when it is
// not hex or leaves half a byte.
bool parseHex(std::string_view text, std::string &bytes);

} // namespace xattrtool
