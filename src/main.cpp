// Tallowmere: repairs the access rights of a file or folder and everything
// inside it.
#include "app_shell/app.h"
#include "app_shell/document_forwarder.h"
#include "app_shell/file_types.h"
#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/preferences_reset.h"
#include "macos_bridge/appkit_window_delegates.h"
#include "native/native_path.h"
#include "reset_workflow/main_window.h"
#include "services/preview_panel.h"
#include "ui_components/window_restoration.h"
#include "update_engine/update_engine.h"
#include "supporter/shell_hooks.h"
#include "app_shell/app_info.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

const char kUsage[] =
    "Usage: tallowmere [--reset-preferences] [--] [item ...]\n"
    "       tallowmere --help | --version\n"
    "\n"
    "Opens a window that resets the owner, access-control lists, lock flags,\n"
    "permissions, extended attributes, quarantine mark and group of a file or\n"
    "folder and everything inside it. Items named here are opened one after\n"
    "the other: each waits until the reset of the one before it has ended.\n"
    "\n"
    "  --reset-preferences  remove every stored preference (after a question)\n"
    "  --                   every later argument is an item\n"
    "  --help               show this text and end\n"
    "  --version            show the version and end\n";

// The command line, read before anything needs a display: --help, --version
// and an unknown option are answered at once (the first of them decides),
// and the status to end with returned; -1 goes on.
int answerWithoutWindow(int argc, char **argv, bool &resetPreferences)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--") == 0)
            break;
        if (std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("tallowmere %s\n", TAV2020::infoPackageVersion().toUtf8().constData());
            return 0;
        }
        if (std::strcmp(a, "--reset-preferences") == 0) {
            resetPreferences = true;
            continue;
        }
        if (a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr,
                         "tallowmere: unknown option '%s'\n"
                         "Try 'tallowmere --help' for more information; name an item that starts with '-' "
                         "after '--'.\n",
                         a);
            return 2;
        }
    }
    return -1;
}

// Qt ends the program when it finds no display to show windows on; it says
// so in one line and ends with status 1 instead. Other messages of the
// start-up are held back and passed on once the window system answered.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QtMessageHandler g_startupPrevious = nullptr;
QList<HeldMessage> *g_startupMessages = nullptr;

void startupMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        if (g_startupMessages)
            g_startupMessages->append({type, QByteArray(context.category), message});
        return;
    }
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    std::string line;
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        line = "tallowmere: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n";
    else
        line = std::string("tallowmere: cannot open a window on the display \"") + (x11 && *x11 ? x11 : wayland) +
               "\".\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    bool resetPreferences = false;
    if (const int status = answerWithoutWindow(argc, argv, resetPreferences); status >= 0)
        return status;
    supporter::prepareWebEngine();
    QList<HeldMessage> held;
    g_startupMessages = &held;
    g_startupPrevious = qInstallMessageHandler(startupMessages);
    ApplicationObject application(argc, argv);
    qInstallMessageHandler(g_startupPrevious);
    g_startupMessages = nullptr;
    for (const HeldMessage &message : held)
        qt_message_output(message.type,
                          QMessageLogContext(nullptr, 0, nullptr, message.category.constData()), message.text);
    // The arguments as given, byte for byte.
    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const QList<pcore::BytePath> documents = App::documentsFromArguments(arguments);

    // One program per desktop session: a second start hands its documents
    // over and ends. A start that loses the race to listen hands over too.
    DocumentForwarder forwarder;
    // The running program keeps the preferences in memory and writes them
    // back: it takes no --reset-preferences, and gets no items with it.
    const QList<pcore::BytePath> handed = resetPreferences ? QList<pcore::BytePath>() : documents;
    if (forwarder.forward(handed) || (!forwarder.listen() && forwarder.forward(handed))) {
        if (!resetPreferences)
            return 0;
        std::fputs("tallowmere: Tallowmere is running; quit it first, then start it with --reset-preferences.\n",
                   stderr);
        return 1;
    }

    FileTypeGroup1::initialize();
    App app;
    app.setMainWindowProvider([] { return mainWindow::instance(); });
    app.setStartupHook(App::StartupHook::completeMenus,
                       [] { TAV2020::completeMenus(defaultMenuBar::instance()); });
    app.setStartupHook(App::StartupHook::hardReset,
                       [&application] { TAV2020::checkForHardReset(application.arguments()); });
    app.setStartupHook(App::StartupHook::launchDefaults, [] {
        TAV2020::initWithArguments({{QStringLiteral("NSApplicationCrashOnExceptions"), true},
                                    {QStringLiteral("ApplePersistenceIgnoreState"), true}});
    });
    app.setStartupHook(App::StartupHook::quickLook, [] { PreviewPanel::install(); });
    app.setStartupHook(App::StartupHook::windowDelegates, [] { NSWindowDelegates::init(); });
    app.setDeactivateHook([] { ZBWindowRestoration::AutoSave(); });
    app.setStartupHook(App::StartupHook::updateEngine, [] {
        QVUpdateEngineV9::configureFromSettings();
        if (MenuItem *item = defaultMenuBar::instance().item(QStringLiteral("HelpCheckforUpdates")))
            QVUpdateEngineV9::setMenuitem(item);
        QVUpdateEngineV9::checkAtLaunch();
    });
    supporter::installShellHooks(app);
    // The items of a later start arrive one by one, then its activation:
    // they are taken together, so that none is lost to the one after it.
    QList<pcore::BytePath> handedOver;
    QObject::connect(&forwarder, &DocumentForwarder::documentReceived, &app,
                     [&handedOver](const pcore::BytePath &path) { handedOver << path; });
    // A later start brings the main window back, also after it was closed.
    QObject::connect(&forwarder, &DocumentForwarder::activationRequested, &app, [&app, &handedOver] {
        if (handedOver.isEmpty())
            app.showMainWindow();
        else
            app.Event_OpenDocuments(std::exchange(handedOver, {}));
    });
    QTimer::singleShot(0, &app, [&app, documents] {
        if (!app.Event_Open()) {
            QCoreApplication::exit(1);
            return;
        }
        app.Event_OpenDocuments(documents);
    });
    return application.exec();
}
