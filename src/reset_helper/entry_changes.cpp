/*
 * Changes the mode and user attributes of entries held by O_PATH descriptors, and batches the
 * closing of those descriptors. SpentDescriptors gathers up to 64 numbers and closes each run of
 * consecutive ones with a single close_range.
 */
#include "reset_helper/entry_changes.h"

#include "platform_core/extended_attributes.h"
#include "platform_core/held_folder.h"
#include "platform_core/owner_lend.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int openEntry(int folderFd, const char *name)
{
    return openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

int setModeOf(int entryFd, mode_t value, const struct stat &now)
{
    if (S_ISLNK(now.st_mode))
        return EOPNOTSUPP;
    const mode_t mode = value & 07777;
    // Only the permission and set-id bits are compared, so an unchanged mode costs no call.
    if ((now.st_mode & 07777) == mode)
        return 0;
    return pcore::changeModeHeld(entryFd, mode);
}

int clearUserAttributesOf(int entryFd, int folderFd, const char *name)
{
    if (folderFd >= 0 && name && pcore::xattr::hasUserAttributesAt(folderFd, name) == 0)
        return 0;
    const int error = pcore::xattr::clearUserAttributesOf(entryFd);
    struct stat now {};
    // Only a clear that was denied, on an entry the caller may lend write to, is retried.
    if (error != EACCES || fstat(entryFd, &now) != 0 || !pcore::mayLend(now, S_IWUSR))
        return error;
    // The user's own entry that its owner may not write: lent write for the change.
    const pcore::OwnerLend lend(entryFd, now, S_IWUSR);
    return lend.error() != 0 ? lend.error() : pcore::xattr::clearUserAttributesOf(entryFd);
}

void SpentDescriptors::add(int fd)
{
    if (fd < 0)
        return;
    m_fds.push_back(fd);
    // Reaching 64 closes the whole batch, so at most that many are held.
    if (m_fds.size() >= kept)
        closeAll();
}

void SpentDescriptors::closeAll()
{
    std::sort(m_fds.begin(), m_fds.end());
    for (std::size_t first = 0; first < m_fds.size();) {
        std::size_t last = first;
        // Sorted numbers 5, 6, 7 and 9 give the runs 5 to 7 and 9 to 9.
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
