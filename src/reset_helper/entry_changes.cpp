#include "reset_helper/entry_changes.h"

#include "platform_core/extended_attributes.h"
#include "platform_core/held_folder.h"

#include <cerrno>
#include <fcntl.h>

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
    return pcore::changeModeHeld(entryFd, mode);
}

int clearUserAttributesOf(int entryFd)
{
    return pcore::xattr::clearUserAttributesOf(entryFd);
}
