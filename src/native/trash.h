// The user's Trash, after the freedesktop conventions ($XDG_DATA_HOME/Trash
// for items on the home folder's file system, the volume's own Trash
// otherwise).
#pragma once

#include <QString>

#include <optional>

namespace native {

// Moves the item to the Trash and answers its absolute path there. Nothing,
// with error set, when it cannot be moved.
std::optional<QString> moveToTrash(const QString &path, QString &error);

} // namespace native
