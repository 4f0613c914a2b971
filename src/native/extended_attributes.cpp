#include "native/extended_attributes.h"

#include "platform_core/extended_attributes.h"

#include <cerrno>
#include <sys/xattr.h>

namespace native::xattr {

namespace {

bool unsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

void report(int *errorNumber, int value)
{
    if (errorNumber)
        *errorNumber = value;
}

int setFlags(SetMode mode)
{
    return mode == SetMode::createOnly ? XATTR_CREATE : mode == SetMode::replaceOnly ? XATTR_REPLACE : 0;
}

} // namespace

std::string storedName(std::string_view name)
{
    return pcore::xattr::storedName(name);
}

std::string shownName(std::string_view stored)
{
    return pcore::xattr::shownName(stored);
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
    if (lsetxattr(path.c_str(), key.c_str(), value.data(), value.size(), setFlags(mode)) == 0) {
        report(errorNumber, 0);
        return true;
    }
    report(errorNumber, errno);
    return false;
}

bool set(int fd, std::string_view name, std::string_view value, SetMode mode, int *errorNumber)
{
    const std::string key = storedName(name);
    if (fsetxattr(fd, key.c_str(), value.data(), value.size(), setFlags(mode)) == 0) {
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
    report(errorNumber, pcore::xattr::listNames(pcore::BytePath(path), false, names));
    for (std::string &name : names)
        name = shownName(name);
    return names;
}

} // namespace native::xattr
