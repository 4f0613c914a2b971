#include "reset_helper/entry_changes.h"

#include "platform_core/extended_attributes.h"
#include "platform_core/held_folder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

int openEntry(int folderFd, const char *name)
{
    return openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

int setModeOf(int entryFd, mode_t value, const struct stat &now)
{
    if (S_ISLNK(now.st_mode))
        return EOPNOTSUPP;
    const mode_t kept = S_ISDIR(now.st_mode) ? now.st_mode & (S_ISUID | S_ISGID) : 0;
    const mode_t mode = value | kept;
    if ((now.st_mode & 07777) == mode)
        return 0;
    // Kernels since 6.6 change a path descriptor itself; before, its /proc
    // name is a link to the held inode.
    static std::atomic<bool> haveFchmodat2 = true;
    if (haveFchmodat2) {
        if (syscall(SYS_fchmodat2, entryFd, "", mode, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOSYS && errno != EINVAL)
            return errno;
        haveFchmodat2 = false;
    }
    return chmod(pcore::pathAt(entryFd).c_str(), mode) == 0 ? 0 : errno;
}

int clearUserAttributesOf(int entryFd)
{
    return pcore::xattr::clearUserAttributesOf(entryFd);
}

void SpentDescriptors::add(int fd)
{
    if (fd < 0)
        return;
    m_fds.push_back(fd);
    if (m_fds.size() >= kept)
        closeAll();
}

void SpentDescriptors::closeAll()
{
    std::sort(m_fds.begin(), m_fds.end());
    for (std::size_t first = 0; first < m_fds.size();) {
        std::size_t last = first;
        while (last + 1 < m_fds.size() && m_fds[last + 1] == m_fds[last] + 1)
            ++last;
        // Every number of the run is ours: nobody else can hold one of them.
        if (close_range(static_cast<unsigned>(m_fds[first]), static_cast<unsigned>(m_fds[last]), 0) != 0)
            for (std::size_t i = first; i <= last; ++i)
                close(m_fds[i]);
        first = last + 1;
    }
    m_fds.clear();
}
