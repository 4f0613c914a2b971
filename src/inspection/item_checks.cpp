#include "inspection/item_checks.h"

#include "inspection/system_items.h"
#include "inspection/volume_info.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

bool isRegularFileOrFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

// The inode flags of a regular file or folder; 0 for other kinds (the ioctl
// would reach a device driver) and when they cannot be read.
unsigned inodeFlags(const QByteArray &path)
{
    if (!isRegularFileOrFolder(path))
        return 0;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    ::close(fd);
    return static_cast<unsigned>(flags);
}

bool isWritable(const QByteArray &path)
{
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return (inodeFlags(path) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) == 0;
}

// The error number of a failed call; -1 when the system left none.
int lastError() { return errno != 0 ? errno : -1; }

// Writes the test attribute without ever losing one that was there: an
// existing value is written back unchanged, a new one is removed again.
// Returns 0 or the error number of the refused write.
int writeTestAttribute(const QByteArray &path)
{
    const char *name = itemChecks::testAttributeName();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::lgetxattr(path.constData(), name, nullptr, 0);
        if (size >= 0) {
            QByteArray existing(static_cast<int>(size), '\0');
            const ssize_t got = ::lgetxattr(path.constData(), name, existing.data(), existing.size());
            if (got < 0) {
                if (errno == ERANGE)
                    continue;   // it grew meanwhile
                return lastError();
            }
            existing.truncate(static_cast<int>(got));
            if (::lsetxattr(path.constData(), name, existing.constData(), existing.size(), XATTR_REPLACE) == 0)
                return 0;
            if (errno == ENODATA)
                continue;   // removed meanwhile
            return lastError();
        }
        if (::lsetxattr(path.constData(), name, "test", 4, XATTR_CREATE) == 0) {
            if (::lremovexattr(path.constData(), name) != 0)
                qWarning("itemChecks.permissionsTest could not remove the test attribute of %s: errno %d",
                         path.constData(), errno);
            return 0;
        }
        if (errno == EEXIST)
            continue;   // created meanwhile
        return lastError();
    }
    return EBUSY;
}

} // namespace

const char *itemChecks::testAttributeName()
{
    return "user.com.zembrolix.writableTest";
}

bool itemChecks::checkItem(const QString &path, QString &message, const inspectionLog &log)
{
    const auto addToLog = [&log](const QString &line) {
        if (log)
            log(line);
    };
    addToLog(QStringLiteral("Checking item ") + quoted(path) + QLatin1Char('.'));

    if (inspection::isMountRoot(path)) {
        message = QStringLiteral("Volumes are not supported");
        addToLog(message);
        return true;
    }
    if (inspection::isSystemItem(path)) {
        message = quoted(inspection::itemDisplayName(path))
                  + QStringLiteral(" is part of the operating system, which cannot be modified.");
        addToLog(message);
        return true;
    }
    QString error;
    const std::optional<bool> readOnly = inspection::volumeIsReadOnly(path, &error);
    if (!readOnly) {
        addToLog(QStringLiteral("Failed to get the volume read only status, error: ") + error);
    } else if (*readOnly) {
        message = quoted(inspection::itemDisplayName(path)) + QStringLiteral(" is on the volume ")
                  + quoted(inspection::volumeDisplayName(path)) + QStringLiteral(" which cannot be modified.");
        addToLog(message);
        return true;
    }
    return false;
}

std::int64_t itemChecks::permissionsTest(const QString &path, QString &message)
{
    errno = 0;
    const int error = writeTestAttribute(QFile::encodeName(path));
    switch (error) {
    case 0:
        return 0;
    case EACCES:
        message = QStringLiteral("Denied");
        return error;
    case EPERM:
        message = QStringLiteral("Not permitted");
        return error;
    default:
        break;
    }
    if (error < 0) {
        message = QStringLiteral("Invalid");
        return -1;
    }
    message = QStringLiteral("Unknown");
    return error;
}

std::optional<QStringList> itemChecks::immutableInfo(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (isWritable(native))
        return std::nullopt;

    QStringList reasons;
    const unsigned flags = inodeFlags(native);
    if (flags & FS_APPEND_FL)
        reasons << QStringLiteral("System");
    if (flags & FS_IMMUTABLE_FL)
        reasons << QStringLiteral("Locked");
    if (inspection::volumeIsReadOnly(path).value_or(false))
        reasons << QStringLiteral("Volume");

    // Links and special files never take user attributes; their refusal says nothing.
    if (isRegularFileOrFolder(native)) {
        QString word;
        const std::int64_t result = permissionsTest(path, word);
        if (result == EACCES)
            reasons << QStringLiteral("Permissions");
        else if (result == EPERM)
            reasons << QStringLiteral("Apple");
    }
    return reasons;
}
