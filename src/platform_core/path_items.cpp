/*
 * Examines and clears a path's final item with lstat and unlink, so a final symbolic link is
 * handled itself and never followed.
 */
#include "platform_core/path_items.h"

#include <cerrno>
#include <unistd.h>

namespace pcore {

int statusOf(const BytePath &path, struct stat &st)
{
    return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

int removeLink(const BytePath &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISLNK(st.st_mode))
        return EINVAL;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int clearForFile(const BytePath &path)
{
    struct stat st {};
    // Any failed lstat, not only a missing item, counts as a free name and answers 0.
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

} // namespace pcore
