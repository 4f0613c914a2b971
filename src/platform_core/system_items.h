// The operating system's own items and volumes, which no reset may touch.
// The window's item checks and kthelper's refusals both ask these rules.
#pragma once

#include "platform_core/byte_path.h"

#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace pcore {

// True for "/" itself, for items at or under the system trees (/usr but not
// /usr/local, /etc, /var/lib, ...) and for the top folders /var, /home, /opt,
// /srv, /mnt and /media themselves. The path is absolute and its parent
// folders' symbolic links are already resolved.
bool isSystemPath(std::string_view resolvedPath);

// True for a folder that every user may write and that has the sticky bit
// (/tmp, /var/tmp, /dev/shm): other users' items live in it.
bool isSharedStickyFolder(mode_t mode);
// Why such a folder is refused; follows the item's quoted name.
inline constexpr const char *kSharedFolderRefusal =
    " is a folder that every user may add items to (world-writable with the sticky bit), so it holds other "
    "users' items and is not reset. The items inside it can be reset one by one.";

// The path with the symbolic links of its parent folders resolved; the last
// name is kept as it is. Relative paths start at the current folder.
BytePath resolvedParentPath(const BytePath &path);

// The whole rule for a path as given: its parent folders' links resolved, then
// isSystemPath, then isSharedStickyFolder on the item itself (a link is not a
// folder). A path holding a NUL byte is refused too: it may name any item.
bool isSystemItem(const BytePath &path);

// One mount of the process's mount table (/proc/self/mountinfo).
struct MountTableEntry {
    std::string mountPoint;   // unescaped bytes
    std::string fsType;
    bool readOnly = false;
};
// The mount table in its order (a later mount at a point hides an earlier
// one); empty when it cannot be read.
std::vector<MountTableEntry> mountTable();

// Volumes are not reset: true when the entry `name` of the open folder
// `folderFd` is the root of a mount, as its status tells (mountRootOf of
// tree_rules.h; a symbolic link never is). `resolvedPath`, its absolute path
// with no link on the way, is looked up in the mount table when the status
// does not say; "/" is a volume root.
bool isVolumeRootAt(int folderFd, const char *name, std::string_view resolvedPath);

} // namespace pcore
