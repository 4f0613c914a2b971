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
#include "ui_components/preview_controller.h"
#include "ui_components/window_restoration.h"
#include "update_engine/update_engine.h"
#include "supporter/shell_hooks.h"

#include <QTimer>

int main(int argc, char **argv)
{
    supporter::prepareWebEngine();
    ApplicationObject application(argc, argv);
    // The arguments as given: every byte of a name is kept (native/native_path.h).
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << native::pathFromBytes(QByteArray(argv[i]));
    const QStringList documents = App::documentsFromArguments(arguments);

    // One program per desktop session: a second start hands its documents
    // over and ends. A start that loses the race to listen hands over too.
    DocumentForwarder forwarder;
    if (forwarder.forward(documents))
        return 0;
    if (!forwarder.listen() && forwarder.forward(documents))
        return 0;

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
    app.setStartupHook(App::StartupHook::quickLook, [] { ZBQLPreviewController::hack(); });
    app.setStartupHook(App::StartupHook::windowDelegates, [] { NSWindowDelegates::init(); });
    app.setDeactivateHook([] { ZBWindowRestoration::AutoSave(); });
    app.setStartupHook(App::StartupHook::updateEngine, [] {
        QVUpdateEngineV9::configureFromSettings();
        if (MenuItem *item = defaultMenuBar::instance().item(QStringLiteral("HelpCheckforUpdates")))
            QVUpdateEngineV9::setMenuitem(item);
        QVUpdateEngineV9::checkAtLaunch();
    });
    supporter::installShellHooks(app);
    QObject::connect(&forwarder, &DocumentForwarder::documentReceived, &app,
                     [&app](const QString &path) { app.Event_OpenDocument(path); });
    // A later start brings the main window back, also after it was closed.
    QObject::connect(&forwarder, &DocumentForwarder::activationRequested, &app,
                     [&app] { app.showMainWindow(); });
    QTimer::singleShot(0, &app, [&app, documents] {
        if (!app.Event_Open()) {
            QCoreApplication::exit(1);
            return;
        }
        for (const QString &path : documents)
            app.Event_OpenDocument(path);
    });
    return application.exec();
}
