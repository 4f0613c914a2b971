// Showing an item in the desktop's file manager.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace native {

// Tells whether something showed the item (or opened the address).
using ShownAnswer = std::function<void(bool shown)>;

// Opens a file manager window on the item's folder with the item selected,
// through the desktop's file manager service (org.freedesktop.FileManager1
// ShowItems over D-Bus); when no file manager answers, the item's folder is
// opened with the desktop's opener (openWithDesktop). Returns at once; done,
// when given, hears later whether either of them showed it.
void activateFileViewerSelecting(const QString &path, const ShownAnswer &done = {});

// The desktop's opener: xdg-open with the URL. done(false) when it cannot
// be started or ends with a failure, done(true) when it ends well or still
// runs after 10 s (a program it started and waits for).
void openWithDesktop(const QUrl &url, const ShownAnswer &done);

// Replaces what activateFileViewerSelecting does (tests): the handler gets
// the path and the item counts as shown; an empty function restores it.
void setFileViewerHandler(std::function<void(const QString &)> handler);

} // namespace native
