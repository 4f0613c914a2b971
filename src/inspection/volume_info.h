// Facts about the mount that holds an item, read from the kernel.
#pragma once

#include <QString>

#include <optional>

namespace inspection {

// One entry of the process's mount table.
struct MountEntry {
    QString mountPoint;   // "" when no entry holds the path
    QString fsType;       // e.g. "ext4", "nfs4", "fuse.sshfs"
    bool readOnly = false;
};

// The item's path with every parent folder's symbolic links resolved; the
// last component is kept as it is (a link stays a link). "/" stays "/".
QString resolvedItemPath(const QString &path);

// The path whose mount answers for the item: the item itself, or its resolved
// parent folder when the item is a symbolic link (a link is never a mount).
QString mountQueryPath(const QString &path);

// The innermost mount whose mount point holds the resolved path.
MountEntry mountHolding(const QString &resolvedPath);

// True when the item is the root of a mount (a volume); links never are.
bool isMountRoot(const QString &path);

// Whether the mount that holds the item is read-only; none with the system's
// description in errorText when the kernel cannot be asked.
std::optional<bool> volumeIsReadOnly(const QString &path, QString *errorText = nullptr);

// The name shown for the volume that holds the item: the last component of its
// mount point, "/" for the root file system.
QString volumeDisplayName(const QString &path);

// Whether the mount is local; none when the mount table has no entry for it.
std::optional<bool> volumeIsLocal(const QString &path);

// Whether the item's file system stores POSIX ACLs; none when that cannot be told.
std::optional<bool> volumeSupportsAcls(const QString &path);

// The name the file manager shows for the item: its last path component.
QString itemDisplayName(const QString &path);

} // namespace inspection
