#include "reset_helper/entry_changes.h"

#include "reset_helper/held_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

int setModeThroughPathDescriptor(int folderFd, const char *name, mode_t mode)
{
    const int fd = openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISLNK(st.st_mode))
        error = EOPNOTSUPP;
    else if (chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode) != 0)
        error = errno;
    close(fd);
    return error;
}

int setModeAt(int folderFd, const char *name, mode_t value, const struct stat &now)
{
    const mode_t kept = S_ISDIR(now.st_mode) ? now.st_mode & (S_ISUID | S_ISGID) : 0;
    const mode_t mode = value | kept;
    if ((now.st_mode & 07777) == mode)
        return 0;
    static bool haveFchmodat2 = true;
    if (haveFchmodat2) {
        if (syscall(SYS_fchmodat2, folderFd, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
            return 0;
        if (errno != ENOSYS)
            return errno;
        haveFchmodat2 = false;
    }
    return setModeThroughPathDescriptor(folderFd, name, mode);
}

int clearUserAttributesAt(int folderFd, const char *name)
{
    const std::string path = pathAt(folderFd, name);
    char small[1024];
    std::string large;
    char *names = small;
    ssize_t size = llistxattr(path.c_str(), small, sizeof small);
    while (size < 0 && errno == ERANGE) {
        size = llistxattr(path.c_str(), nullptr, 0);
        if (size < 0)
            break;
        large.assign(static_cast<std::size_t>(size) + 1, '\0');
        names = large.data();
        size = llistxattr(path.c_str(), names, large.size());
    }
    if (size < 0)
        return errno == ENOTSUP ? 0 : errno;
    int error = 0;
    for (ssize_t at = 0; at < size;) {
        const char *attribute = names + at;
        const std::size_t length = strnlen(attribute, static_cast<std::size_t>(size - at));
        at += static_cast<ssize_t>(length) + 1;
        if (std::strncmp(attribute, "user.", 5) != 0)
            continue;
        if (lremovexattr(path.c_str(), std::string(attribute, length).c_str()) != 0 && errno != ENODATA &&
            error == 0)
            error = errno;
    }
    return error;
}
