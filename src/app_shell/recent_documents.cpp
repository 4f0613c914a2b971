#include "app_shell/recent_documents.h"

#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "native/exceptions.h"
#include "native/user_defaults.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

namespace TAV2020 {

namespace {

const QString kOpenRecentMenu = QStringLiteral("OpenRecentMenu");
const QString kRecentItem = QStringLiteral("recentItem");
const QString kClearRecentItems = QStringLiteral("clearRecentItems");

QString absolutePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void store(const QStringList &paths)
{
    auto list = native::NSMutableArray::arrayWithCapacity(std::uint64_t(paths.size()));
    for (const QString &p : paths)
        list->addObject(native::NSString::stringWithString(p).get());
    native::NSUserDefaults::standardUserDefaults()->setObject(list.get(),
                                                              RecentDocuments::defaultsKey());
}

MenuItem *newEntry(const QString &path)
{
    auto *entry = new MenuItem(kRecentItem, recentItemTitle(path), QString(), true);
    entry->setTag(path);
    entry->setHelpTag(path);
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

const QString &RecentDocuments::defaultsKey()
{
    static const QString key = QStringLiteral("recentDocuments");
    return key;
}

QStringList RecentDocuments::paths()
{
    QStringList result;
    const native::NSArray *list =
        native::NSUserDefaults::standardUserDefaults()->arrayForKey(defaultsKey());
    if (!list)
        return result;
    for (std::uint64_t i = 0; i < list->count() && result.size() < kMaximum; ++i) {
        const auto *text = native::cast<native::NSString>(list->objectAtIndex(i));
        if (!text || text->string().isEmpty())
            continue; // a hand-edited file: skip what is no path
        const QString path = absolutePath(text->string());
        if (!result.contains(path))
            result.append(path);
    }
    return result;
}

void RecentDocuments::note(const QString &path)
{
    const QString item = absolutePath(path);
    QStringList list = paths();
    list.removeAll(item);
    list.prepend(item);
    while (list.size() > kMaximum)
        list.removeLast();
    store(list);
}

void RecentDocuments::clear()
{
    native::NSUserDefaults::standardUserDefaults()->removeObjectForKey(defaultsKey());
}

QString recentItemTitle(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QIcon recentItemIcon(const QString &path)
{
    const QFileInfo info(path);
    QIcon icon;
    if (info.exists() || info.isSymLink()) {
        icon = QFileIconProvider().icon(info);
    } else {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull())
            icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    }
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
    const QString item = absolutePath(path);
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
