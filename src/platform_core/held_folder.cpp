#include "platform_core/held_folder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <atomic>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

namespace pcore {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int openHoldingFolder(const BytePath &path, std::string &name)
{
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    BytePath item = path;
    const std::string last = path.name();
    if (last.empty() || last == "." || last == "..") {
        char *real = realpath(path.c_str(), nullptr);
        if (!real)
            return -1;
        item = BytePath(real);
        std::free(real);
        if (item.bytes() == "/") {
            name.assign(1, '.');   // (not = ".": a false -Wrestrict of GCC 12 at -O3)
            return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
    }
    name = item.name();
    return open(item.parent().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

BytePath pathAt(int folderFd, std::string_view name)
{
    std::string path = "/proc/thread-self/fd/" + std::to_string(folderFd);
    if (!name.empty()) {
        path += '/';
        path += name;
    }
    return BytePath(std::move(path));
}

int openChecked(int folderFd, const char *name, int flags, dev_t device, ino_t inode, bool follow)
{
    struct stat st {};
    return openChecked(folderFd, name, flags, device, inode, follow, st);
}

namespace {

const uid_t self = geteuid();
// Cleared when root may not keep access times (no CAP_FOWNER, as in some containers).
std::atomic<bool> rootKeepsAtime = true;

// openat, again without O_NOATIME when the kernel refuses it.
int openKeepingAtime(int folderFd, const char *name, int flags)
{
    const int fd = openat(folderFd, name, flags);
    if (fd >= 0 || errno != EPERM || !(flags & O_NOATIME))
        return fd;
    if (self == 0)
        rootKeepsAtime = false;
    return openat(folderFd, name, flags & ~O_NOATIME);
}

} // namespace

int noAtimeFlag(uid_t owner)
{
    return owner == self || (self == 0 && rootKeepsAtime) ? O_NOATIME : 0;
}

int openChecked(int folderFd, const char *name, int flags, dev_t device, ino_t inode, bool follow, struct stat &st)
{
    const int fd = openKeepingAtime(folderFd, name, flags | (follow ? 0 : O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

int reopenHeld(int pathFd, const struct stat &st)
{
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0) |
                      noAtimeFlag(st.st_uid);
    // This thread's descriptor folder, looked up once: each reopen then looks
    // up one name instead of the whole /proc path.
    static thread_local const UniqueFd descriptors(open("/proc/thread-self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Each number looked up there stays a name the kernel drops, one at a
    // time, when the thread ends: a thread that holds thousands of files
    // would leave thousands. A high number is copied to one low number of
    // this thread's own first, whose one name serves every such reopen.
    constexpr int highNumber = 256;
    static thread_local const UniqueFd slot(descriptors.valid() ? fcntl(descriptors.get(), F_DUPFD_CLOEXEC, 0) : -1);
    if (descriptors.valid() && pathFd >= highNumber && slot.valid() && slot.get() < highNumber &&
        dup3(pathFd, slot.get(), O_CLOEXEC) == slot.get())
        pathFd = slot.get();
    if (descriptors.valid())
        return openKeepingAtime(descriptors.get(), std::to_string(pathFd).c_str(), flags);
    return openKeepingAtime(AT_FDCWD, pathAt(pathFd).c_str(), flags);
}

int changeModeHeld(int fd, mode_t mode)
{
    static std::atomic<bool> haveFchmodat2 = true;
    if (haveFchmodat2) {
        if (syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOSYS && errno != EINVAL)
            return errno;
        haveFchmodat2 = false;
    }
    return chmod(pathAt(fd).c_str(), mode) == 0 ? 0 : errno;
}

BytePath realPathOf(int fd)
{
    const BytePath link = pathAt(fd);
    std::string target(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = readlink(link.c_str(), target.data(), target.size());
        if (n <= 0)
            return {};
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    if (target.front() != '/')
        return {};
    return BytePath(std::move(target));
}

void raiseOpenFileLimit(bool toSystemMaximum)
{
    struct rlimit files {};
    if (toSystemMaximum && getrlimit(RLIMIT_NOFILE, &files) == 0) {
        char text[32] = {};
        const int fd = open("/proc/sys/fs/nr_open", O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0)
            close(fd);
        const rlim_t most = n > 0 ? std::strtoull(text, nullptr, 10) : 0;
        // Refused without the right to: the hard limit stays.
        if (most > files.rlim_max && files.rlim_max != RLIM_INFINITY) {
            const struct rlimit raised {most, most};
            setrlimit(RLIMIT_NOFILE, &raised);
        }
    }
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

} // namespace pcore
