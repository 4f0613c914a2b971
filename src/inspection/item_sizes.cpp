/*
 * Answers size and execute questions for a QString path encoded with QFile::encodeName. Sizes come
 * from lstat, and the total is the content size.
 */
#include "inspection/item_sizes.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inspection {

std::uint64_t contentSize(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t totalSize(const QString &path)
{
    return contentSize(path);
}

bool isExecutable(const QString &path)
{
    // AT_EACCESS checks against the effective ids, not the real ones.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), X_OK, AT_EACCESS) == 0;
}

} // namespace inspection
