/*
 * Decides whether the program may take and change an item on Linux. checkItem refuses a path in a
 * fixed order: one the file-URL rules refuse, a mount root, an operating-system item, then an item
 * on a read-only volume. isWritable combines the effective user's write access with the immutable
 * and append-only inode flags. immutableInfo explains a refusal using those flags, the volume and
 * a real extended-attribute write made by permissionsTest.
 */
#include "inspection/item_checks.h"
#include "native/native_path.h"

#include "platform_core/system_items.h"
#include "services/file_urls.h"
#include "inspection/volume_info.h"
#include "platform_core/extended_attributes.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

bool isRegularFileOrFolder(const pcore::BytePath &path)
{
    struct stat st;
    // lstat does not follow a final link, so a link to a file counts as neither.
    return ::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

// The inode flags of a regular file or folder; 0 for other kinds (the ioctl
// would reach a device driver) and when they cannot be read.
unsigned inodeFlags(const pcore::BytePath &path)
{
    if (!isRegularFileOrFolder(path))
        return 0;
    // O_NOFOLLOW refuses a link put in place after the lstat. O_NONBLOCK keeps open from waiting
    // on a FIFO put in place the same way, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int flags = 0;
    // A file system without these flags fails the ioctl; that reads as no flags set.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    ::close(fd);
    return static_cast<unsigned>(flags);
}

// Writes the test attribute without ever losing one that was there: an
// existing value is written back unchanged, a new one is removed again.
// Returns 0 or the error number of the refused write (-1 when none was left).
int writeTestAttribute(const std::string &path)
{
    using pcore::xattr::Write;
    const pcore::BytePath item(path);
    const std::string name = pcore::xattr::storedName(itemChecks::testAttributeName());
    const auto failure = [](int error) { return error != 0 ? error : -1; };
    // Three rounds cover another process adding or removing the attribute between the read and the
    // write; after that EBUSY is returned.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string existing;
        int error = pcore::xattr::readValue(item, false, name, existing);
        if (error == 0) {
            // replaceOnly rewrites the value just read, which proves write access without changing
            // it; ENODATA here means the attribute vanished after the read.
            error = pcore::xattr::writeValue(item, false, name, existing, Write::replaceOnly);
            if (error == 0)
                return 0;
            if (error == ENODATA)
                continue;   // removed meanwhile
            return failure(error);
        }
        if (error != ENODATA)
            return error;
        // createOnly fails with EEXIST if the attribute appeared after the read, so another's
        // value is never overwritten.
        error = pcore::xattr::writeValue(item, false, name, "test", Write::createOnly);
        if (error == 0) {
            error = pcore::xattr::removeValue(item, false, name);
            if (error != 0 && error != ENODATA)
                qWarning("itemChecks.permissionsTest could not remove the test attribute of %s: errno %d",
                         path.c_str(), error);
            return 0;
        }
        if (error == EEXIST)
            continue;   // created meanwhile
        return failure(error);
    }
    return EBUSY;
}

} // namespace

bool itemChecks::isWritable(const pcore::BytePath &path)
{
    // AT_EACCESS checks with the effective user and group; AT_SYMLINK_NOFOLLOW checks a final link
    // itself rather than its target.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return (inodeFlags(path) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) == 0;
}

const char *itemChecks::testAttributeName()
{
    return "user.com.zembrolix.writableTest";
}

bool itemChecks::checkItem(const pcore::BytePath &path, QString &message, const inspectionLog &log)
{
    const auto addToLog = [&log](const QString &line) {
        if (log)
            log(line);
    };
    addToLog(QStringLiteral("Checking item ") + quoted(native::displayPath(path)) + QLatin1Char('.'));

    // The first refusal that applies wins, and each one puts its reason both into message and into
    // the log.
    if (const QString why = FileUrls::nulRefusal(path); !why.isEmpty()) {
        message = why;
        addToLog(message);
        return true;
    }

    if (inspection::isMountRoot(path)) {
        message = QStringLiteral("Volumes are not supported");
        addToLog(message);
        return true;
    }
    if (pcore::isSystemItem(path)) {
        // A system item whose resolved parent is not a system path gets the shared-folder text
        // instead of the operating-system one.
        const bool shared = !pcore::isSystemPath(pcore::resolvedParentPath(path).bytes());
        message = quoted(inspection::itemDisplayName(path))
                  + (shared ? QString::fromLatin1(pcore::kSharedFolderRefusal)
                            : QStringLiteral(" is part of the operating system, which cannot be modified."));
        addToLog(message);
        return true;
    }
    QString error;
    const std::optional<bool> readOnly = inspection::volumeIsReadOnly(path, &error);
    // An unknown read-only status is only logged, and the item is then accepted.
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

std::int64_t itemChecks::permissionsTest(const pcore::BytePath &path, QString &message)
{
    errno = 0;
    const int error = writeTestAttribute(path.bytes());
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
    // A negative error here is -1; EBUSY after three contended rounds falls through to "Unknown".
    if (error < 0) {
        message = QStringLiteral("Invalid");
        return -1;
    }
    message = QStringLiteral("Unknown");
    return error;
}

std::optional<QStringList> itemChecks::immutableInfo(const pcore::BytePath &path)
{
    // A writable item gets no list. A non-writable one gets a list, which may be empty when
    // nothing below explains the refusal.
    if (isWritable(path))
        return std::nullopt;

    QStringList reasons;
    const unsigned flags = inodeFlags(path);
    if (flags & FS_APPEND_FL)
        reasons << QStringLiteral("System");
    if (flags & FS_IMMUTABLE_FL)
        reasons << QStringLiteral("Locked");
    if (inspection::volumeIsReadOnly(path).value_or(false))
        reasons << QStringLiteral("Volume");

    // Links and special files never take user attributes; their refusal says nothing.
    if (isRegularFileOrFolder(path)) {
        QString word;
        const std::int64_t result = permissionsTest(path, word);
        // Linux has no system integrity protection: a refusal (EPERM) that a
        // lock flag explains adds nothing more, any other is one of rights.
        const bool locked = flags & (FS_APPEND_FL | FS_IMMUTABLE_FL);
        // EACCES always counts as a want of rights; EPERM counts only when no lock flag explains
        // it.
        if (result == EACCES || (result == EPERM && !locked))
            reasons << QStringLiteral("Permissions");
    }
    return reasons;
}
