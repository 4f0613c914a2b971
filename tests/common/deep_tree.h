// Trees deeper than PATH_MAX: made, reached and removed one folder at a time
// from descriptors, since no whole path of their bottom can be used.
#pragma once

#include <string>

namespace tmtest {

// Makes `levels` nested folders below `base` (which must exist), each named by
// `nameLength` times a letter, mode 0700, and answers the name of one level.
std::string makeDeepTree(const std::string &base, int levels, int nameLength);

// An O_PATH descriptor of the bottom folder of such a tree, -1 when a level
// cannot be opened (the caller closes it).
int openDeepBottom(const std::string &base, int levels, int nameLength);

// Removes everything inside `base` (immutable flags lifted), however deep.
void removeContents(const std::string &base);

} // namespace tmtest
