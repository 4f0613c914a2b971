// Extended attributes of one file system entry, never following a final
// symbolic link, read and written by the platform core's (pcore::xattr).
// A name without a namespace prefix lives in the user
// namespace ("com.apple.quarantine" is stored as "user.com.apple.quarantine");
// listings give user attributes without their prefix. A file system without
// extended attributes reads as one that has none.
#pragma once

#include "platform_core/extended_attributes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace native::xattr {

// The stored name: name itself when it has a namespace prefix, else "user." + name.
std::string storedName(std::string_view name);
// The name as shown: user attributes without "user.", others unchanged.
std::string shownName(std::string_view stored);

// The value, or nothing when the attribute is absent or cannot be read
// (errorNumber, when given, receives errno; 0 for an absent attribute).
std::optional<std::string> get(const std::string &path, std::string_view name,
                               int *errorNumber = nullptr);

using SetMode = pcore::xattr::Write;
// Writes the value; false with errorNumber set on failure.
bool set(const std::string &path, std::string_view name, std::string_view value,
         SetMode mode = SetMode::createOrReplace, int *errorNumber = nullptr);
// The same on the file an open descriptor holds (no name looked up).
bool set(int fd, std::string_view name, std::string_view value, SetMode mode = SetMode::createOrReplace,
         int *errorNumber = nullptr);

// Removes the attribute; an absent one counts as removed.
bool remove(const std::string &path, std::string_view name, int *errorNumber = nullptr);

// Shown names of every attribute the caller may read, in the file system's order.
std::vector<std::string> list(const std::string &path, int *errorNumber = nullptr);

} // namespace native::xattr
