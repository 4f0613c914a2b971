// The operating system's own items, which no reset may touch. Both the
// window's item checks and kthelper ask this one rule.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <sys/types.h>

namespace TAV2020 {

// True for "/" itself, for items at or under the system trees (/usr but not
// /usr/local, /etc, /var/lib, ...) and for the top folders /var, /home, /opt,
// /srv, /mnt and /media themselves. The path is absolute and its parent
// folders' symbolic links are already resolved.
bool isSystemPath(std::string_view resolvedPath);

// True for a folder that every user may write and that has the sticky bit
// (/tmp, /var/tmp, /dev/shm): other users' items live in it.
bool isSharedStickyFolder(mode_t mode);

// The whole rule for a path as given: its parent folders' links resolved, then
// isSystemPath, then isSharedStickyFolder on the item itself (a link is not a
// folder).
bool isSystemItem(const std::string &path);
bool isSystemItem(const QString &path);

// The path with the symbolic links of its parent folders resolved; the last
// name is kept as it is. Relative paths start at the current folder.
std::string resolvedParentPath(const std::string &path);

} // namespace TAV2020
