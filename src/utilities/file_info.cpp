/*
 * Answers questions about one file system item named by its native byte path; the QString
 * overloads convert the path with native::bytePath and delegate.
 */
#include "utilities/file_info.h"
#include "native/native_path.h"

#include "native/system_log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TAV2020 {

bool isExecutable(const QString &path)
{
    return isExecutable(native::bytePath(path));
}

bool isExecutable(const pcore::BytePath &path)
{
    // AT_EACCESS checks against the effective user and group IDs; an empty path answers false
    // without a system call.
    return !path.empty() && faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::uint64_t totalFileSize(const QString &path)
{
    return totalFileSize(native::bytePath(path));
}

std::uint64_t totalFileSize(const pcore::BytePath &path)
{
    struct stat st {};
    // lstat does not follow a symbolic link, so a link reports its own size, not its target's.
    if (lstat(path.c_str(), &st) != 0) {
        native::systemLog(QStringLiteral("TAV2020.totalFileSize error getting file size \"%1\" error: \"%2")
                              .arg(native::displayPath(QFileInfo(native::pathFromBytes(path)).fileName()),
                                   QString::fromLocal8Bit(std::strerror(errno))));
        return 0;
    }
    return S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
}

} // namespace TAV2020
