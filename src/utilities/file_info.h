// Facts about one item, named by its native path.
#pragma once

#include "platform_core/byte_path.h"

#include <QString>

#include <cstdint>

namespace TAV2020 {

// True when the current process may execute the item (search it, for a folder).
bool isExecutable(const QString &path);
bool isExecutable(const pcore::BytePath &path);

// The item's size in bytes; folders, and items whose size cannot be read,
// answer 0 (the failure goes to the system log).
std::uint64_t totalFileSize(const QString &path);
std::uint64_t totalFileSize(const pcore::BytePath &path);

} // namespace TAV2020
