// The application's menu bar as one model of named items. Every window builds
// its own QMenuBar from it; handlers are found by item name, without regard
// to case, first on the window that owns the bar, then on the application.
#pragma once

#include <QHash>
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

// One entry of the model. A caption of "-" makes a separator. Changes to an
// item show at once in every bar built from the model.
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

    void setCaption(const QString &caption);
    void setShortcut(const QString &shortcut);
    void setAutoEnabled(bool on);
    void setVisible(bool on);

    const QList<MenuItem *> &children() const { return m_children; }
    void append(MenuItem *child);
    // The item of that name in this item or below it (exact name), or nullptr.
    MenuItem *find(const QString &name);

    // Handlers attached to the item itself (managed items). The action
    // returns true when it handled the command.
    std::function<bool(MenuItem *)> managedAction;
    std::function<bool(MenuItem *)> managedEnable;

signals:
    void changed();
    void childAdded(MenuItem *child);

private:
    QString m_name;
    QString m_caption;
    QString m_shortcut;
    bool m_autoEnabled;
    bool m_visible = true;
    MenuItemKind m_kind;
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

// Converts the framework notation ("Cmd+Shift+S", "Cmd+Option+W") to the key
// text Qt understands: Command becomes Ctrl, Option becomes Alt.
QString menuShortcutToKeys(const QString &shortcut);

class defaultMenuBar : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool()>;
    using EnablePass = std::function<void(MenuEnabler &)>;

    // The single menu bar, built on first use.
    static defaultMenuBar &instance();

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
    // handler, then the application's, then the item's managed action.
    bool dispatch(QWidget *window, const QString &name);
    // Whether the item is enabled in the bar of that window right now.
    bool isEnabled(QWidget *window, const QString &name);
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
    defaultMenuBar();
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
    void fillMenu(QMenu *menu, QWidget *window, MenuItem *parent);
    QAction *makeAction(QWidget *window, MenuItem *item, QObject *parent);
    void updateAction(QAction *action);

    MenuItem m_root;
    std::vector<Owned> m_owners;
    QList<QPointer<QAction>> m_actions;
    bool m_watchingKeys = false;
};
