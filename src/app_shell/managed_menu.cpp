/*
 * Gives the standard menu items their command word, caption, shortcut and the two shared handlers,
 * and carries out those handlers. Each maker throws for a missing item, then records the item in
 * the managedMenuItems list; completeMenus runs the makers on the default bar.
 * managedMenuItemEnable and managedMenuitemAction branch on the item's name alone and act on the
 * front document window found by firstDocumentWindow. Everything that reaches outside the menus
 * (opening documents, choosing a file, opening URLs, messages and the About panel) goes through
 * the replaceable ManagedMenuServices held in one static struct.
 */
#include "app_shell/managed_menu.h"

#include "app_shell/about_panel.h"
#include "app_shell/app_services.h"
#include "app_shell/help_page.h"
#include "app_shell/menu_bar.h"
#include "app_shell/recent_documents.h"
#include "app_shell/window_utilities.h"
#include "native/plain_text_gui.h"
#include "services/bundle_info.h"
#include "native/exceptions.h"
#include "native/native_path.h"
#include "native/reveal_gui.h"
#include "utilities/vorn_value.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace TAV2020 {

// The translator returns the source text when it has no entry, so a result equal to the key means
// no translation, and the built-in text is used instead. The key is looked up with an empty
// context, and language is not consulted.
QString localizedText(const QString &key, const QString &builtIn, const QString &language)
{
    Q_UNUSED(language); // translations are installed for the user's language only
    const QByteArray k = key.toUtf8();
    const QString found = QCoreApplication::translate("", k.constData());
    return found == key ? builtIn : found;
}

// Defines a caption function whose key is "TAV2020." plus the function's own name; for example,
// kMenuCaptionFileCloseAll looks up "TAV2020.kMenuCaptionFileCloseAll" and falls back to "Close
// All".
#define TM_CAPTION(fn, text)                                                                 \
    QString fn(const QString &language)                                                     \
    {                                                                                        \
        return localizedText(QStringLiteral("TAV2020." #fn), QStringLiteral(text), language); \
    }

TM_CAPTION(kMenuCaptionAppAboutAppname, "About <appName>")
TM_CAPTION(kMenuCaptionFileCloseAll, "Close All")
TM_CAPTION(kMenuCaptionViewFullScreenEnter, "Enter Full Screen")
TM_CAPTION(kMenuCaptionViewFullScreenExit, "Exit Full Screen")
TM_CAPTION(kMenuCaptionWindowBringAllToFront, "Bring All to Front")
TM_CAPTION(kMenuCaptionWindowMenu, "Window")
TM_CAPTION(kMenuCaptionWindowMinimize, "Minimize")
TM_CAPTION(kMenuCaptonWindowZoom, "Zoom")
TM_CAPTION(kMenuCaptonWindowCenter, "Center")
TM_CAPTION(kMenuCaptionAppNameHelp, "<appName/> Help")
TM_CAPTION(kMenuCaptionOpenRecent, "Open Recent")
TM_CAPTION(kMenuCaptionClear, "Clear Menu")

#undef TM_CAPTION

void ManagedMenuItems::append(MenuItem *item)
{
    // Null items and separators are not recorded. The list holds QPointers, so deleted items
    // become null and are skipped by find and items.
    if (item && !item->isSeparator())
        m_items.append(item);
}

MenuItem *ManagedMenuItems::find(const QString &commandWord) const
{
    // Searches in recording order, comparing names case-sensitively.
    for (const QPointer<MenuItem> &item : m_items)
        if (item && item->name() == commandWord)
            return item;
    return nullptr;
}

QList<MenuItem *> ManagedMenuItems::items() const
{
    QList<MenuItem *> result;
    for (const QPointer<MenuItem> &item : m_items)
        if (item)
            result.append(item);
    return result;
}

ManagedMenuItems &managedMenuItems()
{
    static ManagedMenuItems list;
    return list;
}

namespace {

const QString kWindowMinimize = QStringLiteral("WindowMinimize");
const QString kWindowZoom = QStringLiteral("WindowZoom");
const QString kWindowCenter = QStringLiteral("windowCenter");
const QString kBringAllToFront = QStringLiteral("WindowBringAllToFront");
const QString kFileCloseAll = QStringLiteral("fileCloseAll");
const QString kViewFullScreen = QStringLiteral("viewFullScreen");
const QString kAppAbout = QStringLiteral("appAboutApp");
const QString kAppHelp = QStringLiteral("helpApplicationHelp");

// Returns the item unchanged so that a call can be chained, as helpTag does; a null item throws
// with the maker's name in the message.
MenuItem *required(MenuItem *item, const char *maker)
{
    if (!item)
        throw native::NilObjectException(QStringLiteral("TAV2020.") + QLatin1String(maker) +
                                         QStringLiteral(" has no menu item"));
    return item;
}

// Name, caption, shortcut and automatic enabling, the action handler, the
// enable handler when asked for, and the entry in the list.
void makeManaged(MenuItem *item, const QString &word, const QString &caption,
                 const QString &shortcut, bool autoEnabled, bool withEnable)
{
    item->setCaption(caption);
    item->setName(word);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    item->setAutoEnabled(autoEnabled);
    item->managedAction = managedMenuitemAction;
    // Only items made with withEnable get managedEnable. The others rely on autoEnabled, which in
    // defaultMenuBar::isEnabled counts as enabled when managedAction is set.
    if (withEnable)
        item->managedEnable = managedMenuItemEnable;
    managedMenuItems().append(item);
}

bool hasMinimizeButton(const QWidget *w)
{
    return w->windowFlags() & Qt::WindowMinimizeButtonHint;
}

bool hasMaximizeButton(const QWidget *w)
{
    return w->windowFlags() & Qt::WindowMaximizeButtonHint;
}

void centerOnScreen(QWidget *w)
{
    QScreen *screen = w->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = w->frameGeometry();
    // The frame rectangle is centred, so the title bar is included; the centre is that of the
    // screen's available area.
    frame.moveCenter(screen->availableGeometry().center());
    w->move(frame.topLeft());
}

void bringAllToFront()
{
    const QList<QWidget *> open = openWindowsFrontToBack();
    // Back to front, so that the order among them stays.
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        // A minimized window comes out of the dock as well.
        if ((*it)->isMinimized())
            (*it)->setWindowState((*it)->windowState() & ~Qt::WindowMinimized);
        (*it)->raise();
    }
    // The first document window is activated after every raise, so keyboard focus goes to it.
    if (QWidget *front = firstDocumentWindow())
        front->activateWindow();
}

// Asks the windows open at the start to close, front to back. Each window is
// asked once before any is asked again; a window that stays open is asked
// again only when every other one has been. Ends when no window is left.
void closeAll()
{
    // The pass count is fixed from the windows open at the start, so at most that many close
    // requests are made. For example, with windows A, B and C where A refuses, the passes ask A,
    // then B, then C.
    const int passes = int(openWindowsFrontToBack().size());
    QList<QPointer<QWidget>> asked;
    for (int pass = 0; pass < passes; ++pass) {
        const QList<QWidget *> open = openWindowsFrontToBack();
        if (open.isEmpty())
            return;
        // Falls back to the front window when every open window has been asked already.
        QWidget *next = open.first();
        for (QWidget *w : open)
            if (!asked.contains(w)) {
                next = w;
                break;
            }
        asked.append(next);
        next->close();
    }
}

void showAbout()
{
    const QString copyright = BundleInfo::text(QStringLiteral("NSHumanReadableCopyright"));
    // With no AppServices, a default AppVersion is formatted.
    const AppVersion version = AppServices::current() ? AppServices::current()->version() : AppVersion();
    managedMenuServices().showAbout(copyright, aboutVersionText(version));
}

void openRecentItem(MenuItem *item)
{
    pcore::BytePath path = item->itemPath();
    if (!recentItemExists(path)) {
        // For example, bytes "/home/u/doc.dft" give slash 7, name "doc.dft" and folder "/home/u".
        // "/doc.dft" has slash 0 and gives folder "/". A path with no slash keeps its whole text
        // as the name, since npos + 1 wraps to 0, and also gets folder "/".
        const std::string &bytes = path.bytes();
        const std::size_t slash = bytes.rfind('/');
        const QString name = native::displayPath(pcore::BytePath(bytes.substr(slash + 1)));
        const QString folder = slash != std::string::npos && slash > 0
                                   ? native::pathFromBytes(pcore::BytePath(bytes.substr(0, slash)))
                                   : QStringLiteral("/");
        // The file dialog names its choice as text.
        const QString chosen = managedMenuServices().chooseFile(
            QStringLiteral("Unable to find the file \"") + name + QStringLiteral("\"."), folder);
        // Cancelling the dialog ends here without opening anything.
        if (chosen.isEmpty())
            return;
        path = native::bytePath(chosen);
        // A chosen file that also fails recentItemExists is dropped without a message.
        if (!recentItemExists(path))
            return;
    }
    managedMenuServices().openDocument(path);
}

ManagedMenuServices standardServices()
{
    ManagedMenuServices s;
    s.openDocument = [](const pcore::BytePath &path) {
        if (AppServices *app = AppServices::current())
            app->Event_OpenDocument(path);
    };
    s.chooseFile = [](const QString &prompt, const QString &folder) {
        QFileDialog dialog(nullptr, QString(), folder);
        native::setPlainWindowTitle(&dialog, prompt);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // The built-in dialog is forced so that layout() is the QGridLayout the prompt label is
        // added to; the label spans every column of a new bottom row.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The prompt shows in the dialog itself, not only in its title bar.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
            QLabel *label = native::plainLabel(&dialog, native::shownLeftToRight(prompt));
            label->setObjectName(QStringLiteral("prompt"));
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
        // Empty text is the cancel result that openRecentItem tests for.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    s.openURL = native::openWithDesktop;
    s.tell = [](const QString &title, const QString &text) {
        native::PlainMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), title, QMessageBox::Ok);
        box.setInformativeText(text);
        // Wide enough that a file's path breaks into few lines.
        if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 60);
        box.exec();
    };
    s.showAbout = [](const QString &copyright, const QString &version) {
        orderFrontStandardAboutPanel(copyright, version);
    };
    return s;
}

} // namespace

ManagedMenuServices &managedMenuServices()
{
    // Built on first use; tests assign to the returned reference to replace single services.
    static ManagedMenuServices services = standardServices();
    return services;
}

void resetManagedMenuServices()
{
    // Replaces every service at once, including any that a test changed.
    managedMenuServices() = standardServices();
}

QString aboutVersionText(const AppVersion &v)
{
    // The whole version, as --version and the package give it.
    AppVersion whole = v;
    // A short version made only of whitespace is cleared, so it counts as absent rather than being
    // printed as blanks.
    if (whole.shortVersion.trimmed().isEmpty())
        whole.shortVersion.clear();
    return infoArchitecture(true) + QStringLiteral(" Version ") + infoPackageVersion(whole);
}

void makeAboutApplication(MenuItem *item)
{
    required(item, "makeAboutApplication");
    // About and Help are autoEnabled and have no enable handler, so isEnabled finds their
    // managedAction and enables them on every menu update.
    makeManaged(item, kAppAbout,
                kMenuCaptionAppAboutAppname().replace(QStringLiteral("<appName>"),
                                                      infoLocalizedAppName()),
                {}, true, false);
}

void makeCloseAll(MenuItem *item)
{
    required(item, "makeCloseAll");
    // Shortcuts are given in the hyphen form, which menuShortcutToKeys turns into key sequences;
    // for example, "option-command-W" becomes "Alt+Ctrl+W".
    makeManaged(item, kFileCloseAll, kMenuCaptionFileCloseAll(),
                QStringLiteral("option-command-W"), false, true);
}

void makeFullScreenMenuItem(MenuItem *item)
{
    required(item, "makeFullScreenMenuItem");
    makeManaged(item, kViewFullScreen, kMenuCaptionViewFullScreenEnter(),
                QStringLiteral("Ctrl-Cmd-F"), false, true);
}

void makeApplicationHelp(MenuItem *item)
{
    required(item, "makeApplicationHelp");
    makeManaged(item, kAppHelp,
                kMenuCaptionAppNameHelp().replace(QStringLiteral("<appName/>"),
                                                  infoLocalizedAppName()),
                {}, true, false);
}

void makeWindowMenu(MenuItem *menu, bool withWindowCommands)
{
    required(menu, "makeWindowMenu");
    menu->setName(QStringLiteral("WindowMenu"));
    // Reached from the keyboard like the other menus: a caption without an
    // access key gets one on its first letter.
    QString caption = kMenuCaptionWindowMenu();
    // For example, "Window" becomes "&Window"; a translation that already marks a letter is kept
    // as it is.
    if (!caption.contains(QLatin1Char('&')))
        caption.prepend(QLatin1Char('&'));
    menu->setCaption(caption);
    struct Entry {
        QString caption, word, shortcut;
    };
    const QString separator = QStringLiteral("-");
    QList<Entry> entries;
    // Without window commands, the menu starts at Bring All to Front.
    if (withWindowCommands)
        entries = {
            {kMenuCaptionWindowMinimize(), kWindowMinimize, QStringLiteral("command-M")},
            {kMenuCaptonWindowZoom(), kWindowZoom, QStringLiteral("command-shift-M")},
            {kMenuCaptonWindowCenter(), kWindowCenter, QStringLiteral("alt-shift-command-M")},
            {separator, {}, {}},
        };
    entries.append({kMenuCaptionWindowBringAllToFront(), kBringAllToFront, {}});
    entries.append({separator, {}, {}});
    entries.append({separator, {}, {}});
    for (const Entry &e : entries) {
        auto *item = new MenuItem(QString(), e.caption, QString(), true);
        // Separators are appended without makeManaged, so they get no command word, handlers or
        // list entry.
        if (e.caption == separator) {
            menu->append(item);
            continue;
        }
        makeManaged(item, e.word, e.caption, e.shortcut, false, true);
        menu->append(item);
    }
    // This flag makes fillMenu's aboutToShow handler list the open document windows at the bottom
    // of this menu.
    menu->setWindowsMenu(true);
}

void helpTag(MenuItem *item, const QString &text)
{
    required(item, "helpTag")->setHelpTag(text);
}

void completeMenus(defaultMenuBar &bar)
{
    // Each maker throws native::NilObjectException when the bar has no item of that name.
    makeOpenRecent(bar.item(QStringLiteral("FileOpenRecent")));
    makeCloseAll(bar.item(QStringLiteral("FileCloseAll")));
    // "Save As..." stays a plain item: there are no Option alternates here.
    required(bar.item(QStringLiteral("FileSaveAs")), "completeMenus");
    makeFullScreenMenuItem(bar.item(QStringLiteral("ViewEnterFullScreen")));
    makeAboutApplication(bar.item(QStringLiteral("HelpAboutAppName")));
    makeApplicationHelp(bar.item(QStringLiteral("HelpApphelp")));
    makeWindowMenu(bar.item(QStringLiteral("WindowMenu")), true);
}

bool managedMenuItemEnable(MenuItem *item)
{
    // The window commands are decided only when a document window is in front; otherwise they stay
    // false here. For example, Minimize is enabled only when that window's flags include the
    // minimize button hint.
    const QString word = item->name();
    bool enable = false;
    if (QWidget *w = firstDocumentWindow()) {
        if (word == kWindowMinimize)
            enable = hasMinimizeButton(w);
        else if (word == kWindowZoom)
            enable = hasMaximizeButton(w);
        else if (word == kBringAllToFront || word == kFileCloseAll || word == kWindowCenter)
            enable = true;
        else if (word == kViewFullScreen) {
            // A window already in full screen can always leave it.
            enable = isFullScreen(w) || !staysOutOfFullScreen(w);
            // The caption is set on every menu update, so the item reads Exit Full Screen while
            // the front window is in full screen.
            item->setCaption(isFullScreen(w) ? kMenuCaptionViewFullScreenExit()
                                             : kMenuCaptionViewFullScreenEnter());
        }
    }
    // The recent-item entries are enabled even with no window open.
    if (word == QLatin1String("OpenRecentMenu") || word == QLatin1String("clearRecentItems") ||
        word == QLatin1String("recentItem"))
        enable = true;
    return enable;
}

bool managedMenuitemAction(MenuItem *item)
{
    const QString word = item->name();
    // Command words are compared case-sensitively; an unknown word does nothing.
    if (word == kWindowMinimize) {
        if (QWidget *w = firstDocumentWindow(); w && hasMinimizeButton(w))
            w->showMinimized();
    } else if (word == kWindowCenter) {
        if (QWidget *w = firstDocumentWindow())
            centerOnScreen(w);
    } else if (word == kWindowZoom) {
        if (QWidget *w = firstDocumentWindow(); w && hasMaximizeButton(w))
            w->showMaximized();
    } else if (word == kBringAllToFront) {
        bringAllToFront();
    } else if (word == kViewFullScreen) {
        if (QWidget *w = firstDocumentWindow())
            toggleFullScreen(w);
    } else if (word == kFileCloseAll) {
        closeAll();
    } else if (word == kAppAbout) {
        showAbout();
    } else if (word == QLatin1String("clearRecentItems")) {
        clearRecentItems();
    } else if (word == QLatin1String("recentItem")) {
        openRecentItem(item);
    } else if (word == kAppHelp) {
        showHelpPage(managedMenuServices().openURL, managedMenuServices().tell);
    }
    // Returning false lets defaultMenuBar::runCommand go on to its standard editing check; for
    // these names no slot is found, so dispatch reports false.
    return false;
}

} // namespace TAV2020
