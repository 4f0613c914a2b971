// Items named by a path whose final link is never followed: what stands
// there, and a name made free for a new file.
#pragma once

#include "platform_core/byte_path.h"

#include <sys/stat.h>

namespace pcore {

// The status of the item at the path (a final link not followed): 0, or
// the error number.
int statusOf(const BytePath &path, struct stat &st);

// Removes the item at the path when it is a symbolic link (never followed).
// Answers 0, EINVAL when it is not a link, or the system's error number.
int removeLink(const BytePath &path);

// Makes the path free for a new file: whatever stands there but a folder is
// removed (a link as a link). Answers 0 when nothing is seen there now,
// EISDIR for a folder, or the error number of the removal.
int clearForFile(const BytePath &path);

} // namespace pcore
