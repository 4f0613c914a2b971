/*
 * Implements the fixture helpers declared in test_support.h with Linux system calls. runAsNobody
 * forks a child that runs a callback without privileges and sends its result back through a pipe.
 * The other helpers set extended attributes and inode flags on fixture files, and BindMount ties a
 * bind mount's lifetime to the object.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace inspectiontest {

std::string runAsNobody(const std::function<std::string()> &fn)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "<fork failed>";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "<fork failed>";
    if (pid == 0) {
        ::close(fds[0]);
        // Groups and gid are dropped before the uid, because after setresuid the child may no
        // longer change them. Any failure exits with 1, which the parent reports as "<fork
        // failed>".
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
            || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(1);
        const std::string result = fn();
        ssize_t ignored = ::write(fds[1], result.data(), result.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    // Reads until the child's end of the pipe closes at its exit, so a result of any size is
    // collected before waiting.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<fork failed>";
    return out;
}

void setAttribute(const std::string &path, const char *name, const std::string &value)
{
    ASSERT_EQ(::lsetxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name;
}

bool setInodeFlags(const std::string &path, unsigned flags, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int current = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
    if (ok) {
        // Read-modify-write keeps every flag outside flags as it was.
        current = on ? int(current | flags) : int(current & ~flags);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
    }
    ::close(fd);
    return ok;
}

BindMount::BindMount(const std::string &source, const std::string &target, bool readOnly)
    : m_target(target)
{
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return;
    m_active = true;
    // A read-only bind needs a second remount step. If that step fails, the bind is undone so the
    // object never leaves a writable mount active.
    if (readOnly && ::mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount2(target.c_str(), MNT_DETACH);
        m_active = false;
    }
}

BindMount::~BindMount()
{
    if (m_active)
        ::umount2(m_target.c_str(), MNT_DETACH);
}

} // namespace inspectiontest
