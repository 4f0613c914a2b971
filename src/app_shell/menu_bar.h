// The application's menu bar as one model of named items. Every window builds
// its own QMenuBar from it; handlers are found by item name, without regard
// to case, first on the window that owns the bar, then on the application.
#pragma once

#include "platform_core/byte_path.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QEvent;
class QMenu;
class QMenuBar;
class QWidget;

enum class MenuItemKind { plain, applicationMenu, preferences, quit };

// One entry of the model. A caption of "-" makes a separator, which shows no
// text. An item with children is a submenu. Changes to an item show at once
// in every bar built from the model.
class MenuItem : public QObject {
    Q_OBJECT
public:
    MenuItem(const QString &name, const QString &caption, const QString &shortcut,
             bool autoEnabled, MenuItemKind kind = MenuItemKind::plain);

    QString name() const { return m_name; }
    QString caption() const { return m_caption; }
    QString shortcut() const { return m_shortcut; }
    bool autoEnabled() const { return m_autoEnabled; }
    bool visible() const { return m_visible; }
    MenuItemKind kind() const { return m_kind; }
    bool isSeparator() const { return m_caption == QLatin1String("-"); }
    // The item that choosing this one opens (a recent entry's).
    const pcore::BytePath &itemPath() const { return m_itemPath; }
    // The tooltip.
    QString helpTag() const { return m_helpTag; }
    QIcon image() const { return m_image; }
    // Whether every bar lists the open document windows at the end of this
    // menu (the front one checked); choosing one brings it to the front.
    bool isWindowsMenu() const { return m_windowsMenu; }

    // Each setter signals a change only when the value differs.
    void setName(const QString &name);
    void setCaption(const QString &caption);
    void setShortcut(const QString &shortcut);
    void setAutoEnabled(bool on);
    void setVisible(bool on);
    void setItemPath(const pcore::BytePath &path);
    void setHelpTag(const QString &text);
    void setImage(const QIcon &image);
    void setWindowsMenu(bool on) { m_windowsMenu = on; }

    // The item this one belongs to, or nullptr.
    MenuItem *parentItem() const;
    const QList<MenuItem *> &children() const { return m_children; }
    void append(MenuItem *child);
    // Inserts at index (clamped to the children's range).
    void insert(int index, MenuItem *child);
    // Takes the child out of this item; the caller owns it afterwards.
    void remove(MenuItem *child);
    // Takes the item out of its menu and deletes it once control returns to
    // the event loop.
    void close();
    // The item of that name in this item or below it (exact name), or nullptr.
    MenuItem *find(const QString &name);

    // Handlers attached to the item itself (managed items). The action
    // returns true when it handled the command; the enable handler returns
    // true to enable the item for this update.
    std::function<bool(MenuItem *)> managedAction;
    std::function<bool(MenuItem *)> managedEnable;

signals:
    // The item's own settings changed.
    void changed();
    // Children were added or removed; also raised on the parent when this
    // item turns into a submenu or stops being one.
    void childrenChanged();

private:
    void childrenEdited(bool wasEmpty);

    QString m_name;
    QString m_caption;
    QString m_shortcut;
    bool m_autoEnabled;
    bool m_visible = true;
    MenuItemKind m_kind;
    pcore::BytePath m_itemPath;
    QString m_helpTag;
    QIcon m_image;
    bool m_windowsMenu = false;
    QList<MenuItem *> m_children;
};

// Which items an enable pass turns on.
class MenuEnabler {
public:
    void enable(const QString &name) { m_names.insert(name.toLower()); }
    bool isEnabled(const QString &name) const { return m_names.contains(name.toLower()); }

private:
    QSet<QString> m_names;
};

// Converts a shortcut text to the key text Qt understands. Two notations:
// "Cmd+Shift+S" and "Cmd+Option+W", or "command-shift-M" and
// "alt-shift-command-M". Command becomes Ctrl, Option (alt) becomes Alt,
// Control becomes Meta; "Ctrl-Cmd-F", the full-screen key, becomes F11.
QString menuShortcutToKeys(const QString &shortcut);

// A name (of an item or a window) as the caption of a menu entry: a long one
// shortened in the middle to kMenuNameWidth pixels of the menu font, and "&"
// shown as itself rather than marking a mnemonic.
constexpr int kMenuNameWidth = 400;
QString menuCaptionForName(const QString &name);

class defaultMenuBar : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool()>;
    using EnablePass = std::function<void(MenuEnabler &)>;

    // The program's menu bar, built on first use.
    static defaultMenuBar &instance();
    // A bar of its own, apart from the program's (tests).
    defaultMenuBar();

    // The top-level menus in bar order.
    const QList<MenuItem *> &menus() const { return m_root.children(); }
    // Any item of the bar by name, or nullptr.
    MenuItem *item(const QString &name);

    // owner nullptr registers for the application. The name matches item
    // names without regard to case. A handler dies with its owner.
    void registerHandler(QObject *owner, const QString &name, Handler handler);
    // An application handler that lives as long as the given object.
    void registerApplicationHandler(QObject *lifetime, const QString &name, Handler handler);
    void setEnablePass(QObject *owner, EnablePass pass);

    // Runs the command of the item as seen from the window: the window's
    // handler, then the application's, then the item's managed action. By
    // name the first item of that name is meant; entries that share a name
    // (the recent items) are dispatched as items.
    bool dispatch(QWidget *window, const QString &name);
    bool dispatch(QWidget *window, MenuItem *item);
    // Whether the item is enabled in the bar of that window right now.
    bool isEnabled(QWidget *window, const QString &name);
    bool isEnabled(QWidget *window, MenuItem *item);
    // Whether any handler for the item is in reach from the window.
    bool hasHandler(QWidget *window, const QString &name);

    // A QMenuBar for the window, built from the model and kept up to date.
    QMenuBar *buildMenuBar(QWidget *window);
    // Recomputes the enabled state of every bar's actions. Also runs before
    // each key press is matched against the shortcuts, so that a shortcut
    // follows the item's current state.
    void updateMenus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Untitled0();
    void Untitled1();
    void Untitled2();
    void Untitled3();
    void Untitled4();
    void addMenu(const QString &name, const QString &caption,
                 const std::vector<MenuItem *> &items);

    struct Owned {
        QPointer<QObject> owner;
        bool application = false;
        bool tracked = false; // dies with owner
        QHash<QString, Handler> handlers;
        EnablePass enablePass;
    };
    Owned *ownedBy(QObject *owner, bool create);
    const Handler *handlerOf(QObject *owner, const QString &name);
    bool hasHandler(QWidget *window, MenuItem *item, const QString &name);
    bool runCommand(QWidget *window, MenuItem *item, const QString &name);
    void fillMenu(QMenu *menu, QWidget *window, MenuItem *parent);
    void populate(QMenu *menu, QWidget *window, MenuItem *parent);
    void listWindows(QMenu *menu);
    QAction *makeAction(QWidget *window, MenuItem *item, QObject *parent);
    void updateAction(QAction *action);

    MenuItem m_root;
    std::vector<Owned> m_owners;
    QList<QPointer<QAction>> m_actions;
    bool m_watchingKeys = false;
};
