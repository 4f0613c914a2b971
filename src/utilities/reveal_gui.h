// Revealing an item in the desktop's file manager.
#pragma once

#include <QString>

#include <optional>

namespace TAV2020 {

// Opens a file manager window on the item's folder with the item selected.
// No item, or one that is not there, is told to the user in the error box.
void showInFinder(const std::optional<QString> &path);

} // namespace TAV2020
