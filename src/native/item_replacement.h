// Atomic replacement of a file system item: the new item is built in a
// private folder beside the destination (so on its file system) and then
// renamed over it in one step. Only folders made here are ever removed, and
// only when empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Writes data to a new file at path (which must not exist yet), checking
// every write, the sync to disk and the close. False, with error set to the
// system's reason and errorNumber to its number, when any of them fails; the
// half-written file is then removed.
bool writeNewFile(const std::string &path, std::string_view data, std::string &error,
                  int *errorNumber = nullptr);

// Writes data to destination in one step: the bytes go to a new file in a
// private folder beside it (writeNewFile), and only a file written whole
// takes the destination's place. On failure the destination is left as it
// was, nothing temporary remains, and error and errorNumber say why.
bool writeFileAtomically(const std::string &destination, std::string_view data, std::string &error,
                         int *errorNumber = nullptr);

} // namespace native
