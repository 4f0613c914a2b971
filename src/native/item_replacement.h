// Atomic replacement of a file system item: the new item is built in a
// private folder beside the destination (so on its file system) and then
// renamed over it in one step. Only folders made here are ever removed, and
// only when empty.
#pragma once

#include <optional>
#include <string>

namespace native {

// A new, empty, private folder in the folder that holds base (base itself need
// not exist). Nothing with error set to the system's reason when it cannot be made.
std::optional<std::string> makeItemReplacementFolder(const std::string &base, std::string &error);

// Puts replacement in destination's place in one step; a destination that
// exists keeps its permission bits. A folder replaces a folder (the old one is
// then removed); false with error set when the system refuses.
bool replaceItem(const std::string &destination, const std::string &replacement,
                 std::string &error);

// Removes a folder that makeItemReplacementFolder made in this process, when
// it is empty. Any other folder is left alone (false).
bool removeItemReplacementFolder(const std::string &folder);

} // namespace native
