#include "native/extended_attributes.h"

#include <cerrno>
#include <sys/xattr.h>

namespace native::xattr {

namespace {

constexpr std::string_view kUser = "user.";

bool unsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

void report(int *errorNumber, int value)
{
    if (errorNumber)
        *errorNumber = value;
}

} // namespace

std::string storedName(std::string_view name)
{
    for (std::string_view prefix : {"user.", "trusted.", "security.", "system."})
        if (name.substr(0, prefix.size()) == prefix)
            return std::string(name);
    return std::string(kUser) + std::string(name);
}

std::string shownName(std::string_view stored)
{
    if (stored.substr(0, kUser.size()) == kUser)
        stored.remove_prefix(kUser.size());
    return std::string(stored);
}

std::optional<std::string> get(const std::string &path, std::string_view name, int *errorNumber)
{
    const std::string key = storedName(name);
    report(errorNumber, 0);
    // The value may grow between the size query and the read: ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = lgetxattr(path.c_str(), key.c_str(), nullptr, 0);
        if (size < 0)
            break;
        std::string value(static_cast<size_t>(size), '\0');
        ssize_t read = size == 0 ? 0 : lgetxattr(path.c_str(), key.c_str(), value.data(), value.size());
        if (read >= 0) {
            value.resize(static_cast<size_t>(read));
            return value;
        }
        if (errno != ERANGE)
            break;
    }
    int e = errno;
    report(errorNumber, (e == ENODATA || unsupported(e)) ? 0 : e);
    return std::nullopt;
}

bool set(const std::string &path, std::string_view name, std::string_view value, SetMode mode,
         int *errorNumber)
{
    const std::string key = storedName(name);
    int flags = mode == SetMode::createOnly ? XATTR_CREATE
              : mode == SetMode::replaceOnly ? XATTR_REPLACE
                                             : 0;
    if (lsetxattr(path.c_str(), key.c_str(), value.data(), value.size(), flags) == 0) {
        report(errorNumber, 0);
        return true;
    }
    report(errorNumber, errno);
    return false;
}

bool remove(const std::string &path, std::string_view name, int *errorNumber)
{
    const std::string key = storedName(name);
    if (lremovexattr(path.c_str(), key.c_str()) == 0 || errno == ENODATA) {
        report(errorNumber, 0);
        return true;
    }
    report(errorNumber, errno);
    return false;
}

std::vector<std::string> list(const std::string &path, int *errorNumber)
{
    std::vector<std::string> names;
    report(errorNumber, 0);
    std::string buffer;
    ssize_t got = -1;
    // The list may grow between the size query and the read: ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = llistxattr(path.c_str(), nullptr, 0);
        if (size <= 0) {
            got = size;
            break;
        }
        buffer.assign(static_cast<size_t>(size), '\0');
        got = llistxattr(path.c_str(), buffer.data(), buffer.size());
        if (got >= 0 || errno != ERANGE)
            break;
    }
    if (got < 0) {
        if (!unsupported(errno))
            report(errorNumber, errno);
        return names;
    }
    buffer.resize(static_cast<size_t>(got));
    for (size_t start = 0; start < buffer.size();) {
        size_t end = buffer.find('\0', start);
        if (end == std::string::npos)
            end = buffer.size();
        if (end > start)
            names.push_back(shownName(std::string_view(buffer).substr(start, end - start)));
        start = end + 1;
    }
    return names;
}

} // namespace native::xattr
