// Tallowmere: repairs the access rights of a file or folder and everything
// inside it.
#include "app_shell/app.h"
#include "app_shell/document_forwarder.h"
#include "macos_bridge/appkit_window_delegates.h"
#include "reset_workflow/main_window.h"
#include "supporter/shell_hooks.h"

#include <QTimer>

int main(int argc, char **argv)
{
    supporter::prepareWebEngine();
    ApplicationObject application(argc, argv);
    const QStringList documents = App::documentsFromArguments(application.arguments());

    // One program per user: a second start hands its documents over and ends.
    DocumentForwarder forwarder;
    if (forwarder.forward(documents))
        return 0;
    forwarder.listen();

    App app;
    app.setMainWindowProvider([] { return mainWindow::instance(); });
    app.setStartupHook(App::StartupHook::windowDelegates, [] { NSWindowDelegates::init(); });
    supporter::installShellHooks(app);
    QObject::connect(&forwarder, &DocumentForwarder::documentReceived, &app,
                     [&app](const QString &path) { app.Event_OpenDocument(path); });
    // A later start brings the main window back, also after it was closed.
    QObject::connect(&forwarder, &DocumentForwarder::activationRequested, &app, [&app] {
        if (AppMainWindow *main = app.mainWindow()) {
            QWidget *w = main->widget();
            w->show();
            w->raise();
            w->activateWindow();
        }
    });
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
