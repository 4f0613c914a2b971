// The walk of the tools' -r/-R options: from open folder descriptors, one
// name at a time, never through a symbolic link, each folder before its
// contents. Items are named to the visitor by their folder's descriptor and
// their name there, so a name swapped for a link meanwhile is never followed.
#pragma once

#include <functional>
#include <string>
#include <sys/stat.h>

namespace toolwalk {

struct Item {
    int folderFd;               // the folder that holds the item
    const char *name;           // the item's name in it
    const std::string &path;    // the path for messages
    const struct stat &st;      // the item as just examined
    bool follow;                // an operand whose link the caller asked to follow
};

struct Walk {
    bool recursive = false;
    bool followOperands = false;   // only without recursive: a walk never follows a link
    std::function<void(const Item &)> visit;
    std::function<void(const std::string &path, int error)> fail;
};

// Visits the item the operand names (its folder opened as the path names it)
// and, with recursive, everything inside it.
void walk(const std::string &operand, const Walk &how);

} // namespace toolwalk
