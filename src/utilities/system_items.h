// The operating system's own items and volumes, which no reset may touch:
// the rules of platform_core/system_items.h under the names the window's item
// checks and kthelper use, with the path as bytes.
#pragma once

#include "platform_core/system_items.h"

#include <fcntl.h>
#include <string>

namespace TAV2020 {

using pcore::isSharedStickyFolder;
using pcore::isSystemPath;
using pcore::isVolumeRootAt;
using pcore::kSharedFolderRefusal;
using pcore::mountTable;
using pcore::MountTableEntry;

inline std::string resolvedParentPath(const std::string &path)
{
    return pcore::resolvedParentPath(pcore::BytePath(path)).bytes();
}

inline bool isSystemItem(const std::string &path) { return pcore::isSystemItem(pcore::BytePath(path)); }

// Whether the item at a path as given (its parent folders' links resolved) is
// a volume root; "/" is one.
inline bool isVolumeRoot(const std::string &path)
{
    const pcore::BytePath resolved = pcore::resolvedParentPath(pcore::BytePath(path));
    return pcore::isVolumeRootAt(AT_FDCWD, resolved.c_str(), resolved.bytes());
}

} // namespace TAV2020
