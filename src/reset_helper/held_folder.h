// Items named by a path, reached from an open folder descriptor. Pure POSIX:
// kthelper and the tools beside it share it.
#pragma once

#include <string>
#include <string_view>

// Opens the folder that holds the item a path names (O_PATH | O_DIRECTORY; the
// links that the path names on its way are followed, as for any command) and
// sets `name` to the item's name in it. "a/b/" holds "b" in "a", "b" in ".",
// "/b" in "/"; a path that ends in "." or ".." is resolved first. Answers -1
// with errno set when the folder cannot be opened; an empty path never can.
int openHoldingFolder(const std::string &path, std::string &name);

// The path, for lookups relative to an open folder that bypass its path
// ("/proc/self/fd/<fd>/<name>"): the folder is the one held, and only the
// last name is looked up in it.
std::string pathAt(int folderFd, std::string_view name);

// Raises this process's limit of open files to its hard limit: a walk holds
// one open folder for each level of a tree.
void raiseOpenFileLimit();
