// Sizes and the execute right of an item, as the report and the summary show them.
#pragma once

#include <QString>

#include <cstdint>

namespace inspection {

// Bytes of the item's own data: its length, 0 for a folder or a missing item.
std::uint64_t contentSize(const QString &path);

// The item's total size; folders count 0, as their contents are not summed.
std::uint64_t totalSize(const QString &path);

// Whether the current user may execute (or, for a folder, enter) the item.
bool isExecutable(const QString &path);

} // namespace inspection
