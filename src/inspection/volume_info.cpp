#include "inspection/volume_info.h"
#include "native/native_path.h"
#include "utilities/system_items.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace inspection {

namespace {

QByteArray encoded(const QString &path) { return native::pathBytes(path); }

bool pathIsAtOrUnder(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool isSymlink(const QString &path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

QString resolvedItemPath(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).isRelative() ? QDir::current().absoluteFilePath(path) : path);
    if (clean == QLatin1String("/"))
        return clean;
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : clean.left(slash);
    const QString name = clean.mid(slash + 1);
    QString realParent = parent;
    if (char *real = ::realpath(encoded(parent).constData(), nullptr)) {
        realParent = native::pathFromBytes(QByteArray(real));
        ::free(real);
    }
    if (name == QLatin1String(".."))   // cleanPath leaves a leading ".." only above "/"
        return realParent;
    return realParent == QLatin1String("/") ? QLatin1Char('/') + name : realParent + QLatin1Char('/') + name;
}

QString mountQueryPath(const QString &path)
{
    const QString resolved = resolvedItemPath(path);
    if (!isSymlink(resolved) || resolved == QLatin1String("/"))
        return resolved;
    const int slash = resolved.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : resolved.left(slash);
}

MountEntry mountHolding(const QString &resolvedPath)
{
    MountEntry best;
    // Later lines are mounted over earlier ones at the same point, so a tie goes to the later line.
    for (const TAV2020::MountTableEntry &entry : TAV2020::mountTable()) {
        const QString mountPoint = native::pathFromBytes(QByteArray::fromStdString(entry.mountPoint));
        if (!pathIsAtOrUnder(resolvedPath, mountPoint) || mountPoint.size() < best.mountPoint.size())
            continue;
        best.mountPoint = mountPoint;
        best.fsType = QString::fromStdString(entry.fsType);
        best.readOnly = entry.readOnly;
    }
    return best;
}

bool isMountRoot(const QString &path)
{
    const QByteArray resolved = encoded(resolvedItemPath(path));
    return TAV2020::isVolumeRootAt(AT_FDCWD, resolved.constData(), resolved.toStdString());
}

std::optional<bool> volumeIsReadOnly(const QString &path, QString *errorText)
{
    struct statvfs vfs;
    if (::statvfs(encoded(mountQueryPath(path)).constData(), &vfs) != 0) {
        if (errorText)
            *errorText = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return (vfs.f_flag & ST_RDONLY) != 0;
}

QString volumeDisplayName(const QString &path)
{
    const QString mountPoint = mountHolding(mountQueryPath(path)).mountPoint;
    if (mountPoint.isEmpty() || mountPoint == QLatin1String("/"))
        return QStringLiteral("/");
    return mountPoint.mid(mountPoint.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<bool> volumeIsLocal(const QString &path)
{
    const MountEntry entry = mountHolding(mountQueryPath(path));
    if (entry.mountPoint.isEmpty())
        return std::nullopt;
    static const QStringList networked = {
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("9p"), QStringLiteral("ceph"), QStringLiteral("afs"),
        QStringLiteral("ncpfs"), QStringLiteral("glusterfs"), QStringLiteral("lustre"),
        QStringLiteral("davfs"), QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.davfs2"),
        QStringLiteral("fuse.glusterfs"), QStringLiteral("fuse.rclone"), QStringLiteral("fuse.s3fs"),
    };
    return !networked.contains(entry.fsType);
}

std::optional<bool> volumeSupportsAcls(const QString &path)
{
    const QByteArray queried = encoded(mountQueryPath(path));
    if (::getxattr(queried.constData(), "system.posix_acl_access", nullptr, 0) >= 0)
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

QString itemDisplayName(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return clean;
    return native::displayPath(clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1));
}

} // namespace inspection
