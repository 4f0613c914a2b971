#include "reset_helper/entry_changes.h"

#include "platform_core/extended_attributes.h"
#include "platform_core/held_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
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
    else if (chmod(pcore::pathAt(fd).c_str(), mode) != 0)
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
    return pcore::xattr::clearUserAttributes(pcore::pathAt(folderFd, name));
}
