// Managed menu items: standard items that get their caption, command word,
// shortcut and handlers at start-up (About, Close All, Full Screen, Help, the
// Window menu, Open Recent), the list in which the makers record them, their
// captions, and the two shared handlers that act on the command word alone.
#pragma once

#include "app_shell/app_info.h"
#include "platform_core/byte_path.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class MenuItem;
class defaultMenuBar;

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
QString kMenuCaptionOpenRecent(const QString &language = {});
QString kMenuCaptionClear(const QString &language = {});

// The managed items in the order they were made. Separators are never listed.
class ManagedMenuItems {
public:
    void append(MenuItem *item);
    // The first listed item with that name, or nullptr.
    MenuItem *find(const QString &commandWord) const;
    // Items alive.
    int count() const { return int(items().size()); }
    QList<MenuItem *> items() const;

private:
    QList<QPointer<MenuItem>> m_items;
};

ManagedMenuItems &managedMenuItems();

// The makers. Each raises native::NilObjectException for a missing item.
// Close All and Center are plain items of their own, always in their menus;
// no held key swaps them in for another item.
void makeAboutApplication(MenuItem *item);
void makeCloseAll(MenuItem *item);
// The key is F11, the desktop's full-screen key.
void makeFullScreenMenuItem(MenuItem *item);
void makeApplicationHelp(MenuItem *item);
// Fills the Window menu: Minimize, Zoom, Center and a separator when
// withWindowCommands is true; then Bring All to Front and two separators.
// Every bar lists the open document windows below them.
void makeWindowMenu(MenuItem *menu, bool withWindowCommands);
// The tooltip of an item.
void helpTag(MenuItem *item, const QString &text);

// The start-up step that completes the menus: Open Recent, Close All, Full
// Screen, About, Help and the Window menu, in this order.
void completeMenus(defaultMenuBar &bar);

// The shared enable handler: true enables the item for this menu update.
// Also keeps the Full Screen caption in step with the front window.
bool managedMenuItemEnable(MenuItem *item);
// The shared action handler. Always false: a choice is never reported as
// handled.
bool managedMenuitemAction(MenuItem *item);

// What the handlers ask of the rest of the program; tests replace them.
struct ManagedMenuServices {
    // Opens a document as one opened from the file manager.
    std::function<void(const pcore::BytePath &path)> openDocument;
    // Asks the user for a file in place of a missing one; empty when cancelled.
    std::function<QString(const QString &prompt, const QString &folder)> chooseFile;
    // Opens a URL in the desktop's handler (the help page); done(false)
    // when nothing took it.
    std::function<void(const QUrl &url, const std::function<void(bool opened)> &done)> openURL;
    // Tells the user something: a title and a sentence.
    std::function<void(const QString &title, const QString &text)> tell;
    // Shows the About panel with its copyright and version texts.
    std::function<void(const QString &copyright, const QString &version)> showAbout;
};
ManagedMenuServices &managedMenuServices();
// Puts the standard services back.
void resetManagedMenuServices();

// The About panel's version text: the architecture's display name,
// " Version " and the whole version as the package has it: the short
// version text when that is not blank, else "2.0" or "2.0.3" with a patch
// number, then "." and the build number ("2.0.16").
QString aboutVersionText(const AppVersion &version);

} // namespace TAV2020
