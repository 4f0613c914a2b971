// What a reset keeps for its owner alone: the one table of the folders that
// hold secrets and of the files that programs keep at 600 (or refuse to use
// when others can read them), and the rule for home folders. An entry of the
// table is one name or the last few names of a path ("ssl/private"); a path
// matches when its last names are those.
//   private folders: they end 700, everything inside them 600 (700 for
//                    folders and programs)
//   private files:   they end 600 (700 for a program)
//   home folders:    never opened wider than they were; one that others
//                    could write ends 700
#pragma once

#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace pcore {

const std::vector<std::string_view> &privateFolderTable();
const std::vector<std::string_view> &privateFileTable();

// Whether the path's last names are a private folder of the table.
bool isPrivateFolderPath(std::string_view path);
// Whether the path's last names are a private file of the table.
bool isPrivateFilePath(std::string_view path);
// Whether the path is a private folder or lies inside one (any of its
// leading parts is one).
bool isInPrivateFolder(std::string_view path);

// Whether the folder examined as `st` is a user's home folder: the home of
// an account of the user database, or $HOME (the same device and inode).
bool isHomeFolder(const struct stat &st);
// The mode a home folder whose mode is `now` ends with: the owner's rwx,
// and for group and others no more than they had (700 when they could write).
mode_t homeFolderMode(mode_t now);

} // namespace pcore
