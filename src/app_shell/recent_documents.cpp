/*
 * Keeps the recent-documents list as strings in the preferences and mirrors it in an Open Recent
 * submenu. storedForm encodes paths on the way in; RecentDocuments::paths decodes, checks, makes
 * absolute and de-duplicates them on the way out, and every write starts from paths().
 * makeOpenRecent registers the submenu under kOpenRecentMenu in managedMenuItems.
 * NSDocumentAddToRecentItems and clearRecentItems find it there by that name, so until
 * makeOpenRecent has run they change only the stored list. Menu entries are told apart from the
 * separator and the clear item by the name kRecentItem.
 */
#include "app_shell/recent_documents.h"

#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "native/exceptions.h"
#include "native/native_path.h"
#include "native/system_log.h"
#include "platform_core/escaped_text.h"
#include "services/file_urls.h"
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

// A path is stored as itself when it is plain text, or as its file URL when
// it holds bytes that are not UTF-8 or a control or hidden character (which
// the defaults file cannot be trusted to keep as text).
QString storedForm(const pcore::BytePath &path)
{
    return pcore::isPlainText(path.bytes()) ? QString::fromStdString(path.bytes())
                                            : native::fileURL(path).toString(QUrl::FullyEncoded);
}

pcore::BytePath pathFromStored(const QString &stored)
{
    // Stored entries are absolute, so a plain one begins with "/" and only the URL form starts
    // with "file:".
    if (stored.startsWith(QLatin1String("file:")))
        return native::bytePathFromFileURL(QUrl(stored, QUrl::StrictMode));
    return native::bytePath(stored);
}

void store(const QList<pcore::BytePath> &paths)
{
    QStringList entries;
    for (const pcore::BytePath &p : paths)
        entries.append(storedForm(p));
    Preferences::setRecentDocuments(entries);
}

MenuItem *newEntry(const pcore::BytePath &path)
{
    // clearRecentItems looks for the name kRecentItem; the managed hooks route the entry's action
    // and enabling through the shared handlers.
    auto *entry = new MenuItem(kRecentItem, recentItemTitle(path), QString(), true);
    entry->setItemPath(path);
    entry->setHelpTag(native::displayPath(path));
    entry->setImage(recentItemIcon(path));
    entry->managedAction = managedMenuitemAction;
    entry->managedEnable = managedMenuItemEnable;
    return entry;
}

void detach(MenuItem *entry)
{
    // Cleared before the entry is closed, so the shared handlers are no longer attached to it.
    entry->managedAction = nullptr;
    entry->managedEnable = nullptr;
}

} // namespace

QList<pcore::BytePath> RecentDocuments::paths()
{
    QList<pcore::BytePath> result;
    const QStringList entries = Preferences::recentDocuments();
    // Only the first kMaximum usable entries count; duplicates are dropped after absolutePath, so
    // ["/a", "/a", "/b"] reads back as ["/a", "/b"].
    for (qsizetype i = 0; i < entries.size() && result.size() < kMaximum; ++i) {
        const pcore::BytePath stored = pathFromStored(entries[i]);
        if (stored.empty())
            continue; // a hand-edited file: skip what is no path
        if (const QString why = FileUrls::nulRefusal(stored); !why.isEmpty()) {
            native::systemLog(QStringLiteral("TAV2020.RecentDocuments ") + why);
            continue;
        }
        const pcore::BytePath path = native::absolutePath(stored);
        if (!result.contains(path))
            result.append(path);
    }
    return result;
}

void RecentDocuments::note(const pcore::BytePath &path)
{
    const pcore::BytePath item = native::absolutePath(path);
    // Starting from paths() cleans the stored list. With 20 other paths already stored, the list
    // grows to 21 and the oldest is dropped.
    QList<pcore::BytePath> list = paths();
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

bool recentItemExists(const pcore::BytePath &path)
{
    struct stat st {};
    // lstat does not follow a link, so a dangling link still counts.
    return ::lstat(path.c_str(), &st) == 0;
}

QString recentItemTitle(const pcore::BytePath &path)
{
    const std::string &bytes = path.bytes();
    // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so the whole path is kept.
    // "/home/u/report.txt" gives "report.txt"; a trailing slash leaves an empty name, and the
    // title falls back to the whole path.
    QString name = native::displayPath(pcore::BytePath(bytes.substr(bytes.rfind('/') + 1)));
    if (name.isEmpty())
        name = native::displayPath(path);
    return menuCaptionForName(name);
}

QIcon recentItemIcon(const pcore::BytePath &path)
{
    QIcon icon;
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    // The icon providers read the name as text, which only UTF-8 gives whole.
    const QString name = native::pathFromBytes(path);
    if (exists && native::isUtf8(path)) {
        icon = QFileIconProvider().icon(QFileInfo(name));
    } else if (exists && S_ISDIR(st.st_mode)) {
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
    } else {
        // A missing item, or a non-UTF-8 one that is not a folder, is matched by its name
        // extension alone, without opening the file.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    // Special files have no icon of their own.
    if (icon.isNull())
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    if (icon.isNull())
        return {};
    // The icon is kept as a single 16 x 16 pixmap; an icon that gives no pixmap at that size
    // becomes an empty one.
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
    // Registered before any entries are added, so later lookups by kOpenRecentMenu find this item.
    managedMenuItems().append(item);
    item->managedEnable = managedMenuItemEnable;
    for (const pcore::BytePath &path : RecentDocuments::paths())
        item->append(newEntry(path));
    item->append(new MenuItem(QString(), QStringLiteral("-"), QString(), true));
    auto *clear = new MenuItem(QString(), kMenuCaptionClear(), QString(), true);
    item->append(clear);
    clear->setName(kClearRecentItems);
    clear->managedAction = managedMenuitemAction;
    clear->managedEnable = managedMenuItemEnable;
    managedMenuItems().append(clear);
}

void NSDocumentAddToRecentItems(const pcore::BytePath &path)
{
    const pcore::BytePath item = native::absolutePath(path);
    if (MenuItem *menu = managedMenuItems().find(kOpenRecentMenu)) {
        const QList<MenuItem *> children = menu->children();
        // The search runs from the end, so it closes only the lowest entry with the same path.
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            if ((*it)->itemPath() == item) {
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
    // Starting three from the end skips the separator and "Clear Menu"; with fewer than three
    // children the loop does not run.
    for (qsizetype i = children.size() - 3; i >= 0; --i)
        if (children[i]->name() == kRecentItem) {
            detach(children[i]);
            children[i]->close();
        }
}

} // namespace TAV2020
