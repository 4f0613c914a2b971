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
    return !path.isEmpty() &&
           faccessat(AT_FDCWD, native::pathBytes(path).constData(), X_OK, AT_EACCESS) == 0;
}

std::uint64_t totalFileSize(const QString &path)
{
    struct stat st {};
    if (lstat(native::pathBytes(path).constData(), &st) != 0) {
        native::systemLog(QStringLiteral("TAV2020.totalFileSize error getting file size \"%1\" error: \"%2")
                              .arg(native::displayPath(QFileInfo(path).fileName()),
                                   QString::fromLocal8Bit(std::strerror(errno))));
        return 0;
    }
    return S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
}

} // namespace TAV2020
