/*
 * Lends the missing owner bits of a non-root user's own folder or regular file through its held
 * descriptor, and puts the old mode back only while the mode is still the one lent; OwnerLend ties
 * the two to a scope.
 */
#include "platform_core/owner_lend.h"

#include "platform_core/held_folder.h"

#include <cerrno>
#include <unistd.h>

namespace pcore {

bool mayLend(const struct stat &st, mode_t needed)
{
    static const uid_t self = geteuid();
    // Needed 0500 on mode 0400: 0400 & 0500 & 0700 is 0400, not 0500, so it lends.
    return self != 0 && st.st_uid == self && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) &&
           (st.st_mode & needed & S_IRWXU) != (needed & S_IRWXU);
}

int lendOwner(int heldFd, const struct stat &st, mode_t needed, mode_t &lent)
{
    if (const int error = changeModeHeld(heldFd, (st.st_mode & 07777) | (needed & S_IRWXU)))
        return error;
    // As the kernel left it (a set-group-ID bit may have gone with the change).
    struct stat now {};
    if (fstat(heldFd, &now) != 0)
        return errno;
    lent = now.st_mode & 07777;
    return 0;
}

int putBackLent(int heldFd, mode_t before, mode_t lent)
{
    struct stat now {};
    if (fstat(heldFd, &now) != 0)
        return errno;
    if ((now.st_mode & 07777) != lent)
        return 0;
    return changeModeHeld(heldFd, before & 07777);
}

OwnerLend::OwnerLend(int heldFd, const struct stat &st, mode_t needed)
{
    if (heldFd < 0 || !mayLend(st, needed))
        return;
    m_error = lendOwner(heldFd, st, needed, m_lent);
    if (m_error != 0)
        return;
    // Set only after a lend succeeded, so the destructor puts back only what was lent.
    m_fd = heldFd;
    m_before = st.st_mode & 07777;
}

OwnerLend::~OwnerLend()
{
    if (m_fd >= 0)
        putBackLent(m_fd, m_before, m_lent);
}

} // namespace pcore
