/*
 * Holds the program's menus as a tree of MenuItem objects and turns that tree into a Qt menu bar
 * for each window. It then decides each action's enabled state and routes each choice to a
 * handler. defaultMenuBar builds the tree once, in the order File, Edit, View, Window, Help, and
 * callers register handlers and enable passes per window or for the whole application. Each
 * QAction keeps its MenuItem and window as properties. MenuItem's changed and childrenChanged
 * signals refresh or rebuild the Qt side, and states are recomputed before a menu shows and before
 * a shortcut key is looked up. A choice is tried against the window's handlers, then the
 * application's, then the item's managedAction, and finally the focused widget's editing slot.
 */
#include "app_shell/menu_bar.h"

#include "app_shell/window_utilities.h"
#include "native/plain_text_gui.h"
#include "utilities/glyphs_gui.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QWidget>

#include <algorithm>

namespace {

// Items served by the standard editing of the focused text control, with the
// slot each one calls there.
const char *standardEditingSlot(const QString &name)
{
    // Keys are lowercase because the lookup lowers the item name; for example, "EditCopy" maps to
    // the copy slot, and any other name gives nullptr.
    static const QHash<QString, const char *> editingSlots = {
        {QStringLiteral("editundo"), "undo"},   {QStringLiteral("editcut"), "cut"},
        {QStringLiteral("editcopy"), "copy"},   {QStringLiteral("editpaste"), "paste"},
        {QStringLiteral("editselectall"), "selectAll"},
    };
    return editingSlots.value(name.toLower(), nullptr);
}

bool focusAnswers(const char *slot)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !slot)
        return false;
    // True only when the focused widget has a no-argument method with the slot's name; for
    // example, "paste" is looked up as "paste()".
    const QByteArray signature = QByteArray(slot) + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) < 0)
        return false;
    // A read-only text (the log, the summary) can be copied and selected, never changed.
    const bool changesText = qstrcmp(slot, "undo") == 0 || qstrcmp(slot, "cut") == 0 || qstrcmp(slot, "paste") == 0;
    // Widgets without a readOnly property read as false, so they accept every editing slot.
    return !(changesText && focus->property("readOnly").toBool());
}

// Dynamic property names, used to find an action's MenuItem and window, to mark menus waiting for
// deletion, and to tell the window list's actions apart from item actions.
const char *kItemProperty = "tmMenuItem";
const char *kWindowProperty = "tmMenuWindow";
const char *kRetiredProperty = "tmMenuRetired";
const char *kWindowListProperty = "tmWindowListEntry";

} // namespace

MenuItem::MenuItem(const QString &name, const QString &caption, const QString &shortcut,
                   bool autoEnabled, MenuItemKind kind)
    : m_name(name), m_caption(caption), m_shortcut(shortcut), m_autoEnabled(autoEnabled),
      m_kind(kind)
{
}

void MenuItem::setName(const QString &name)
{
    // Each setter emits changed only on a real change, since every emission makes each action
    // bound to the item refresh.
    if (m_name == name)
        return;
    m_name = name;
    emit changed();
}

void MenuItem::setCaption(const QString &caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    emit changed();
}

void MenuItem::setShortcut(const QString &shortcut)
{
    if (m_shortcut == shortcut)
        return;
    m_shortcut = shortcut;
    emit changed();
}

void MenuItem::setAutoEnabled(bool on)
{
    if (m_autoEnabled == on)
        return;
    m_autoEnabled = on;
    emit changed();
}

void MenuItem::setVisible(bool on)
{
    if (m_visible == on)
        return;
    m_visible = on;
    emit changed();
}

void MenuItem::setItemPath(const pcore::BytePath &path)
{
    m_itemPath = path; // nothing shows it
}

void MenuItem::setHelpTag(const QString &text)
{
    if (m_helpTag == text)
        return;
    m_helpTag = text;
    emit changed();
}

void MenuItem::setImage(const QIcon &image)
{
    // QIcon has no equality test, so setting any image emits changed unless both the old and the
    // new image are null.
    if (m_image.isNull() && image.isNull())
        return;
    m_image = image;
    emit changed();
}

MenuItem *MenuItem::parentItem() const
{
    return qobject_cast<MenuItem *>(parent());
}

void MenuItem::append(MenuItem *child)
{
    insert(int(m_children.size()), child);
}

void MenuItem::insert(int index, MenuItem *child)
{
    if (!child)
        return;
    // An item has one parent, so it is first taken out of its old parent's children.
    if (MenuItem *old = child->parentItem())
        old->remove(child);
    const bool wasEmpty = m_children.isEmpty();
    child->setParent(this);
    // Out-of-range indices are clamped; for example, insert(-1, c) puts c first, and insert(99, c)
    // on three children appends it.
    m_children.insert(std::clamp(index, 0, int(m_children.size())), child);
    childrenEdited(wasEmpty);
}

void MenuItem::remove(MenuItem *child)
{
    const bool wasEmpty = m_children.isEmpty();
    // Removing an item that is not a child does nothing and emits nothing.
    if (!m_children.removeOne(child))
        return;
    // The QObject parent is cleared, so the removed item is no longer deleted along with its old
    // parent.
    child->setParent(nullptr);
    childrenEdited(wasEmpty);
}

void MenuItem::close()
{
    if (MenuItem *parent = parentItem())
        parent->remove(this);
    // deleteLater keeps the object alive until control returns to the event loop, so the code that
    // called close can finish with it.
    deleteLater();
}

void MenuItem::childrenEdited(bool wasEmpty)
{
    emit childrenChanged();
    // Turning into a submenu, or back, changes how the parent shows this item.
    if (wasEmpty != m_children.isEmpty())
        if (MenuItem *parent = parentItem())
            emit parent->childrenChanged();
}

// Searches depth-first, this item before its children, and the first match wins; names compare
// case-sensitively.
MenuItem *MenuItem::find(const QString &name)
{
    if (m_name == name)
        return this;
    for (MenuItem *child : m_children)
        if (MenuItem *found = child->find(name))
            return found;
    return nullptr;
}

namespace {

// "command-shift-M": words joined by hyphens, the key last.
QString hyphenShortcutToKeys(const QString &shortcut)
{
    // The full-screen shortcut is mapped to F11 as a whole rather than word by word.
    if (shortcut.compare(QLatin1String("Ctrl-Cmd-F"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("F11");
    QStringList parts = shortcut.split(QLatin1Char('-'));
    // For example, "command--" splits into "command", "" and "". The last empty part is dropped
    // and the one before it becomes "-", giving "Ctrl+-".
    if (parts.size() >= 2 && parts.last().isEmpty()) { // "command--": the key is "-"
        parts.removeLast();
        parts.last() = QStringLiteral("-");
    }
    QStringList out;
    for (int i = 0; i < parts.size(); ++i) {
        const QString p = parts[i].toLower();
        // The last part is the key and keeps its case, while the words before it map to modifiers,
        // with "control" going to Meta. For example, "command-shift-M" gives "Ctrl+Shift+M". Any
        // unknown word makes the whole result empty, so the action gets no key.
        if (i == parts.size() - 1)
            out << parts[i];
        else if (p == QLatin1String("command") || p == QLatin1String("cmd"))
            out << QStringLiteral("Ctrl");
        else if (p == QLatin1String("option") || p == QLatin1String("alt"))
            out << QStringLiteral("Alt");
        else if (p == QLatin1String("shift"))
            out << QStringLiteral("Shift");
        else if (p == QLatin1String("control") || p == QLatin1String("ctrl"))
            out << QStringLiteral("Meta");
        else
            return {}; // not a shortcut this program knows
    }
    return out.join(QLatin1Char('+'));
}

} // namespace

QString menuShortcutToKeys(const QString &shortcut)
{
    if (shortcut.isEmpty())
        return {};
    // Only text without '+' that is longer than one character and contains a hyphen takes the
    // hyphen form, so a lone "-" stays the minus key.
    if (!shortcut.contains(QLatin1Char('+')) && shortcut.size() > 1 &&
        shortcut.contains(QLatin1Char('-')))
        return hyphenShortcutToKeys(shortcut);
    QStringList out;
    const QStringList parts = shortcut.split(QLatin1Char('+'));
    // "Cmd++" would split into an empty last part: the key is "+".
    for (int i = 0; i < parts.size(); ++i) {
        QString p = parts[i];
        // For example, "Cmd++" splits into "Cmd", "" and "". "Cmd" becomes "Ctrl", the first empty
        // part becomes "+" and the loop stops, giving "Ctrl++".
        if (p.isEmpty()) {
            out << QStringLiteral("+");
            break;
        }
        // Cmd and Option are matched case-insensitively; any other part, such as Shift, is passed
        // on as written. For example, "Cmd+Shift+Option+S" gives "Ctrl+Shift+Alt+S".
        if (p.compare(QLatin1String("Cmd"), Qt::CaseInsensitive) == 0)
            p = QStringLiteral("Ctrl");
        else if (p.compare(QLatin1String("Option"), Qt::CaseInsensitive) == 0)
            p = QStringLiteral("Alt");
        out << p;
    }
    return out.join(QLatin1Char('+'));
}

defaultMenuBar &defaultMenuBar::instance()
{
    // Created on the first call and never deleted, so it lasts for the rest of the process.
    static defaultMenuBar *bar = new defaultMenuBar;
    return *bar;
}

defaultMenuBar::defaultMenuBar() : m_root(QString(), QString(), QString(), true)
{
    // These calls add the top-level menus in the order they appear on the bar.
    Untitled0();
    Untitled1();
    Untitled2();
    Untitled3();
    Untitled4();
}

void defaultMenuBar::addMenu(const QString &name, const QString &caption,
                             const std::vector<MenuItem *> &items)
{
    auto *menu = new MenuItem(name, caption, QString(), true);
    // The menu is appended before its items; the items then go to the first item in the tree with
    // that name.
    m_root.append(menu);
    for (MenuItem *item : items)
        m_root.find(name)->append(item);
}

void defaultMenuBar::Untitled0()
{
    addMenu(QStringLiteral("FileMenu"), QStringLiteral("&File"),
            {
                new MenuItem("FileOpen", "Open...", "Cmd+O", false),
                new MenuItem("FileOpenRecent", "Open Recent", "", true),
                new MenuItem("UntitledSeparator", "-", "", true),
                new MenuItem("FileClose", "Close", "Cmd+W", true),
                new MenuItem("FileCloseAll", "Close All", "Cmd+Option+W", true),
                new MenuItem("FileSave", "Save...", "Cmd+S", true),
                new MenuItem("FileDuplicate", "Duplicate", "Cmd+Shift+S", true),
                new MenuItem("FileSaveAs", "Save As...", "Cmd+Shift+Option+S", true),
                new MenuItem("UntitledSeparator4", "-", "", true),
                new MenuItem("FileGetInfo", "Get Info...", "Cmd+I", false),
                new MenuItem("FileShowInFinder", "Show In File Manager", "", false),
                new MenuItem("FileDumpDatabase", "Dump Database...", "", false),
                new MenuItem("FileQuit", "&Quit", "Cmd+Q", true, MenuItemKind::quit),
            });
}

void defaultMenuBar::Untitled1()
{
    addMenu(QStringLiteral("EditMenu"), QStringLiteral("&Edit"),
            {
                new MenuItem("EditUndo", "&Undo", "Cmd+Z", true),
                new MenuItem("EditSeparator1", "-", "", true),
                new MenuItem("EditCut", "Cu&t", "Cmd+X", true),
                new MenuItem("EditCopy", "&Copy", "Cmd+C", true),
                new MenuItem("EditPaste", "&Paste", "Cmd+V", true),
                new MenuItem("EditClear", "Clear", "", false),
                new MenuItem("EditSeparator2", "-", "", true),
                new MenuItem("EditSelectAll", "Select &All", "Cmd+A", true),
                new MenuItem("UntitledSeparator0", "-", "", true),
                new MenuItem("EditPreferences", "Preferences", "Cmd+,", false,
                             MenuItemKind::preferences),
            });
}

void defaultMenuBar::Untitled2()
{
    addMenu(QStringLiteral("ViewMenu"), QStringLiteral("&View"),
            {
                new MenuItem("ViewNextTab", "Next Tab", "Cmd+]", true),
                new MenuItem("ViewPreviousTab", "Previous Tab", "Cmd+[", true),
                new MenuItem("ViewMoveTabtoWindow", "Move Tab to Window", "", true),
                new MenuItem("ViewMergeAllWindows", "Merge All Windows", "", true),
                new MenuItem("UntitledSeparator1", "-", "", true),
                new MenuItem("ViewLog", "&Log", "", true),
                new MenuItem("UntitledSeparator8", "-", "", true),
                new MenuItem("ViewRefrresh", "Refresh", "Cmd+R", false),
                new MenuItem("UntitledSeparator3", "-", "", true),
                new MenuItem("ViewEnterFullScreen", "Enter Full Screen", "", true),
            });
}

void defaultMenuBar::Untitled3()
{
    addMenu(QStringLiteral("WindowMenu"), QStringLiteral("&Window"), {});
}

void defaultMenuBar::Untitled4()
{
    using K = MenuItemKind;
    addMenu(QStringLiteral("HelpMenu"), QStringLiteral("&Help"),
            {
                new MenuItem("HelpAboutAppName", "About App Name", "", true, K::applicationMenu),
                new MenuItem("UntitledSeparator2", "-", "", true, K::applicationMenu),
                new MenuItem("HelpContactpublisher", "Contact Zembrolix...", "", true),
                new MenuItem("HelpVisitZembrolixsWebsite", "Visit zembrolix.com", "", true),
                new MenuItem("HelpJointheZembrolixMailingList",
                             "Join the Zembrolix Mailing List...", "", true),
                new MenuItem("HelpFollowZembrolixonTwitter", "Follow Zembrolix on Twitter", "",
                             true),
                new MenuItem("HelpLikeZembrolixonFacebook", "Like Zembrolix on Facebook", "",
                             true),
                new MenuItem("UntitledSeparator5", "-", "", true),
                new MenuItem("HelpApphelp", "App Help", "", true),
                new MenuItem("HelpBuyZembrolixacupofcoffee", "Buy Zembrolix a cup of coffee...",
                             "", true, K::applicationMenu),
                new MenuItem("UntitledSeparator6", "-", "", true, K::applicationMenu),
                new MenuItem("HelpCheckforUpdates", "Check for Updates...", "", true,
                             K::applicationMenu),
                new MenuItem("UntitledSeparator7", "-", "", true, K::applicationMenu),
            });
}

MenuItem *defaultMenuBar::item(const QString &name)
{
    return m_root.find(name);
}

defaultMenuBar::Owned *defaultMenuBar::ownedBy(QObject *owner, bool create)
{
    // Drop the entries of owners that have gone.
    std::erase_if(m_owners, [](const Owned &o) { return o.tracked && o.owner.isNull(); });
    // A window owner matches only its own non-application entry. A null owner matches the single
    // untracked application entry, which registerHandler(nullptr, ...) creates.
    for (Owned &o : m_owners)
        if (owner ? (!o.application && o.owner == owner) : (o.application && !o.tracked))
            return &o;
    if (!create)
        return nullptr;
    Owned o;
    o.owner = owner;
    o.application = owner == nullptr;
    o.tracked = owner != nullptr;
    m_owners.push_back(std::move(o));
    return &m_owners.back();
}

void defaultMenuBar::registerHandler(QObject *owner, const QString &name, Handler handler)
{
    // Names are stored lowercased, so lookups ignore case; registering a name again replaces the
    // earlier handler in that entry.
    ownedBy(owner, true)->handlers.insert(name.toLower(), std::move(handler));
}

void defaultMenuBar::registerApplicationHandler(QObject *lifetime, const QString &name,
                                                Handler handler)
{
    // Application handlers of a gone lifetime object are dropped first.
    ownedBy(nullptr, false);
    // Handlers tied to a lifetime object live in their own entry, which is dropped once that
    // object is destroyed; the untracked application entry is left as it is.
    for (Owned &o : m_owners)
        if (o.application && o.tracked && o.owner == lifetime) {
            o.handlers.insert(name.toLower(), std::move(handler));
            return;
        }
    Owned o;
    o.owner = lifetime;
    o.application = true;
    o.tracked = true;
    o.handlers.insert(name.toLower(), std::move(handler));
    m_owners.push_back(std::move(o));
}

void defaultMenuBar::setEnablePass(QObject *owner, EnablePass pass)
{
    ownedBy(owner, true)->enablePass = std::move(pass);
}

const defaultMenuBar::Handler *defaultMenuBar::handlerOf(QObject *owner, const QString &name)
{
    ownedBy(nullptr, false); // drops the entries of owners that have gone
    for (const Owned &o : m_owners) {
        // With a window, only that window's entries are searched. With null, every application
        // entry is searched, tracked or not, in registration order, and the first one holding the
        // name wins.
        if (owner ? (o.application || o.owner != owner) : !o.application)
            continue;
        auto it = o.handlers.constFind(name.toLower());
        if (it != o.handlers.constEnd())
            return &it.value();
    }
    return nullptr;
}

bool defaultMenuBar::hasHandler(QWidget *window, const QString &name)
{
    return hasHandler(window, item(name), name);
}

bool defaultMenuBar::hasHandler(QWidget *window, MenuItem *it, const QString &name)
{
    // The order matches runCommand: window, application, managedAction, then the focused widget's
    // editing slot.
    if (window && handlerOf(window, name))
        return true;
    if (handlerOf(nullptr, name))
        return true;
    if (it && it->managedAction)
        return true;
    if (const char *slot = standardEditingSlot(name))
        return focusAnswers(slot);
    return false;
}

bool defaultMenuBar::isEnabled(QWidget *window, const QString &name)
{
    return isEnabled(window, item(name));
}

bool defaultMenuBar::isEnabled(QWidget *window, MenuItem *it)
{
    if (!it || it->isSeparator())
        return false;
    // Anything with children, and every top-level menu, is always enabled so that it can be
    // opened.
    if (!it->children().isEmpty() || it->parent() == &m_root)
        return true; // menus and submenus
    const QString name = it->name();
    // A false result from managedEnable does not disable the item, because the autoEnabled and
    // enable-pass checks still run.
    if (it->managedEnable && it->managedEnable(it))
        return true;
    if (it->autoEnabled())
        return hasHandler(window, it, name);
    // All enable passes fill one MenuEnabler: the window's pass first, then every application
    // pass. The item is enabled if the enabler reports its name as enabled.
    MenuEnabler enabler;
    if (window)
        if (Owned *o = ownedBy(window, false); o && o->enablePass)
            o->enablePass(enabler);
    for (const Owned &o : m_owners)
        if (o.application && o.enablePass)
            o.enablePass(enabler);
    return enabler.isEnabled(name);
}

bool defaultMenuBar::dispatch(QWidget *window, const QString &name)
{
    return runCommand(window, item(name), name);
}

bool defaultMenuBar::dispatch(QWidget *window, MenuItem *it)
{
    return it ? runCommand(window, it, it->name()) : false;
}

bool defaultMenuBar::runCommand(QWidget *window, MenuItem *it, const QString &name)
{
    // A handler returning false passes the choice on to the next candidate, so a window handler
    // can decline and let the application's handler run.
    if (window)
        if (const Handler *h = handlerOf(window, name); h && (*h)())
            return true;
    if (const Handler *h = handlerOf(nullptr, name); h && (*h)())
        return true;
    if (it && it->managedAction && it->managedAction(it))
        return true;
    if (const char *slot = standardEditingSlot(name)) {
        // The slot is invoked only when the focused widget still answers it; the result is whether
        // the call was made.
        if (QWidget *focus = QApplication::focusWidget(); focus && focusAnswers(slot))
            return QMetaObject::invokeMethod(focus, slot);
        return false;
    }
    return false;
}

QAction *defaultMenuBar::makeAction(QWidget *window, MenuItem *item, QObject *parent)
{
    auto *action = new QAction(parent);
    // The item and window are stored on the action so that updateAction can recompute its state
    // from the action alone.
    action->setProperty(kItemProperty, QVariant::fromValue<QObject *>(item));
    action->setProperty(kWindowProperty, QVariant::fromValue<QObject *>(window));
    auto refresh = [action, item] {
        const bool separator = item->isSeparator();
        action->setSeparator(separator);
        // A separator carries no text: some styles would draw it as a label.
        action->setText(separator ? QString() : item->caption());
        native::setPlainToolTip(action, item->helpTag());
        action->setIcon(item->image());
        action->setVisible(item->visible());
        // An empty or unknown shortcut converts to an empty QKeySequence, which leaves the action
        // without a key.
        action->setShortcut(QKeySequence(menuShortcutToKeys(item->shortcut())));
    };
    refresh();
    // The action is the connection's context, so the refresh stops once the action is deleted.
    connect(item, &MenuItem::changed, action, refresh);
    if (!item->isSeparator()) {
        // These QPointers cover a window or item deleted between building the menu and the choice.
        QPointer<QWidget> w(window);
        QPointer<MenuItem> it(item);
        connect(action, &QAction::triggered, action, [this, w, it, action] {
            if (!it)
                return;
            // The state is recomputed right before dispatch, since it may have changed after the
            // last update; a choice on a disabled action is dropped.
            updateAction(action);
            if (action->isEnabled())
                dispatch(w, it.data());
        });
    }
    // Recorded for updateMenus. These QPointer entries become null once a rebuild deletes their
    // actions, and updateMenus prunes them.
    m_actions.append(action);
    updateAction(action);
    return action;
}

void defaultMenuBar::fillMenu(QMenu *menu, QWidget *window, MenuItem *parent)
{
    menu->setToolTipsVisible(true);
    populate(menu, window, parent);
    QPointer<MenuItem> p(parent);
    connect(parent, &MenuItem::childrenChanged, menu, [this, menu, window, p] {
        // A retired menu is waiting for deleteLater and is not rebuilt from the tree again.
        if (p && !menu->property(kRetiredProperty).toBool())
            populate(menu, window, p);
    });
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, p] {
        // Every recorded action's state is recomputed before a menu shows, not only the actions of
        // this menu.
        updateMenus();
        if (p && p->isWindowsMenu())
            listWindows(menu);
    });
}

void defaultMenuBar::populate(QMenu *menu, QWidget *window, MenuItem *parent)
{
    // Drop what an earlier fill made. Deleted later: one of these actions
    // may be the one being chosen right now.
    const QList<QAction *> old = menu->actions();
    for (QAction *a : old) {
        menu->removeAction(a);
        // Submenus owned by this menu are marked retired, nested ones too, so their
        // childrenChanged connections stop rebuilding them before they are deleted.
        if (QMenu *sub = a->menu(); sub && sub->parent() == menu) {
            sub->setProperty(kRetiredProperty, true);
            for (QMenu *inner : sub->findChildren<QMenu *>())
                inner->setProperty(kRetiredProperty, true);
            sub->deleteLater();
        } else if (a->parent() == menu) {
            // Only actions this menu owns are deleted; any other action is just removed from it.
            a->deleteLater();
        }
    }
    for (MenuItem *child : parent->children()) {
        // A childless item becomes an action. An item with children becomes a submenu whose entry
        // follows its caption, tooltip, icon and visibility, and which fillMenu fills in turn.
        if (child->children().isEmpty()) {
            menu->addAction(makeAction(window, child, menu));
            continue;
        }
        auto *sub = new QMenu(child->caption(), menu);
        QAction *entry = sub->menuAction();
        entry->setProperty(kItemProperty, QVariant::fromValue<QObject *>(child));
        auto refresh = [entry, child] {
            entry->setText(child->caption());
            native::setPlainToolTip(entry, child->helpTag());
            entry->setIcon(child->image());
            entry->setVisible(child->visible());
        };
        refresh();
        connect(child, &MenuItem::changed, sub, refresh);
        menu->addMenu(sub);
        fillMenu(sub, window, child);
    }
}

QString menuCaptionForName(const QString &name)
{
    // Long names are elided to kMenuNameWidth in the menu font, and '&' is doubled so that it
    // shows as itself instead of marking an access key; for example, "R&D" becomes "R&&D".
    return TAV2020::elidedName(name, QFontMetrics(QApplication::font("QMenu")), kMenuNameWidth)
        .replace(QLatin1Char('&'), QLatin1String("&&"));
}

void defaultMenuBar::listWindows(QMenu *menu)
{
    // Entries from the last showing are removed first, so the list is rebuilt each time the menu
    // opens.
    for (QAction *a : menu->actions())
        if (a->property(kWindowListProperty).toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    QWidget *front = TAV2020::firstDocumentWindow();
    for (QWidget *w : TAV2020::windowsInOpeningOrder()) {
        if (!w->isVisible() || !TAV2020::isDocumentWindow(w))
            continue;
        // The title as it shows: Qt's mark goes, "[*][*]" is a "[*]" of the name.
        QStringList pieces = w->windowTitle().split(QStringLiteral("[*][*]"));
        for (QString &piece : pieces)
            piece.remove(QLatin1String("[*]"));
        // For example, "Notes[*][*]a[*]" splits into "Notes" and "a[*]", loses the marker in
        // "a[*]", and joins to "Notes[*]a".
        QString title = pieces.join(QStringLiteral("[*]"));
        // A window whose shown title is empty is listed under the application's display name.
        if (title.isEmpty())
            title = QGuiApplication::applicationDisplayName();
        auto *action = new QAction(menuCaptionForName(title), menu);
        action->setProperty(kWindowListProperty, true);
        // Only the front window carries a mark; the others show no empty box.
        action->setCheckable(w == front);
        action->setChecked(w == front);
        QPointer<QWidget> target(w);
        // bringBack is called only if the window still exists when the entry is chosen.
        connect(action, &QAction::triggered, action, [target] {
            if (target)
                TAV2020::bringBack(target);
        });
        menu->addAction(action);
    }
}

QMenuBar *defaultMenuBar::buildMenuBar(QWidget *window)
{
    // The application-wide filter is installed once, however many bars are built.
    if (!m_watchingKeys) {
        qApp->installEventFilter(this);
        m_watchingKeys = true;
    }
    auto *bar = new QMenuBar(window);
    // Each window gets its own in-window bar, parented to the window and deleted with it; the
    // platform's shared menu bar is not used.
    bar->setNativeMenuBar(false);
    for (MenuItem *top : m_root.children()) {
        QMenu *menu = bar->addMenu(top->caption());
        menu->menuAction()->setProperty(kItemProperty, QVariant::fromValue<QObject *>(top));
        // Top-level titles follow caption changes, while fillMenu keeps the menus' contents in
        // step.
        connect(top, &MenuItem::changed, menu, [menu, top] { menu->setTitle(top->caption()); });
        fillMenu(menu, window, top);
    }
    return bar;
}

void defaultMenuBar::updateAction(QAction *action)
{
    auto *item = qobject_cast<MenuItem *>(action->property(kItemProperty).value<QObject *>());
    auto *window = qobject_cast<QWidget *>(action->property(kWindowProperty).value<QObject *>());
    // Separator actions are left as they are, since they have no state to compute.
    if (!item || item->isSeparator())
        return;
    action->setEnabled(isEnabled(window, item));
}

bool defaultMenuBar::eventFilter(QObject *watched, QEvent *event)
{
    // A disabled action ignores its shortcut: bring the states up to date
    // before the key is looked up. The event climbs from the focus object to
    // its parents; update once, at its first stop.
    if (event->type() == QEvent::ShortcutOverride && watched == QGuiApplication::focusObject())
        updateMenus();
    // The event is never consumed here, so shortcut handling continues as usual.
    return QObject::eventFilter(watched, event);
}

void defaultMenuBar::updateMenus()
{
    // Drops the entries of actions already deleted.
    m_actions.removeAll(nullptr);
    // The enable handlers may change captions, which never adds or removes
    // actions; iterate over a copy all the same.
    const QList<QPointer<QAction>> actions = m_actions;
    for (const QPointer<QAction> &a : actions)
        if (a)
            updateAction(a);
}
