/*
 * Wraps fcntl, lseek and fdatasync: the copy comes back as a UniqueFd, and the others answer 0 or
 * errno.
 */
#include "platform_core/descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pcore {

UniqueFd copyDescriptor(int fd)
{
    return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

int rewindFile(int fd)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno;
}

int syncData(int fd)
{
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

} // namespace pcore
