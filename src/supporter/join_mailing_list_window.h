// The mailing-list window: a web view showing the built-in sign-up page. The
// page talks to the window through sentinel links, which the window catches
// before they load; the window shows or hides the page's "Don't Ask Me
// Again" button through one script statement.
//
// One instance, made on first use (instance()) and discarded when it closes.
// The launch schedule (shouldShow) decides whether it offers itself at
// start-up; it offers itself no more once the user asked not to be asked
// again or reached the sign-up confirmation page.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QTimer;
class QWebEngineView;
class QWidget;
class NSWindowCloseAnimation;

class joinMailingListWindow : public QMainWindow {
    Q_OBJECT
public:
    // What the window does with a navigation the page asks for.
    enum class Navigation {
        dontAskAgain, // remember the answer, close; the load is cancelled
        later,        // close; cancelled
        close,        // close; cancelled
        confirmation, // the sign-up confirmation page: remember, and load it
        load,         // the built-in page or the sign-up service: load it
        openOutside,  // any other address: the browser opens it; cancelled
    };

    // The single window, created when none is open.
    static joinMailingListWindow *instance();
    // The window when one is open, else nullptr.
    static joinMailingListWindow *existing();

    ~joinMailingListWindow() override;

    // Centres the window on its screen and shows it (every call re-centres).
    void Show();

    bool dontAskAgainVisible() const { return mdontAskAgainVisible; }
    void setDontAskAgainVisible(bool visible);
    void mSetDontAskAgainVisibility(bool visible);
    static void markAsDone();

    // The launch schedule: false once the user has interacted; otherwise
    // counts this launch (stored whether or not the window shows) and answers
    // whether the count has reached showOnLaunchNumber and is a multiple of it
    // (0 shows at every launch).
    static bool shouldShow();
    static bool scheduleShows(qint64 count, qint64 interval);
    static inline qint64 showOnLaunchNumber = 3;

    // How long the page waits for the mailing list's answer to a sign-up
    // before it says there was none (the network time-out), in ms.
    static inline int signupTimeoutMs = 60000;

    // The user defaults "maillingList.launchCount" and "maillingList.hasInteracted".
    static qint64 launchCount();
    static void setLaunchCount(qint64 count);
    static bool hasInteracted();
    static void setHasInteracted(bool value);

    // The addresses the window knows. Sentinels are compared as normalised
    // addresses: scheme and host without regard to case, an empty path as "/".
    static const QUrl &signupConfirmURL();
    static const QUrl &dontAskAgainSentinel();
    static const QUrl &laterSentinel();
    static const QUrl &closeSentinel();
    static const QUrl &pageBaseURL();   // where the built-in page is said to come from
    static const QUrl &signupService(); // the mailing-list service the form posts to
    static bool sameAddress(const QUrl &a, const QUrl &b);
    // The decision table; ownPage is true for the window's own load of the
    // built-in page.
    static Navigation navigationFor(const QUrl &url, bool ownPage);

    // The sign-up page as the program holds it, and as the window hands it to
    // the web view (its grey background removed).
    static QString signupPage();
    const QString &currentPage() const { return m_currentPage; }

    // Replaces how outside addresses are opened (tests); empty restores the
    // browser.
    static void setURLOpener(std::function<void(const QUrl &)> opener);

    QWebEngineView *HTMLViewer1 = nullptr;
    QTimer *safeClose = nullptr;
    NSWindowCloseAnimation *closeAnimation = nullptr;

    // Handlers of the web view, called by its page.
    bool HTMLViewer1_CancelLoad(const QUrl &url, bool ownPage);
    void HTMLViewer1_Error(int code, const QString &message);
    void HTMLViewer1_DocumentComplete(const QUrl &url);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    joinMailingListWindow();
    void HTMLViewer1_Open();
public:
    // Escape (27) closes the window; other keys are not handled.
    bool Event_KeyDown(int key);
    bool FileClose_Action();

private:
    void startSafeClose();

    QString m_currentPage;
    bool mdontAskAgainVisible = true;
};
