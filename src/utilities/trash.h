// Moving items to the Trash and deleting them. Items are named by their native path.
#pragma once

#include <QString>

#include <optional>

namespace TAV2020 {

// Moves the item (a folder with all it holds) to the user's Trash and
// answers its path there, which may carry another name to keep names apart.
// Nothing, with error set to the reason, when it cannot be moved.
std::optional<QString> moveToTrash(const QString &path, QString &error);

// Removes the item at once, a folder with all it holds, without the Trash;
// symbolic links inside are removed, never followed. False with error set
// to the reason when it cannot be removed (entirely).
bool deleteViaNSWorkspace(const QString &path, QString &error);

} // namespace TAV2020
