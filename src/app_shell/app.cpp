/*
 * Implements the application object that runs the start-up sequence, routes Help and Quit menu
 * commands, takes documents handed over from outside, and handles exceptions that no handler
 * caught. One App is reachable through a file-level pointer set by its constructor, and
 * ApplicationObject::notify hands whatever escapes an event to that App's reporter. Start-up steps
 * run in a fixed order, with optional hooks installed by other parts of the program, and each step
 * that finishes is added to a trace. Quitting closes all windows first, and an event filter raises
 * the cancel-close event once when the quit event arrives.
 */
#include "app_shell/app.h"

#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/problem_report.h"
#include "app_shell/program_style.h"
#include "app_shell/window_utilities.h"
#include "services/program_images.h"
#include "macos_bridge/cached_classes.h"
#include "native/appkit_classes.h"
#include "native/autorelease_pool.h"
#include "native/native_path.h"
#include "services/file_urls.h"
#include "services/preferences.h"
#include "utilities/color_gui.h"
#include "utilities/icon_theme_gui.h"
#include "utilities/message_box_gui.h"
#include "utilities/vorn_value.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <sys/stat.h>
#include <syslog.h>

namespace {

// Set by the constructor and cleared by the destructor of the same App, so instance() and
// AppServices::current() return nullptr before one exists.
App *theApp = nullptr;
// Guards the main window's widget: it becomes null once the widget is destroyed, which tells
// mainWindow to ask the provider again.
QPointer<QWidget> mainWindowWidget;

void systemLog(const QString &line)
{
    // The text goes through a %s format, so percent signs in a path are written literally.
    syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
}

} // namespace

App::App(QObject *parent) : QObject(parent)
{
    theApp = this;
    // This default opener tells the user through the menu services when no browser opens the page.
    m_urlOpener = [](const QUrl &url) {
        // Said, as the help is when no browser takes it.
        if (!QDesktopServices::openUrl(url))
            TAV2020::managedMenuServices().tell(QStringLiteral("The page could not be opened"),
                                                QStringLiteral("No web browser could be opened to show ") +
                                                    url.toString() + QLatin1Char('.'));
    };
    m_exceptionReporter = [](const native::ExceptionRecord &exception) {
        TAV2020::reportVornException(exception, vendorName(), supportAddress());
    };
    // Makes the menu bar exist before handlers are registered on it.
    defaultMenuBar::instance();
    registerMenuHandlers();
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_active = gui->applicationState() == Qt::ApplicationActive;
        // std::exchange stores the new state and returns the old one, so the hook runs only on a
        // change from active to inactive, not on repeated inactive notices.
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            const bool wasActive = std::exchange(m_active, s == Qt::ApplicationActive);
            if (wasActive && !m_active)
                Event_Deactivate();
        });
    }
    // Both ways of quitting (File > Quit and the last window closing) end in
    // the application's quit event.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

App::~App()
{
    // Only the registered App clears the pointer, so destroying a second App leaves the first one
    // reachable.
    if (theApp == this)
        theApp = nullptr;
}

App *App::instance()
{
    return theApp;
}

AppServices *AppServices::current()
{
    return theApp;
}

const QString &App::twitterURL()
{
    static const QString url = QStringLiteral("https://twitter.com/zembrolix");
    return url;
}

const QString &App::facebookURL()
{
    static const QString url = QStringLiteral("https://www.facebook.com/zembrolix");
    return url;
}

const QString &App::vendorName()
{
    static const QString name = QStringLiteral("Zembrolix");
    return name;
}

const QString &App::supportAddress()
{
    static const QString address = QStringLiteral("support@zembrolix.com");
    return address;
}

void App::registerMenuHandlers()
{
    defaultMenuBar &bar = defaultMenuBar::instance();
    // Reports the command as handled without doing anything.
    bar.registerApplicationHandler(this, QStringLiteral("FileOpen"), [] { return true; });
    bar.registerApplicationHandler(this, QStringLiteral("helpFollowZembrolixonTwitter"), [this] {
        m_urlOpener(QUrl(twitterURL()));
        return true;
    });
    bar.registerApplicationHandler(this, QStringLiteral("HelpVisitZembrolixsWebsite"), [this] {
        m_urlOpener(QUrl(TAV2020::infoPublisherURL()));
        return true;
    });
    bar.registerApplicationHandler(this, QStringLiteral("HelpLikeZembrolixonFacebook"), [this] {
        m_urlOpener(QUrl(facebookURL()));
        return true;
    });
    bar.registerApplicationHandler(this, QStringLiteral("helpbuyZembrolixacupofcoffee"), [this] {
        // Returns false when no supporter hook is installed, so the command counts as not handled.
        if (!m_supporter.showDonation)
            return false;
        m_supporter.showDonation();
        return true;
    });
    bar.registerApplicationHandler(this, QStringLiteral("helpjointheZembrolixMailingList"), [this] {
        if (!m_supporter.showMailingList)
            return false;
        m_supporter.showMailingList();
        return true;
    });
    bar.registerApplicationHandler(this, QStringLiteral("FileQuit"), [this] {
        quitProgram();
        return true;
    });
}

void App::setMainWindowProvider(MainWindowProvider provider)
{
    m_mainWindowProvider = std::move(provider);
}

AppMainWindow *App::mainWindow()
{
    // The cached pointer is used only while its widget still exists. Otherwise both are reset and
    // the provider, if one is set, makes a new window.
    if (m_mainWindow && mainWindowWidget)
        return m_mainWindow;
    m_mainWindow = nullptr;
    if (!m_mainWindowProvider)
        return nullptr;
    m_mainWindow = m_mainWindowProvider();
    mainWindowWidget = m_mainWindow ? m_mainWindow->widget() : nullptr;
    return m_mainWindow;
}

void App::setStartupHook(StartupHook hook, std::function<void()> step)
{
    // Installing again for the same hook replaces the earlier step.
    m_hooks[hook] = std::move(step);
}

void App::setDeactivateHook(std::function<void()> hook)
{
    m_deactivateHook = std::move(hook);
}

void App::Event_Deactivate()
{
    if (m_deactivateHook)
        m_deactivateHook();
}

void App::setUrlOpener(std::function<void(const QUrl &)> opener)
{
    m_urlOpener = std::move(opener);
}

void App::setExceptionReporter(std::function<void(const native::ExceptionRecord &)> reporter)
{
    m_exceptionReporter = std::move(reporter);
}

void App::step(const QString &name, const std::function<void()> &work)
{
    // The name is recorded only after the work returns, so a step that throws leaves no trace
    // entry and its exception reaches Event_Open's catch.
    work();
    m_trace.append(name);
}

void App::hookStep(StartupHook hook, const QString &name)
{
    auto it = m_hooks.find(hook);
    // A hook that was never installed, or was installed empty, is skipped and not traced.
    if (it != m_hooks.end() && it->second)
        step(name, it->second);
}

void App::applyDarkAppearance()
{
    // The whole program is dark, whatever the desktop's setting.
    QApplication::setStyle(new ProgramStyle);
    QPalette p;
    const QColor window(0x32, 0x32, 0x32), base(0x1e, 0x1e, 0x1e), text(0xe6, 0xe6, 0xe6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x46, 0x46, 0x46));
    // White: the default button's gradient is lightest at its top.
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x6c, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x41, 0x9c, 0xff));
    p.setColor(QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x8c));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7a, 0x7a, 0x7a));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7a, 0x7a, 0x7a));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7a, 0x7a, 0x7a));
    // Disabled texts are drawn flat: the light etch under them is for light themes.
    p.setColor(QPalette::Disabled, QPalette::Light, window);
    QApplication::setPalette(p);
    // Item icons and pictures at the size they are drawn.
    TAV2020::useInstalledIconTheme();
}

bool App::Event_Open()
{
    try {
        // First, so that every box of the start-up (the preferences reset's
        // question, a problem report) already looks like the program.
        step(QStringLiteral("appearance"), [] { applyDarkAppearance(); });
        hookStep(StartupHook::hardReset, QStringLiteral("hardReset"));
        hookStep(StartupHook::launchDefaults, QStringLiteral("launchDefaults"));
        hookStep(StartupHook::quickLook, QStringLiteral("quickLook"));
        hookStep(StartupHook::windowDelegates, QStringLiteral("windowDelegates"));
        step(QStringLiteral("drawPinStrips"), [] {
            // Forces the preference on at every start.
            if (!Preferences::drawPinStrips())
                Preferences::setDrawPinStrips(true);
        });
        hookStep(StartupHook::completeMenus, QStringLiteral("completeMenus"));
        step(QStringLiteral("windowTabbing"), [] {
            // Where windows could be merged into tabs, that would be turned
            // off here; no desktop here offers it.
            TAV2020::supportsTabbing();
        });
        step(QStringLiteral("autoQuit"), [] { QApplication::setQuitOnLastWindowClosed(true); });
        step(QStringLiteral("mainWindow"), [this] {
            if (AppMainWindow *w = mainWindow())
                w->widget()->show();
        });
        hookStep(StartupHook::updateEngine, QStringLiteral("updateEngine"));
        hookStep(StartupHook::mailingList, QStringLiteral("mailingList"));
        return true;
    } catch (...) {
        Event_UnhandledException(native::recordOf(std::current_exception()));
    }
    // After a failed step, start-up still counts as usable when any top-level window is already
    // visible. Only when none is does it log and return false.
    const QWidgetList tops = QApplication::topLevelWidgets();
    if (std::any_of(tops.cbegin(), tops.cend(), [](QWidget *w) { return w->isVisible(); }))
        return true;
    systemLog(QStringLiteral("App.Open the start-up ended before any window was shown"));
    return false;
}

AppMainWindow *App::showMainWindow()
{
    AppMainWindow *main = mainWindow();
    if (main) {
        QWidget *w = main->widget();
        w->show();
        w->raise();
        w->activateWindow();
    }
    return main;
}

void App::Event_OpenDocument(const pcore::BytePath &path)
{
    Event_OpenDocuments({path});
}

void App::Event_OpenDocuments(const QList<pcore::BytePath> &paths)
{
    if (paths.isEmpty())
        return;
    // The main window is shown first, since items are handed to it. With no provider, or no
    // window, nothing is opened.
    AppMainWindow *w = showMainWindow();
    if (!w)
        return;
    // Paths are made absolute once here, so the refusal checks, setFile and the waiting list all
    // see the same path.
    QList<pcore::BytePath> absolute;
    for (const pcore::BytePath &path : paths)
        absolute << native::absolutePath(path);
    // Read before the hand-over, so the log below reflects whether the window was taking items in
    // turn when they arrived.
    const bool inTurn = w->takesInTurn();
    QList<pcore::BytePath> refused;
    // Checked as they are handed over: the one taken now is taken as it is.
    takeItemsInTurn(
        w, absolute,
        [w](const pcore::BytePath &path) {
            w->setFile(path);
            return true;
        },
        [&refused](const pcore::BytePath &path, const QString &reason) {
            refused << path;
            showRefusal(path, reason);
        });
    if (inTurn) {
        // When the window takes items in turn nothing was opened, so every path that was not
        // refused is waiting and is logged.
        for (const pcore::BytePath &path : absolute)
            if (!refused.contains(path))
                systemLog(QStringLiteral("App.OpenDocument ") + native::displayPath(path) +
                          QStringLiteral(" waits its turn"));
    }
}

bool takeItemsInTurn(AppMainWindow *w, const QList<pcore::BytePath> &paths,
                     const std::function<bool(const pcore::BytePath &)> &open,
                     const std::function<void(const pcore::BytePath &, const QString &)> &refused)
{
    // An item that will be refused is refused when it is handed over.
    QList<pcore::BytePath> accepted;
    // Every path is checked first, so refusals are shown before anything opens.
    for (const pcore::BytePath &path : paths) {
        if (const std::optional<QString> why = refusalOf(w, path))
            refused(path, *why);
        else
            accepted << path;
    }
    qsizetype next = 0;
    bool taken = false;
    // Example: with A, B and C accepted, open(A) returns false and open(B) returns true, so next
    // is 2 and only C waits; A is not queued. When the window takes items in turn, none is opened
    // and all three wait.
    if (!w->takesInTurn()) {
        while (next < accepted.size() && !taken)
            taken = open(accepted[next++]);
    }
    if (next < accepted.size())
        w->waitForTurn(accepted.mid(next));
    // True only when one item was opened.
    return taken;
}

namespace {

// The item's name for people: its last name, or the whole path for "/".
QString shownName(const pcore::BytePath &absolute)
{
    // rfind returns npos when there is no slash, and npos + 1 wraps to 0, so the whole path is
    // kept. For "/a/b" this gives "b"; for "/" it gives an empty name, which falls back to the
    // full path.
    const std::string &bytes = absolute.bytes();
    const QString name = native::displayPath(pcore::BytePath(bytes.substr(bytes.rfind('/') + 1)));
    return name.isEmpty() ? native::displayPath(absolute) : name;
}

} // namespace

std::optional<QString> refusalOf(AppMainWindow *w, const pcore::BytePath &path)
{
    // Checks run in order: the NUL check, then existence through lstat, which does not follow a
    // final symbolic link, then the window's own check.
    if (const QString why = FileUrls::nulRefusal(path); !why.isEmpty())
        return why;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return QStringLiteral("Unable to find the file \"") + shownName(path) + QStringLiteral("\".");
    QString reason;
    // A true result from checkItem means the item is refused, with the reason filled in.
    if (w->checkItem(path, reason))
        return reason;
    return std::nullopt;
}

void showRefusal(const pcore::BytePath &path, const QString &reason)
{
    TAV2020::msgBoxError(shownName(path) + QStringLiteral(" cannot be modified"), reason,
                         QStringLiteral("App.OpenDocument"));
}

bool openItemInWindow(AppMainWindow *w, const pcore::BytePath &path)
{
    const pcore::BytePath absolute = native::absolutePath(path);
    // Single-item counterpart of the hand-over: a refused item shows the error box and nothing is
    // opened.
    if (const std::optional<QString> why = refusalOf(w, absolute)) {
        showRefusal(absolute, *why);
        return false;
    }
    w->setFile(absolute);
    return true;
}

QList<pcore::BytePath> App::documentsFromArguments(const QList<QByteArray> &arguments)
{
    QList<pcore::BytePath> paths;
    bool optionsEnded = false;
    // Index 0 is the program name. Example: prog -v a -- -b "" yields a and -b as absolute paths;
    // -v is skipped as an option, the first "--" is consumed, and empty arguments are always
    // dropped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray &a = arguments[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a.isEmpty() || (!optionsEnded && a.startsWith('-')))
            continue;
        paths << native::absolutePath(pcore::BytePath(a.toStdString()));
    }
    return paths;
}

bool App::Event_UnhandledException(const native::ExceptionRecord &exception)
{
    // A reporter that throws makes the exception count as unhandled, which lets notify rethrow it.
    try {
        m_exceptionReporter(exception);
    } catch (...) {
        return false;
    }
    return true;
}

bool App::quitProgram()
{
    // Set before closing, so windows can see through isQuitting that the program is quitting. It
    // is cleared again if any window stays open.
    m_quitting = true;
    QApplication::closeAllWindows();
    const QWidgetList tops = QApplication::topLevelWidgets();
    // A window still visible after closeAllWindows means one refused to close, and quitting is
    // called off.
    const bool open = std::any_of(tops.cbegin(), tops.cend(),
                                  [](QWidget *w) { return w->isVisible() && w->isWindow(); });
    if (open) {
        m_quitting = false;
        return false;
    }
    QCoreApplication::quit();
    return true;
}

void App::setSupporterHooks(SupporterHooks hooks)
{
    m_supporter = std::move(hooks);
}

bool App::Event_CancelClose()
{
    // A missing donationBought hook counts as no donation marked.
    const bool bought = m_supporter.donationBought && m_supporter.donationBought();
    if (m_supporter.showDonation && !bought && !isQuittingForUpdate())
        m_supporter.showDonation();
    return false;
}

bool App::eventFilter(QObject *watched, QEvent *event)
{
    // The flag makes this run at most once per App, even if more quit events arrive.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_cancelCloseRaised) {
        m_cancelCloseRaised = true;
        try {
            // An exception from the donation window is reported instead of escaping the filter.
            Event_CancelClose();
        } catch (...) {
            Event_UnhandledException(native::recordOf(std::current_exception()));
        }
    }
    // The base class returns false, so the quit event is never blocked here.
    return QObject::eventFilter(watched, event);
}

ApplicationObject::ApplicationObject(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Tallowmere"));
    setApplicationDisplayName(QStringLiteral("Tallowmere"));
    setApplicationVersion(TAV2020::infoVersionString());
    initialiseFramework();
}

void ApplicationObject::initialiseFramework()
{
    // The GUI classes must be known before the caches look them up.
    native::registerAppKitClasses();
    Foundation::init();
    AppKit::init();
    native::installEventLoopDrain();
    ProgramImages::installColourConversion();
}

bool ApplicationObject::notify(QObject *receiver, QEvent *event)
{
    // Events, timers and deferred calls all arrive here.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        App *app = App::instance();
        // With no App, or when reporting fails, the exception is rethrown out of notify.
        if (!app || !app->Event_UnhandledException(native::recordOf(std::current_exception())))
            throw;
    }
    // After a reported exception the event counts as not handled.
    return false;
}
