#include "platform_core/extended_attributes.h"

#include "platform_core/held_folder.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

// The numbers are the same on every architecture.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
#ifndef SYS_listxattrat
#define SYS_listxattrat 465
#endif

namespace pcore::xattr {

namespace {

constexpr std::string_view kUser = "user.";

} // namespace

bool hasNamespace(std::string_view name)
{
    for (std::string_view prefix : {"user.", "trusted.", "security.", "system."})
        if (name.starts_with(prefix))
            return true;
    return false;
}

bool isUserName(std::string_view name)
{
    return name.starts_with(kUser);
}

std::string storedName(std::string_view name)
{
    return hasNamespace(name) ? std::string(name) : std::string(kUser) + std::string(name);
}

std::string shownName(std::string_view stored)
{
    // "user.trusted.x" keeps its prefix: without it, it would pass for the
    // attribute "trusted.x" of another namespace.
    if (isUserName(stored) && !hasNamespace(stored.substr(kUser.size())))
        stored.remove_prefix(kUser.size());
    return std::string(stored);
}

namespace {

// An item's attributes: by path (the link itself unless `follow`), or by an
// open descriptor when `fd` is one.
struct Target {
    const BytePath *path = nullptr;
    bool follow = false;
    int fd = -1;

    ssize_t list(char *buffer, size_t length) const
    {
        if (fd >= 0)
            return ::flistxattr(fd, buffer, length);
        return follow ? ::listxattr(path->c_str(), buffer, length) : ::llistxattr(path->c_str(), buffer, length);
    }
    ssize_t get(const char *name, char *buffer, size_t length) const
    {
        if (fd >= 0)
            return ::fgetxattr(fd, name, buffer, length);
        return follow ? ::getxattr(path->c_str(), name, buffer, length)
                      : ::lgetxattr(path->c_str(), name, buffer, length);
    }
    int remove(const char *name) const
    {
        if (fd >= 0)
            return ::fremovexattr(fd, name);
        return follow ? ::removexattr(path->c_str(), name) : ::lremovexattr(path->c_str(), name);
    }
    int set(const char *name, std::string_view value, int flags) const
    {
        if (fd >= 0)
            return ::fsetxattr(fd, name, value.data(), value.size(), flags);
        return follow ? ::setxattr(path->c_str(), name, value.data(), value.size(), flags)
                      : ::lsetxattr(path->c_str(), name, value.data(), value.size(), flags);
    }
};

int writeInto(const Target &target, std::string_view stored, std::string_view value, Write how)
{
    const int flags = how == Write::createOnly ? XATTR_CREATE : how == Write::replaceOnly ? XATTR_REPLACE : 0;
    return target.set(std::string(stored).c_str(), value, flags) == 0 ? 0 : errno;
}

int removeFrom(const Target &target, std::string_view stored)
{
    return target.remove(std::string(stored).c_str()) == 0 ? 0 : errno;
}

// The raw name list of `target` in `small` or, when it does not fit, `large`;
// answers 0 (ENOTSUP: an empty list) or the error number.
int readList(const Target &target, char (&small)[1024], std::string &large, const char *&list, size_t &size)
{
    auto read = [&](char *buffer, size_t length) { return target.list(buffer, length); };
    // Most files have few attributes: one call with a buffer on the stack
    // usually does. The list may grow between the size query and the read.
    list = small;
    ssize_t got = read(small, sizeof small);
    while (got < 0 && errno == ERANGE) {
        got = read(nullptr, 0);
        if (got < 0)
            break;
        large.assign(static_cast<size_t>(got) + 1, '\0');
        list = large.data();
        got = read(large.data(), large.size());
    }
    size = got < 0 ? 0 : static_cast<size_t>(got);
    if (got < 0)
        return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
    return 0;
}

template <typename F>
void forEachName(const char *list, size_t size, F &&f)
{
    for (size_t at = 0; at < size;) {
        const size_t length = strnlen(list + at, size - at);
        if (length > 0)
            f(std::string_view(list + at, length));
        at += length + 1;
    }
}

int listInto(const Target &target, std::vector<std::string> &names)
{
    names.clear();
    char small[1024];
    std::string large;
    const char *list = nullptr;
    size_t size = 0;
    const int error = readList(target, small, large, list, size);
    forEachName(list, size, [&](std::string_view name) { names.emplace_back(name); });
    return error;
}

int valueInto(const Target &target, std::string_view stored, std::string &value)
{
    const std::string name(stored);
    value.clear();
    // The value may grow between the size query and the read.
    for (;;) {
        ssize_t size = target.get(name.c_str(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP || errno == EOPNOTSUPP ? ENODATA : errno;
        if (size == 0)
            return 0; // a second call with no room would answer the size again
        value.assign(static_cast<size_t>(size), '\0');
        size = target.get(name.c_str(), value.data(), value.size());
        if (size >= 0) {
            value.resize(static_cast<size_t>(size));
            return 0;
        }
        if (errno != ERANGE)
            return errno == ENOTSUP || errno == EOPNOTSUPP ? ENODATA : errno;
    }
}

int clearUserNames(const Target &target, bool holdsNone)
{
    char small[1024];
    std::string large;
    const char *list = nullptr;
    size_t size = 0;
    if (const int error = readList(target, small, large, list, size))
        return error;
    int error = 0;
    forEachName(list, size, [&](std::string_view name) {
        // Each name in the list ends with its NUL.
        if (!isUserName(name) || target.remove(name.data()) == 0)
            return;
        if (errno != ENODATA && !(errno == EPERM && holdsNone) && error == 0)
            error = errno;
    });
    return error;
}

} // namespace

int listNames(const BytePath &path, bool follow, std::vector<std::string> &names)
{
    return listInto({&path, follow}, names);
}

int readValue(const BytePath &path, bool follow, std::string_view stored, std::string &value)
{
    return valueInto({&path, follow}, stored, value);
}

int writeValue(const BytePath &path, bool follow, std::string_view stored, std::string_view value, Write how)
{
    return writeInto({&path, follow}, stored, value, how);
}

int removeValue(const BytePath &path, bool follow, std::string_view stored)
{
    return removeFrom({&path, follow}, stored);
}

int listNamesOf(int fd, std::vector<std::string> &names)
{
    // The descriptor's /proc name is a link to the held inode itself.
    const BytePath held = pathAt(fd);
    return listInto({&held, true}, names);
}

int readValueOf(int fd, std::string_view stored, std::string &value)
{
    const BytePath held = pathAt(fd);
    return valueInto({&held, true}, stored, value);
}

int clearUserAttributesOf(int fd, bool holdsNone)
{
    // The descriptor's /proc name is a link to the held inode itself.
    const BytePath held = pathAt(fd);
    return clearUserNames({&held, true}, holdsNone);
}

int writeValueOf(int fd, std::string_view stored, std::string_view value, Write how)
{
    const BytePath held = pathAt(fd);
    return writeInto({&held, true}, stored, value, how);
}

int removeValueOf(int fd, std::string_view stored)
{
    const BytePath held = pathAt(fd);
    return removeFrom({&held, true}, stored);
}

int clearUserAttributesOfOpen(int fd)
{
    return clearUserNames({nullptr, false, fd}, false);
}

int writeValueOfOpen(int fd, std::string_view stored, std::string_view value, Write how)
{
    return writeInto({nullptr, false, fd}, stored, value, how);
}

int removeValueOfOpen(int fd, std::string_view stored)
{
    return removeFrom({nullptr, false, fd}, stored);
}

namespace {

// Cleared once the kernel answers that it has no *xattrat calls.
std::atomic<bool> haveXattrAt = true;

// An answer of a question: 1 or 0 from `got`, what is missing (ENODATA) or
// not kept (ENOTSUP) being a no; -1 for any other failure.
int answer(bool yes, ssize_t got)
{
    if (got >= 0)
        return yes ? 1 : 0;
    return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : -1;
}

} // namespace

int hasAttributeAt(int folderFd, const char *name, const char *stored)
{
    if (haveXattrAt) {
        // struct xattr_args of the kernel: no buffer asks for the size.
        struct {
            std::uint64_t value;
            std::uint32_t size;
            std::uint32_t flags;
        } args{0, 0, 0};
        const long got = syscall(SYS_getxattrat, folderFd, name, AT_SYMLINK_NOFOLLOW, stored, &args, sizeof args);
        if (got >= 0 || errno != ENOSYS)
            return answer(true, got);
        haveXattrAt = false;
    }
    return answer(true, ::lgetxattr(pathAt(folderFd, name).c_str(), stored, nullptr, 0));
}

int hasUserAttributesAt(int folderFd, const char *name)
{
    char list[1024];
    ssize_t got = -1;
    if (haveXattrAt) {
        got = syscall(SYS_listxattrat, folderFd, name, AT_SYMLINK_NOFOLLOW, list, sizeof list);
        if (got < 0 && errno == ENOSYS)
            haveXattrAt = false;
    }
    if (!haveXattrAt)
        got = ::llistxattr(pathAt(folderFd, name).c_str(), list, sizeof list);
    // A list too long for the buffer may hold one.
    if (got < 0 && errno == ERANGE)
        return 1;
    bool user = false;
    if (got > 0)
        forEachName(list, static_cast<size_t>(got), [&](std::string_view n) { user = user || isUserName(n); });
    return answer(user, got);
}

} // namespace pcore::xattr
