/*
 * Creates folders, opens files and tests for items with POSIX calls on the bytes pathBytes gives
 * for a path. makeFolders runs mkdir on each prefix of the path and then checks the result with
 * stat. openFile turns a Qt open mode into open flags and hands the descriptor to a QFile, which
 * closes it from then on.
 */
#include "native/path_files.h"

#include "native/native_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

namespace {

// Uses stat, which follows a final link, so a link to a folder counts as a folder; any stat
// failure counts as no folder.
bool isFolder(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool makeFolders(const QString &path, mode_t mode)
{
    const QByteArray bytes = pathBytes(path);
    if (bytes.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    if (isFolder(bytes))
        return true;
    // Each folder from the top down; one that exists is left as it is.
    for (qsizetype slash = bytes.indexOf('/', 1); ; slash = bytes.indexOf('/', slash + 1)) {
        // The search starts at index 1 so that a leading slash is no prefix of its own: for "/a/b"
        // the prefixes are "/a", then "/a/b". A prefix ending in '/' comes from a doubled slash
        // and is skipped.
        const QByteArray part = slash < 0 ? bytes : bytes.left(slash);
        if (!part.endsWith('/') && ::mkdir(part.constData(), mode) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    if (isFolder(bytes))
        return true;
    // mkdir gives EEXIST for a file as well as for a folder, so a non-folder in the way ends here.
    errno = ENOTDIR;
    return false;
}

bool openFile(QFile &file, const QString &path, QIODevice::OpenMode openMode, mode_t mode)
{
    int flags = O_CLOEXEC;
    if (openMode & QIODevice::WriteOnly)
        flags |= O_WRONLY | O_CREAT | ((openMode & QIODevice::Append) ? O_APPEND : O_TRUNC);
    else
        flags |= O_RDONLY;
    const int fd = ::open(pathBytes(path).constData(), flags, mode);
    if (fd < 0)
        return false;
    if (!file.open(fd, openMode, QFileDevice::AutoCloseHandle)) {
        // close may overwrite errno, so the reason is kept from before it; a zero still gives the
        // caller EIO.
        const int saved = errno;
        ::close(fd);
        errno = saved ? saved : EIO;
        return false;
    }
    return true;
}

bool itemExists(const QString &path)
{
    struct stat st {};
    return ::stat(pathBytes(path).constData(), &st) == 0;
}

bool folderExists(const QString &path)
{
    return isFolder(pathBytes(path));
}

} // namespace native
