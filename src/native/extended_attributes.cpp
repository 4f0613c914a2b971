/*
 * Adapts pcore::xattr to name-based calls. Each function converts the shown name to its stored
 * form and passes false, so a final symbolic link is not followed. It then turns the returned
 * errno into a bool or an optional, copying it to errorNumber when one is given.
 */
#include "native/extended_attributes.h"

#include <cerrno>

namespace native::xattr {

namespace {

// Lets every function accept a null errorNumber.
void report(int *errorNumber, int value)
{
    if (errorNumber)
        *errorNumber = value;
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
    std::string value;
    const int error = pcore::xattr::readValue(pcore::BytePath(path), false, storedName(name), value);
    // ENODATA, an absent attribute, is reported as 0 but still answers nothing, so errorNumber
    // tells absent from unreadable.
    report(errorNumber, error == ENODATA ? 0 : error);
    if (error != 0)
        return std::nullopt;
    return value;
}

bool set(const std::string &path, std::string_view name, std::string_view value, SetMode mode,
         int *errorNumber)
{
    const int error = pcore::xattr::writeValue(pcore::BytePath(path), false, storedName(name), value, mode);
    report(errorNumber, error);
    return error == 0;
}

bool set(int fd, std::string_view name, std::string_view value, SetMode mode, int *errorNumber)
{
    const int error = pcore::xattr::writeValueOfOpen(fd, storedName(name), value, mode);
    report(errorNumber, error);
    return error == 0;
}

bool remove(const std::string &path, std::string_view name, int *errorNumber)
{
    int error = pcore::xattr::removeValue(pcore::BytePath(path), false, storedName(name));
    // An absent attribute counts as removed, so removing twice succeeds.
    if (error == ENODATA)
        error = 0;
    report(errorNumber, error);
    return error == 0;
}

std::vector<std::string> list(const std::string &path, int *errorNumber)
{
    std::vector<std::string> names;
    // The names are returned whatever listNames answered; errorNumber is the only sign of failure.
    report(errorNumber, pcore::xattr::listNames(pcore::BytePath(path), false, names));
    for (std::string &name : names)
        name = shownName(name);
    return names;
}

} // namespace native::xattr
