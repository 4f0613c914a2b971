#include "inspection/volume_info.h"
#include "native/native_path.h"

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

// Mount table fields escape blanks, tabs, line feeds and backslashes as \ooo.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return native::pathFromBytes(out);
}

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
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return best;
    // Later lines are mounted over earlier ones at the same point, so a tie goes to the later line.
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const int dash = fields.indexOf("-");
        if (fields.size() < 6 || dash < 6 || dash + 1 >= fields.size())
            continue;
        const QString mountPoint = unescapeMountField(fields[4]);
        if (!pathIsAtOrUnder(resolvedPath, mountPoint) || mountPoint.size() < best.mountPoint.size())
            continue;
        best.mountPoint = mountPoint;
        best.fsType = QString::fromUtf8(fields[dash + 1]);
        best.readOnly = fields[5].split(',').contains("ro");
    }
    return best;
}

bool isMountRoot(const QString &path)
{
    const QString resolved = resolvedItemPath(path);
    if (resolved == QLatin1String("/"))
        return true;
    struct statx sx;
    if (::statx(AT_FDCWD, encoded(resolved).constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0) {
        if (S_ISLNK(sx.stx_mode))
            return false;
        if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    return mountHolding(resolved).mountPoint == resolved;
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
