// Recent documents: the list of items the program worked on, kept in the
// user defaults between runs, and the File menu's Open Recent submenu that
// shows it.
#pragma once

#include "platform_core/byte_path.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

class MenuItem;

namespace TAV2020 {

// The stored list: absolute paths, newest first, no path twice, at most
// kMaximum. Read from the preferences on every call.
class RecentDocuments {
public:
    static constexpr int kMaximum = 20;

    static QList<pcore::BytePath> paths();
    // Puts the path at the top, dropping an older entry for it.
    static void note(const pcore::BytePath &path);
    static void clear();
};

// Turns the item into the Open Recent submenu: one entry per stored path,
// then a separator and "Clear Menu". Raises native::NilObjectException for a
// missing item.
void makeOpenRecent(MenuItem *item);

// Puts the item at the top of the Open Recent submenu, dropping the lowest
// entry for the same path, and at the top of the stored list. Without an Open
// Recent submenu only the stored list changes. The path is made absolute.
void NSDocumentAddToRecentItems(const pcore::BytePath &path);

// "Clear Menu": empties the stored list and takes the entries out of the
// submenu; the separator and "Clear Menu" stay.
void clearRecentItems();

// True when something is at the path (a link counts).
bool recentItemExists(const pcore::BytePath &path);

// The title of an entry (the item's name, shown as displayPath does, made a
// caption by menuCaptionForName; the entry's tooltip holds the whole path)
// and its 16 x 16 icon: the file's
// own icon, or the icon of its name extension when it is gone.
QString recentItemTitle(const pcore::BytePath &path);
QIcon recentItemIcon(const pcore::BytePath &path);

} // namespace TAV2020
