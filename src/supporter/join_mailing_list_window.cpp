/*
 * Builds and runs the mailing-list window: a QMainWindow whose striped central widget holds a web
 * view showing the built-in sign-up page, loaded with setHtml under pageBaseURL. Every navigation
 * the page asks for passes through SignupWebPage::acceptNavigationRequest into
 * HTMLViewer1_CancelLoad. That method asks navigationFor for a decision and then cancels, loads,
 * hands the address to the outside opener, or records the interaction and closes through the
 * one-shot safeClose timer. The window is held in a function-local QPointer, so instance() makes a
 * new one once the old one is deleted on close. The launch count and the interacted flag live in
 * Preferences, read and written through static members.
 */
#include "supporter/join_mailing_list_window.h"

#include "app_shell/app_services.h"
#include "app_shell/menu_bar.h"
#include "app_shell/window_utilities.h"
#include "macos_bridge/appkit_theme_colors.h"
#include "native/plain_text_gui.h"
#include "native/system_log.h"
#include "services/preferences.h"
#include "supporter/supporter_resources.h"
#include "ui_components/window_close_animation.h"
#include "utilities/bits.h"
#include "utilities/drawing_gui.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Empties itself when the window is deleted after closing (WA_DeleteOnClose), which is how
// instance() tells a closed window from an open one.
QPointer<joinMailingListWindow> &theWindow()
{
    static QPointer<joinMailingListWindow> window;
    return window;
}

// Empty until setURLOpener sets it; while empty, outside addresses go to QDesktopServices.
std::function<void(const QUrl &)> &urlOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

// A URL with scheme and host in lower case and an empty path made "/".
QString normalised(const QUrl &url)
{
    QUrl u = url.adjusted(QUrl::NormalizePathSegments);
    u.setScheme(u.scheme().toLower());
    u.setHost(u.host().toLower());
    if (u.path().isEmpty() && !u.host().isEmpty())
        u.setPath(QStringLiteral("/"));
    return u.toString(QUrl::FullyEncoded);
}

// The window's content: pin stripes under a page without a background.
class StripedContent : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Theme colours are brought up to date on every paint while flagged, whether or not the
        // stripes are then drawn.
        if (macOSThemeColors::needsUpdating)
            macOSThemeColors::updateColors();
        if (!Preferences::drawPinStrips())
            return;
        QPainter painter(this);
        TAV2020::drawPinStripsForContent(painter, 0);
    }
};

// The web view's page: every navigation goes through the window's decision
// first.
class SignupWebPage : public QWebEnginePage {
public:
    SignupWebPage(joinMailingListWindow *window, QObject *parent) : QWebEnginePage(parent), m_window(window) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // The window's own load of its page arrives as a typed navigation of
        // the main frame; everything else came from the page.
        const bool ownPage = type == NavigationTypeTyped && isMainFrame;
        // A true answer from the window cancels the load; once the window is gone the request
        // falls through to the default handling.
        if (m_window && m_window->HTMLViewer1_CancelLoad(url, ownPage))
            return false;
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

    // Returning nullptr refuses every new window or tab the page asks for, so links aimed at a new
    // window open nothing here.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    // Guarded pointer: it reads as null once the window has been deleted, which the check in
    // acceptNavigationRequest relies on.
    QPointer<joinMailingListWindow> m_window;
};

} // namespace

joinMailingListWindow *joinMailingListWindow::instance()
{
    // A fresh window is built when none exists or the last one was deleted after closing; its
    // constructor already starts loading the page.
    if (!theWindow())
        theWindow() = new joinMailingListWindow;
    return theWindow();
}

joinMailingListWindow *joinMailingListWindow::existing()
{
    return theWindow();
}

joinMailingListWindow::joinMailingListWindow() : QMainWindow(nullptr)
{
    // Resources are made reachable before HTMLViewer1_Open reads the page from them.
    supporter::initResources();
    // Closing deletes the window, which empties theWindow() and so makes the next instance() call
    // build a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    native::setPlainWindowTitle(this, QStringLiteral("Join the Zembrolix Mailing List"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);

    setMenuBar(defaultMenuBar::instance().buildMenuBar(this));
    auto *content = new StripedContent(this);
    content->setMinimumSize(500, 226);
    setCentralWidget(content);
    const int barHeight = menuBar()->sizeHint().height();
    // The minimum leaves room for the menu bar above the 500 by 226 content: a 22-pixel bar gives
    // 500 by 248.
    setMinimumSize(500, 226 + barHeight);
    setMaximumSize(32000, 32000);
    resize(500, 226 + barHeight);

    HTMLViewer1 = new QWebEngineView(content);
    HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
    // The custom page is installed before any load, so even the first load of the built-in page
    // goes through the navigation decision.
    HTMLViewer1->setPage(new SignupWebPage(this, HTMLViewer1));
    HTMLViewer1->setGeometry(0, 0, 500, 226);
    HTMLViewer1->setFocus();

    // Closing from a navigation is deferred through this timer, so acceptNavigationRequest returns
    // its answer before the window starts to close.
    safeClose = new QTimer(this);
    safeClose->setInterval(1);
    safeClose->setSingleShot(true);
    connect(safeClose, &QTimer::timeout, this, [this] { close(); });

    closeAnimation = new NSWindowCloseAnimation(this);

    QWebEnginePage *page = HTMLViewer1->page();
    // Only failed loads are reported; the other loading states are ignored.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            HTMLViewer1_Error(info.errorCode(), info.errorString());
    });
    // A successful load hands the page's address to HTMLViewer1_DocumentComplete, which reapplies
    // a hidden button state.
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            HTMLViewer1_DocumentComplete(HTMLViewer1->page()->url());
    });

    defaultMenuBar &bar = defaultMenuBar::instance();
    bar.registerHandler(this, QStringLiteral("FileClose"), [this] { return FileClose_Action(); });
    // Each standard edit command is routed to the matching web action of the page; the handlers
    // return true to report the command handled.
    const std::pair<const char *, QWebEnginePage::WebAction> editing[] = {
        {"EditCut", QWebEnginePage::Cut},
        {"EditCopy", QWebEnginePage::Copy},
        {"EditPaste", QWebEnginePage::Paste},
        {"EditSelectAll", QWebEnginePage::SelectAll},
    };
    for (const auto &[name, action] : editing) {
        // Copied into a plain local because a lambda cannot capture a structured binding before
        // C++20.
        const QWebEnginePage::WebAction webAction = action;
        bar.registerHandler(this, QString::fromLatin1(name), [this, webAction] {
            HTMLViewer1->triggerPageAction(webAction);
            return true;
        });
    }

    // Clear removes the selection, as the Delete key would.
    bar.registerHandler(this, QStringLiteral("EditClear"), [this] {
        HTMLViewer1->page()->runJavaScript(QStringLiteral("document.execCommand(\"delete\");"));
        return true;
    });

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    // Escape is passed on as key code 27, the code Event_KeyDown checks for.
    connect(escape, &QShortcut::activated, this, [this] { Event_KeyDown(27); });

    // The page is loaded last, after the load signals are connected, so its failure or completion
    // reaches the handlers.
    HTMLViewer1_Open();
}

joinMailingListWindow::~joinMailingListWindow() = default;

void joinMailingListWindow::HTMLViewer1_Open()
{
    m_currentPage = signupPage();
    // The page carries a default time-out of 60000 ms in a data-timeout attribute; every
    // occurrence is rewritten with signupTimeoutMs, so with the default value the text is
    // unchanged.
    m_currentPage.replace(QStringLiteral("data-timeout=\"60000\""),
                          QStringLiteral("data-timeout=\"%1\"").arg(signupTimeoutMs));
    // On 10.12 or later the first grey background is removed and the view is made transparent so
    // the stripes show through; on earlier systems the first "color: unset" becomes black instead.
    if (TAV2020::operatingSystemIsAtLeastVersion(10, 12, 0)) {
        const QString grey = QStringLiteral("; background-color: #ECECEC");
        const qsizetype at = m_currentPage.indexOf(grey);
        if (at >= 0)
            m_currentPage.remove(at, grey.size());
    } else {
        const QString unset = QStringLiteral("; color: unset");
        const qsizetype at = m_currentPage.indexOf(unset);
        if (at >= 0)
            m_currentPage.replace(at, unset.size(), QStringLiteral("; color: black"));
    }

    // The page gets a web origin of the maker's, never a file: no local file
    // access, no new windows.
    QWebEngineSettings *settings = HTMLViewer1->page()->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    if (TAV2020::operatingSystemIsAtLeastVersion(10, 12, 0))
        HTMLViewer1->page()->setBackgroundColor(Qt::transparent);
    // After loading, the page reports pageBaseURL as its address, which is what
    // HTMLViewer1_DocumentComplete compares against.
    HTMLViewer1->setHtml(m_currentPage, pageBaseURL());
}

bool joinMailingListWindow::HTMLViewer1_CancelLoad(const QUrl &url, bool ownPage)
{
    // Returns true to cancel the load. All three sentinels cancel and close; dontAskAgain also
    // records the interaction, so shouldShow answers false from then on.
    switch (navigationFor(url, ownPage)) {
    case Navigation::dontAskAgain:
        setHasInteracted(true);
        startSafeClose();
        return true;
    case Navigation::later:
    case Navigation::close:
        startSafeClose();
        return true;
    // The confirmation page records the interaction as soon as it is requested and is still
    // allowed to load.
    case Navigation::confirmation:
        setHasInteracted(true);
        return false;
    case Navigation::load:
        return false;
    case Navigation::openOutside: {
        // Only web and mail addresses leave the program.
        const QString scheme = url.scheme().toLower();
        // Any other scheme, such as file or javascript, is cancelled and dropped without opening
        // anything.
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
            return true;
        if (urlOpener())
            urlOpener()(url);
        else
            QDesktopServices::openUrl(url);
        return true;
    }
    }
    // Reached only for a value outside the enum; such a navigation is allowed.
    return false;
}

void joinMailingListWindow::HTMLViewer1_Error(int code, const QString &message)
{
    // For code 3 and message x the logged line reads: joinMailingListWindow.HTMLViewer1.Error 3
    // "x".
    const QString line = QStringLiteral("joinMailingListWindow.HTMLViewer1.Error ") + QString::number(code) +
                         QStringLiteral(" \"") + message + QStringLiteral("\".");
    native::systemLog(line);
}

void joinMailingListWindow::HTMLViewer1_DocumentComplete(const QUrl &url)
{
    // Only when the built-in page finishes loading and the button is meant to be hidden: a script
    // sent earlier may have run before the button existed, so it is sent again. When the button is
    // meant to be visible nothing is sent.
    if (sameAddress(url, pageBaseURL()) && !mdontAskAgainVisible)
        mSetDontAskAgainVisibility(false);
}

void joinMailingListWindow::setDontAskAgainVisible(bool visible)
{
    // The wish is stored first, so a later page load can reapply it.
    mdontAskAgainVisible = visible;
    mSetDontAskAgainVisibility(visible);
}

void joinMailingListWindow::mSetDontAskAgainVisibility(bool visible)
{
    // Before the page has loaded the button is not there yet; the page-loaded
    // handler sets it then.
    HTMLViewer1->page()->runJavaScript(
        QStringLiteral("{ const dama = document.getElementById( \"dama\" ); if (dama) dama.style.visibility=\"") +
        (visible ? QStringLiteral("visible") : QStringLiteral("hidden")) + QStringLiteral("\"; }"));
}

void joinMailingListWindow::markAsDone()
{
    // Only sets the interacted flag; an open window stays open.
    setHasInteracted(true);
}

void joinMailingListWindow::Show()
{
    // The window's own screen is preferred, the primary screen is used when it has none, and with
    // no screen at all the window stays where it is.
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s) {
        // Centring uses the client size, not the frame; fitOnScreen then adjusts the result.
        QRect frame(QPoint(), size());
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
    TAV2020::fitOnScreen(this);
    show();
    raise();
    activateWindow();
}

void joinMailingListWindow::startSafeClose()
{
    // Starting a running timer restarts it, so several sentinel navigations in a row still close
    // the window once.
    safeClose->setSingleShot(true);
    safeClose->start();
}

bool joinMailingListWindow::Event_KeyDown(int key)
{
    if (key != 27)
        return false;
    close();
    return true;
}

bool joinMailingListWindow::FileClose_Action()
{
    close();
    return true;
}

void joinMailingListWindow::closeEvent(QCloseEvent *event)
{
    // While the application quits, or when the animation declines, the close goes through at once;
    // otherwise the event is ignored and the window stays open while the animation plays.
    const bool quitting = AppServices::current() && AppServices::current()->isQuitting();
    if (!quitting && closeAnimation->shouldAnimate()) {
        closeAnimation->animate();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool joinMailingListWindow::scheduleShows(qint64 count, qint64 interval)
{
    // The interval == 0 test comes first, so a zero interval never reaches the modulo. With
    // interval 3, counts 1, 2 and 4 give false while 3 and 6 give true; with 0, every count from 0
    // up gives true.
    return count >= interval && (interval == 0 || count % interval == 0);
}

bool joinMailingListWindow::shouldShow()
{
    if (hasInteracted())
        return false;
    // The count is stored before answering, so it rises at every launch until the user interacts;
    // from then on it stays where it was.
    const qint64 count = launchCount() + 1;
    const bool show = scheduleShows(count, showOnLaunchNumber);
    setLaunchCount(count);
    return show;
}

qint64 joinMailingListWindow::launchCount()
{
    return Preferences::mailingListLaunchCount();
}

void joinMailingListWindow::setLaunchCount(qint64 count)
{
    Preferences::setMailingListLaunchCount(count);
}

bool joinMailingListWindow::hasInteracted()
{
    return Preferences::mailingListInteracted();
}

void joinMailingListWindow::setHasInteracted(bool value)
{
    Preferences::setMailingListInteracted(value);
}

const QUrl &joinMailingListWindow::signupConfirmURL()
{
    static const QUrl url(QStringLiteral("https://www.zembrolix.com/signupComplete.html"));
    return url;
}

// The page writes the sentinels without the closing "/"; the web view
// reports them with the host in lower case and a closing "/".
const QUrl &joinMailingListWindow::dontAskAgainSentinel()
{
    static const QUrl url(QStringLiteral("https://mailinglist.zembrolix.dontaskagain/"));
    return url;
}

const QUrl &joinMailingListWindow::laterSentinel()
{
    static const QUrl url(QStringLiteral("https://mailinglist.zembrolix.later/"));
    return url;
}

const QUrl &joinMailingListWindow::closeSentinel()
{
    // Written with a capital letter and no path; normalised() still makes it equal to the
    // lower-case form with a closing "/".
    static const QUrl url(QStringLiteral("https://Mailinglist.zembrolix.close"));
    return url;
}

const QUrl &joinMailingListWindow::pageBaseURL()
{
    static const QUrl url(QStringLiteral("https://www.zembrolix.com/"));
    return url;
}

const QUrl &joinMailingListWindow::signupService()
{
    static const QUrl url(QStringLiteral("https://lists.zembrolix.com/"));
    return url;
}

bool joinMailingListWindow::sameAddress(const QUrl &a, const QUrl &b)
{
    return normalised(a) == normalised(b);
}

joinMailingListWindow::Navigation joinMailingListWindow::navigationFor(const QUrl &url, bool ownPage)
{
    // Sentinels and the confirmation page are checked before ownPage, so they are caught even on
    // the window's own loads.
    if (sameAddress(url, dontAskAgainSentinel()))
        return Navigation::dontAskAgain;
    if (sameAddress(url, laterSentinel()))
        return Navigation::later;
    if (sameAddress(url, closeSentinel()))
        return Navigation::close;
    if (sameAddress(url, signupConfirmURL()))
        return Navigation::confirmation;
    if (ownPage)
        return Navigation::load;
    const QString scheme = url.scheme().toLower();
    // Only https addresses on the sign-up service's host load in the view; plain http to that
    // host, or any other host, goes to openOutside.
    if (scheme == QLatin1String("https") && url.host().compare(signupService().host(), Qt::CaseInsensitive) == 0)
        return Navigation::load;
    return Navigation::openOutside;
}

QString joinMailingListWindow::signupPage()
{
    supporter::initResources();
    QFile file(QStringLiteral(":/supporter/signupPage.html"));
    // When the resource cannot be opened the page text is empty, and the view shows a blank page.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void joinMailingListWindow::setURLOpener(std::function<void(const QUrl &)> opener)
{
    // Passing an empty function restores QDesktopServices as the opener.
    urlOpener() = std::move(opener);
}
