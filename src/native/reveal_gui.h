// Showing an item in the desktop's file manager.
#pragma once

#include <QString>

#include <functional>

namespace native {

// Opens a file manager window on the item's folder with the item selected,
// through the desktop's file manager service (org.freedesktop.FileManager1
// ShowItems over D-Bus); when no file manager answers, the item's folder is
// opened with the desktop's default application. Returns at once.
void activateFileViewerSelecting(const QString &path);

// Replaces what activateFileViewerSelecting does (tests); an empty function
// restores it.
void setFileViewerHandler(std::function<void(const QString &)> handler);

} // namespace native
