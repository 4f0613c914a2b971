#include "app_shell/recent_documents.h"

#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "native/exceptions.h"
#include "native/native_path.h"
#include "services/preferences.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

#include <sys/stat.h>

namespace TAV2020 {

namespace {

const QString kOpenRecentMenu = QStringLiteral("OpenRecentMenu");
const QString kRecentItem = QStringLiteral("recentItem");
const QString kClearRecentItems = QStringLiteral("clearRecentItems");

// A path is stored as itself, or as its file URL when it holds bytes that
// are not UTF-8 (which the defaults file cannot hold as text).
QString storedForm(const QString &path)
{
    return native::hasKeptBytes(path) ? native::fileURL(path).toString(QUrl::FullyEncoded) : path;
}

QString pathFromStored(const QString &stored)
{
    if (stored.startsWith(QLatin1String("file:")))
        return native::pathFromFileURL(QUrl(stored, QUrl::StrictMode));
    return stored;
}

void store(const QStringList &paths)
{
    QStringList entries;
    for (const QString &p : paths)
        entries.append(storedForm(p));
    Preferences::setRecentDocuments(entries);
}

MenuItem *newEntry(const QString &path)
{
    auto *entry = new MenuItem(kRecentItem, recentItemTitle(path), QString(), true);
    entry->setTag(path);
    entry->setHelpTag(native::displayPath(path));
    entry->setImage(recentItemIcon(path));
    entry->managedAction = managedMenuitemAction;
    entry->managedEnable = managedMenuItemEnable;
    return entry;
}

void detach(MenuItem *entry)
{
    entry->managedAction = nullptr;
    entry->managedEnable = nullptr;
}

} // namespace

QStringList RecentDocuments::paths()
{
    QStringList result;
    const QStringList entries = Preferences::recentDocuments();
    for (qsizetype i = 0; i < entries.size() && result.size() < kMaximum; ++i) {
        const QString stored = pathFromStored(entries[i]);
        if (stored.isEmpty())
            continue; // a hand-edited file: skip what is no path
        const QString path = native::absolutePath(stored);
        if (!result.contains(path))
            result.append(path);
    }
    return result;
}

void RecentDocuments::note(const QString &path)
{
    const QString item = native::absolutePath(path);
    QStringList list = paths();
    list.removeAll(item);
    list.prepend(item);
    while (list.size() > kMaximum)
        list.removeLast();
    store(list);
}

void RecentDocuments::clear()
{
    Preferences::removeRecentDocuments();
}

bool recentItemExists(const QString &path)
{
    struct stat st {};
    return ::lstat(native::pathBytes(path).constData(), &st) == 0;
}

QString recentItemTitle(const QString &path)
{
    QString name = native::displayPath(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    if (name.isEmpty())
        name = native::displayPath(path);
    return menuCaptionForName(name);
}

QIcon recentItemIcon(const QString &path)
{
    QIcon icon;
    struct stat st {};
    const bool exists = ::lstat(native::pathBytes(path).constData(), &st) == 0;
    if (exists && !native::hasKeptBytes(path)) {
        icon = QFileIconProvider().icon(QFileInfo(path));
    } else if (exists && S_ISDIR(st.st_mode)) {
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
    } else {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    // Special files have no icon of their own.
    if (icon.isNull())
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    if (icon.isNull())
        return {};
    const QPixmap small = icon.pixmap(16, 16);
    return small.isNull() ? QIcon() : QIcon(small);
}

void makeOpenRecent(MenuItem *item)
{
    if (!item)
        throw native::NilObjectException(
            QStringLiteral("TAV2020.makeOpenRecent has no menu item"));
    item->setName(kOpenRecentMenu);
    item->setCaption(kMenuCaptionOpenRecent());
    managedMenuItems().append(item);
    item->managedEnable = managedMenuItemEnable;
    for (const QString &path : RecentDocuments::paths())
        item->append(newEntry(path));
    item->append(new MenuItem(QString(), QStringLiteral("-"), QString(), true));
    auto *clear = new MenuItem(QString(), kMenuCaptionClear(), QString(), true);
    item->append(clear);
    clear->setName(kClearRecentItems);
    clear->managedAction = managedMenuitemAction;
    clear->managedEnable = managedMenuItemEnable;
    managedMenuItems().append(clear);
}

void NSDocumentAddToRecentItems(const QString &path)
{
    const QString item = native::absolutePath(path);
    if (MenuItem *menu = managedMenuItems().find(kOpenRecentMenu)) {
        const QList<MenuItem *> children = menu->children();
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            if ((*it)->tag() == item) {
                detach(*it);
                (*it)->close();
                break;
            }
        menu->insert(0, newEntry(item));
    }
    RecentDocuments::note(item);
}

void clearRecentItems()
{
    RecentDocuments::clear();
    MenuItem *menu = managedMenuItems().find(kOpenRecentMenu);
    if (!menu)
        return;
    // The last two children are the separator and "Clear Menu".
    const QList<MenuItem *> children = menu->children();
    for (qsizetype i = children.size() - 3; i >= 0; --i)
        if (children[i]->name() == kRecentItem) {
            detach(children[i]);
            children[i]->close();
        }
}

} // namespace TAV2020
