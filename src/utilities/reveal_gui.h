// Revealing an item in the desktop's file manager.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace TAV2020 {

// Tells the user that nothing could show the item: its name and its folder.
using NotShownTeller = std::function<void(const QString &name, const QString &folder)>;

// Opens a file manager window on the item's folder with the item selected.
// No item, or one that is not there, is told to the user in the error box.
// When no file manager (nor the desktop's opener) could show it, notShown
// is told, or by default the error box names the folder; the pointer is busy
// until that is known.
void showInFinder(const std::optional<QString> &path, const NotShownTeller &notShown = {});

} // namespace TAV2020
