#include "platform_core/extended_attributes.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace pcore::xattr {

namespace {

constexpr std::string_view kUser = "user.";

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

bool hasNamespace(std::string_view name)
{
    for (std::string_view prefix : {"user.", "trusted.", "security.", "system."})
        if (startsWith(name, prefix))
            return true;
    return false;
}

bool isUserName(std::string_view name)
{
    return startsWith(name, kUser);
}

std::string storedName(std::string_view name)
{
    return hasNamespace(name) ? std::string(name) : std::string(kUser) + std::string(name);
}

std::string shownName(std::string_view stored)
{
    if (isUserName(stored))
        stored.remove_prefix(kUser.size());
    return std::string(stored);
}

int listNames(const std::string &path, bool follow, std::vector<std::string> &names)
{
    names.clear();
    auto list = [&](char *buffer, size_t size) {
        return follow ? ::listxattr(path.c_str(), buffer, size) : ::llistxattr(path.c_str(), buffer, size);
    };
    // Most files have few attributes: one call with a buffer on the stack
    // usually does. The list may grow between the size query and the read.
    char small[1024];
    std::string large;
    char *buffer = small;
    ssize_t size = list(small, sizeof small);
    while (size < 0 && errno == ERANGE) {
        size = list(nullptr, 0);
        if (size < 0)
            break;
        large.assign(static_cast<size_t>(size) + 1, '\0');
        buffer = large.data();
        size = list(buffer, large.size());
    }
    if (size < 0)
        return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
    for (size_t at = 0; at < static_cast<size_t>(size);) {
        const size_t length = strnlen(buffer + at, static_cast<size_t>(size) - at);
        if (length > 0)
            names.emplace_back(buffer + at, length);
        at += length + 1;
    }
    return 0;
}

int clearUserAttributes(const std::string &path, bool holdsNone)
{
    std::vector<std::string> names;
    if (const int error = listNames(path, false, names))
        return error;
    int error = 0;
    for (const std::string &name : names) {
        if (!isUserName(name))
            continue;
        if (lremovexattr(path.c_str(), name.c_str()) != 0 && errno != ENODATA &&
            !(errno == EPERM && holdsNone) && error == 0)
            error = errno;
    }
    return error;
}

} // namespace pcore::xattr
