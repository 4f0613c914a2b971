#include "inspection/volume_info.h"
#include "native/native_path.h"
#include "platform_core/system_items.h"


#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

namespace inspection {

namespace {

bool pathIsAtOrUnder(std::string_view path, std::string_view folder)
{
    if (folder == "/")
        return path.starts_with('/');
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

bool isSymlink(const pcore::BytePath &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The path whose mount answers for the item: the item itself (its parent
// folders' links resolved), or its resolved parent folder when the item is a
// symbolic link (a link is never a mount).
pcore::BytePath mountQueryPath(const pcore::BytePath &path)
{
    const pcore::BytePath resolved = pcore::resolvedParentPath(path);
    if (!isSymlink(resolved) || resolved.bytes() == "/")
        return resolved;
    const auto slash = resolved.bytes().rfind('/');
    return pcore::BytePath(slash == 0 || slash == std::string::npos ? "/" : resolved.bytes().substr(0, slash));
}

// The innermost mount whose mount point holds the resolved path; an empty
// mount point when none does.
pcore::MountTableEntry mountHolding(const pcore::BytePath &resolvedPath)
{
    pcore::MountTableEntry best;
    // Later lines are mounted over earlier ones at the same point, so a tie goes to the later line.
    for (pcore::MountTableEntry &entry : pcore::mountTable()) {
        if (!pathIsAtOrUnder(resolvedPath.bytes(), entry.mountPoint) || entry.mountPoint.size() < best.mountPoint.size())
            continue;
        best = std::move(entry);
    }
    return best;
}

} // namespace

bool isMountRoot(const pcore::BytePath &path)
{
    const pcore::BytePath resolved = pcore::resolvedParentPath(path);
    return pcore::isVolumeRootAt(AT_FDCWD, resolved.c_str(), resolved.bytes());
}

std::optional<bool> volumeIsReadOnly(const pcore::BytePath &path, QString *errorText)
{
    struct statvfs vfs;
    if (::statvfs(mountQueryPath(path).c_str(), &vfs) != 0) {
        if (errorText)
            *errorText = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return (vfs.f_flag & ST_RDONLY) != 0;
}

QString volumeDisplayName(const pcore::BytePath &path)
{
    const std::string mountPoint = mountHolding(mountQueryPath(path)).mountPoint;
    if (mountPoint.empty() || mountPoint == "/")
        return QStringLiteral("/");
    return native::displayPath(pcore::BytePath(mountPoint.substr(mountPoint.rfind('/') + 1)));
}

std::optional<bool> volumeIsLocal(const pcore::BytePath &path)
{
    const pcore::MountTableEntry entry = mountHolding(mountQueryPath(path));
    if (entry.mountPoint.empty())
        return std::nullopt;
    static constexpr std::string_view networked[] = {
        "nfs",       "nfs4",  "cifs",        "smb3",          "smbfs",       "9p",        "ceph",
        "afs",       "ncpfs", "glusterfs",   "lustre",        "davfs",       "fuse.sshfs", "fuse.davfs2",
        "fuse.glusterfs", "fuse.rclone", "fuse.s3fs",
    };
    for (std::string_view type : networked) {
        if (entry.fsType == type)
            return false;
    }
    return true;
}

std::optional<bool> volumeSupportsAcls(const pcore::BytePath &path)
{
    if (::getxattr(mountQueryPath(path).c_str(), "system.posix_acl_access", nullptr, 0) >= 0)
        return true;
    switch (errno) {
    case ENODATA:
        return true;
    case EOPNOTSUPP:
        return false;
    default:
        return std::nullopt;
    }
}

QString itemDisplayName(const pcore::BytePath &path)
{
    std::string_view bytes = path.bytes();
    while (bytes.size() > 1 && bytes.back() == '/')
        bytes.remove_suffix(1);
    if (bytes == "/")
        return QStringLiteral("/");
    return native::displayPath(pcore::BytePath(std::string(bytes.substr(bytes.rfind('/') + 1))));
}

} // namespace inspection
