// Facts about the mount that holds an item, read from the kernel with the
// item's path as bytes.
#pragma once

#include "platform_core/byte_path.h"

#include <QString>

#include <optional>

namespace inspection {

// True when the item is the root of a mount (a volume); links never are.
bool isMountRoot(const pcore::BytePath &path);

// Whether the mount that holds the item is read-only; none with the system's
// description in errorText when the kernel cannot be asked.
std::optional<bool> volumeIsReadOnly(const pcore::BytePath &path, QString *errorText = nullptr);

// The name shown for the volume that holds the item: the last component of its
// mount point, "/" for the root file system, escaped for people
// (native::displayPath).
QString volumeDisplayName(const pcore::BytePath &path);

// Whether the mount is local; none when the mount table has no entry for it.
std::optional<bool> volumeIsLocal(const pcore::BytePath &path);

// Whether the item's file system stores POSIX ACLs; none when that cannot be told.
std::optional<bool> volumeSupportsAcls(const pcore::BytePath &path);

// The name the file manager shows for the item: its last path component
// ("/" for the root), escaped for people (native::displayPath).
QString itemDisplayName(const pcore::BytePath &path);

} // namespace inspection
