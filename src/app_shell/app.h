// The main program's application object: the start-up sequence, documents
// from the command line or a second start, exceptions that nothing caught,
// and quitting.
#pragma once

#include "app_shell/app_info.h"
#include "app_shell/app_services.h"
#include "native/runtime_exception.h"

#include <QApplication>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <map>

// The application object. It lives beside the QApplication, which hands it
// every exception that escapes an event handler (see ApplicationObject).
class App : public QObject, public AppServices {
    Q_OBJECT
public:
    // Steps of the start-up that other parts of the program provide; each
    // runs in its place of the sequence once it is installed.
    enum class StartupHook {
        hardReset,
        launchDefaults,
        quickLook,
        windowDelegates,
        completeMenus,
        updateEngine,
        mailingList,
    };

    explicit App(QObject *parent = nullptr);
    ~App() override;

    static App *instance();

    // The main window, created on first use by the provider.
    using MainWindowProvider = std::function<AppMainWindow *()>;
    void setMainWindowProvider(MainWindowProvider provider);
    AppMainWindow *mainWindow();
    // Shows the main window (made again when it was closed) and brings it forward.
    AppMainWindow *showMainWindow();

    void setStartupHook(StartupHook hook, std::function<void()> step);
    // Runs at every deactivation of the application (Event_Deactivate).
    void setDeactivateHook(std::function<void()> hook);
    // Opens URLs for the Help menu; replaceable for tests.
    void setUrlOpener(std::function<void(const QUrl &)> opener);
    // Handles an exception that nothing caught; the default writes the
    // problem report and offers to mail it. The program runs on.
    void setExceptionReporter(std::function<void(const native::ExceptionRecord &)> reporter);

    const TAV2020::AppVersion &version() const override { return m_version; }
    bool manuallyStyleWindows() const { return m_manuallyStyleWindows; }
    bool isQuitting() const override { return m_quitting; }

    // The start-up sequence; a step that throws ends it there. Returns false
    // when it ended so early that no window is on screen: nothing of the
    // program could then be reached, and the caller ends it.
    bool Event_Open();
    // Takes an item opened from outside, showing the main window (made again
    // when it was closed). A missing or refused item shows the error box;
    // while a reset runs, the main window holds the item until it ends.
    void Event_OpenDocument(const pcore::BytePath &path) override;
    // Takes items handed over together (one start, one file-manager action):
    // the first that can be taken becomes the current item and the others
    // wait their turn in the main window; during a run they all wait.
    void Event_OpenDocuments(const QList<pcore::BytePath> &paths);
    // The application stopped being the active one: runs the deactivate hook.
    void Event_Deactivate();
    // Returns true: the exception counts as handled.
    bool Event_UnhandledException(const native::ExceptionRecord &exception);
    // Closes every window; quits when all of them closed. Returns whether
    // the program is quitting.
    bool quitProgram() override;

    // What the shell calls of the supporter windows, which are built above it
    // (supporter/shell_hooks.h installs them).
    struct SupporterHooks {
        std::function<bool()> donationBought;  // the user has marked a donation
        std::function<void()> showDonation;    // a new donation window, shown modally
        std::function<void()> showMailingList; // from Help: without "Don't Ask Me Again"
    };
    void setSupporterHooks(SupporterHooks hooks);
    // Set by the update engine when it quits to install an update.
    void setQuittingForUpdate(bool on) override { m_quittingForUpdate = on; }
    bool isQuittingForUpdate() const { return m_quittingForUpdate; }
    // Raised once when the program is about to quit, whichever way it quits
    // (File > Quit, the last window closing, the update engine): shows the
    // donation window unless a donation was marked or the program quits for
    // an update. Returns false: the quit goes on once the window has closed.
    bool Event_CancelClose();

    // The documents named on a command line (program name first), as
    // absolute paths: every argument that is not an option, and every one
    // after "--".
    static QList<pcore::BytePath> documentsFromArguments(const QList<QByteArray> &arguments);

    // The program's look in every window, whatever the desktop's: the
    // program's style and a dark palette whose texts read at 4.5:1 or more.
    static void applyDarkAppearance();

    // Names of the start-up steps that ran, in order.
    const QStringList &startupTrace() const { return m_trace; }

    static const QString &twitterURL();
    static const QString &facebookURL();
    // The publisher as problem reports name it, and where they are mailed.
    static const QString &vendorName();
    static const QString &supportAddress();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void registerMenuHandlers();
    void step(const QString &name, const std::function<void()> &work);
    void hookStep(StartupHook hook, const QString &name);

    TAV2020::AppVersion m_version;
    bool m_manuallyStyleWindows = false;
    bool m_quitting = false;
    MainWindowProvider m_mainWindowProvider;
    AppMainWindow *m_mainWindow = nullptr;
    std::map<StartupHook, std::function<void()>> m_hooks;
    std::function<void()> m_deactivateHook;
    bool m_active = false;
    std::function<void(const QUrl &)> m_urlOpener;
    std::function<void(const native::ExceptionRecord &)> m_exceptionReporter;
    QStringList m_trace;
    SupporterHooks m_supporter;
    bool m_quittingForUpdate = false;
    bool m_cancelCloseRaised = false;
};

// The program's QApplication: an exception that escapes an event handler
// goes to App, and the program runs on.
class ApplicationObject : public QApplication {
    Q_OBJECT
public:
    // Runs initialiseFramework once the QApplication exists.
    ApplicationObject(int &argc, char **argv);

    // The framework's own start-up, before the application object and its
    // menu bar are made: registers the native GUI classes, fills the class
    // caches, lets the event loop drain the autorelease pool and teaches
    // VornValue to convert colours. Needs a QApplication; may run again.
    static void initialiseFramework();
    bool notify(QObject *receiver, QEvent *event) override;
};
