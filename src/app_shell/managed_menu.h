// Captions of the managed menu items and the list in which the makers record
// the items they manage.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class MenuItem;

namespace TAV2020 {

// A localisable text: the translation filed under key for the language
// (empty for the user's own), or the built-in text when there is none.
QString localizedText(const QString &key, const QString &builtIn, const QString &language = {});

QString kMenuCaptionAppAboutAppname(const QString &language = {});
QString kMenuCaptionFileCloseAll(const QString &language = {});
QString kMenuCaptionViewFullScreenEnter(const QString &language = {});
QString kMenuCaptionViewFullScreenExit(const QString &language = {});
QString kMenuCaptionWindowBringAllToFront(const QString &language = {});
QString kMenuCaptionWindowMenu(const QString &language = {});
QString kMenuCaptionWindowMinimize(const QString &language = {});
QString kMenuCaptonWindowZoom(const QString &language = {});
QString kMenuCaptonWindowCenter(const QString &language = {});
QString kMenuCaptionAppNameHelp(const QString &language = {});

// The managed items in the order they were made. Separators are never listed.
class ManagedMenuItems {
public:
    void append(MenuItem *item);
    // The first listed item with that name, or nullptr.
    MenuItem *find(const QString &commandWord) const;
    int count() const { return int(m_items.size()); }

private:
    QList<QPointer<MenuItem>> m_items;
};

ManagedMenuItems &managedMenuItems();

} // namespace TAV2020
