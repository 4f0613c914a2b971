// The mailing-list window with its real web view: the built-in page loads
// from the maker's web origin, its sentinel links close the window, the
// Help showing hides "Don't Ask Me Again", outside links go to the browser.
// Runs offscreen; as root the web engine's sandbox is off (as in the program).
#include "app_shell/menu_bar.h"
#include "app_shell/shortcut_press.h"
#include "common/wait.h"
#include "native/system_log.h"
#include "supporter/shell_hooks.h"
#include "supporter/supporter_fixture.h"
#include "common/text_contrast.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// Before the QApplication exists, as the program does it.
const bool kWebEnginePrepared = (supporter::prepareWebEngine(), true);

using tmtest::SupporterTest;

// Every web request is refused and remembered: the tests never reach the
// network, and see what the page would have fetched.
class OfflineInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    // Only http and https requests are recorded. The built-in page and its data: form are not
    // network fetches, so they neither count as requests nor get blocked.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return; // the page handed over as text
        requested << info.requestUrl();
        if (!(allowLoopback && info.requestUrl().host() == QLatin1String("127.0.0.1")))
            info.block(true);
    }
    // Holds every http or https URL seen since SetUp last cleared it.
    QList<QUrl> requested;
    // Set only by the time-out test, so the page can reach SilentServer and nothing else.
    bool allowLoopback = false;
};

// A server on the loopback interface that takes connections and never
// answers.
class SilentServer {
public:
    // The server listens on a port the system chooses and keeps every accepted socket without
    // writing to it. A client therefore waits until its own time-out runs out.
    SilentServer()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several pending connections, so the loop
            // drains them all.
            while (QTcpSocket *s = server.nextPendingConnection())
                held << s;
        });
    }
    QTcpServer server;
    QList<QTcpSocket *> held; // owned by the server
};

class MailingListWebView : public SupporterTest {
protected:
    // The default profile is shared by every test. The same interceptor is installed each time and
    // its record and loopback switch are reset, so no test sees another's requests.
    void SetUp() override
    {
        SupporterTest::SetUp();
        // Created once for the whole run and never deleted, so the profile never holds a pointer
        // to a freed interceptor.
        static OfflineInterceptor *shared = new OfflineInterceptor;
        interceptor = shared;
        interceptor->requested.clear();
        interceptor->allowLoopback = false;
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(interceptor);
    }

    OfflineInterceptor *interceptor = nullptr;

    // Shows the window and waits until its page has loaded.
    joinMailingListWindow *showLoaded(bool fromHelp)
    {
        // instance() returns the window, creating it if a previous test closed it.
        joinMailingListWindow *w = joinMailingListWindow::instance();
        bool loaded = false;
        // Connected before Show so the first loadFinished cannot be missed. loaded takes ok, so a
        // failed load keeps it false and the wait fails after 30 s.
        const QMetaObject::Connection watch = QObject::connect(
            w->HTMLViewer1->page(), &QWebEnginePage::loadFinished, w, [&loaded](bool ok) { loaded = ok; });
        // Done before Show, so the page is built with the button already hidden. The Help test
        // checks that this causes no script error.
        if (fromHelp)
            w->setDontAskAgainVisible(false);
        w->Show();
        EXPECT_TRUE(tmtest::waitFor([&] { return loaded; }, 30000)) << "the page did not load";
        QObject::disconnect(watch); // the window outlives `loaded`
        return w;
    }

    // Runs the script in the page and blocks for up to 10 s for its result. If the script returns
    // nothing usable, an invalid QVariant comes back.
    QVariant evaluate(joinMailingListWindow *w, const QString &script)
    {
        QVariant result;
        bool done = false;
        w->HTMLViewer1->page()->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(tmtest::waitFor([&] { return done; }, 10000)) << script.toStdString();
        return result;
    }

    // existing() gives null once the window has been destroyed, which is how the tests tell that
    // it closed.
    bool windowGone() { return joinMailingListWindow::existing() == nullptr; }
};

TEST_F(MailingListWebView, LoadsThePageFromTheMakersOriginAndLaterClosesTheWindow)
{
    joinMailingListWindow *w = showLoaded(false);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Join the Zembrolix Mailing List"));
    // The web view fills the window's content from the origin: 500 by 226 pixels.
    EXPECT_EQ(w->HTMLViewer1->geometry(), QRect(0, 0, 500, 226));
    // The page is handed over as text but with pageBaseURL as its address. Its scripts therefore
    // see the maker's https origin, as the next check shows.
    EXPECT_EQ(w->HTMLViewer1->page()->url(), joinMailingListWindow::pageBaseURL());
    // signupPage holds the grey background, but the window's current page does not, so the window
    // cut it before loading.
    EXPECT_FALSE(w->currentPage().contains(QStringLiteral("; background-color: #ECECEC")))
        << "the page has no background of its own";
    EXPECT_EQ(evaluate(w, QStringLiteral("document.location.protocol + '//' + document.location.host")).toString(),
              QStringLiteral("https://www.zembrolix.com"));
    EXPECT_EQ(evaluate(w, QStringLiteral("document.querySelector('h4').textContent")).toString(),
              QStringLiteral("Join the Zembrolix mailing list"));
    EXPECT_EQ(evaluate(w, QStringLiteral("getComputedStyle(document.getElementById('dama')).visibility")).toString(),
              QStringLiteral("visible"));
    EXPECT_TRUE(interceptor->requested.isEmpty()) << "the page fetches nothing of its own";

    // The trailing true gives runJavaScript a plain value to return instead of the click's result.
    evaluate(w, QStringLiteral("document.querySelector('a[href*=\"later\"]').click(); true"));
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 10000));
    EXPECT_FALSE(joinMailingListWindow::hasInteracted()) << "Later leaves the answer open";
    // opened lists the URLs the fixture saw handed to the outside browser; Later must hand none
    // over.
    EXPECT_TRUE(opened.isEmpty());
}

// The example address in the empty e-mail field is small grey text on the
// field's dark ground: as drawn, it reads at 4.5:1.
TEST_F(MailingListWebView, TheFieldsPlaceholderIsReadable)
{
    joinMailingListWindow *w = showLoaded(false);
    const QString field = QStringLiteral("document.getElementById('signup_email')");
    EXPECT_EQ(evaluate(w, field + QStringLiteral(".placeholder")).toString(), QStringLiteral("you@example.com"));
    const QVariantList box =
        evaluate(w, QStringLiteral("(r => [r.left, r.top, r.width, r.height])(%1.getBoundingClientRect())").arg(field))
            .toList();
    ASSERT_EQ(box.size(), 4);
    // Inside the field's border, where the placeholder is drawn.
    const QRect inside = QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt()).adjusted(3, 3, -3, -3);
    QImage picture;
    // Before the field is painted the area is uniform and measures near 1:1. Grabbing again until
    // the ratio exceeds 1.5 waits for the placeholder text to appear.
    ASSERT_TRUE(tmtest::waitFor(
        [&] {
            picture = w->HTMLViewer1->grab().toImage();
            return tmtest::measureTextContrast(picture, inside).ratio > 1.5;
        },
        10000))
        << "the field was never drawn with its placeholder";
    const tmtest::TextContrast seen = tmtest::measureTextContrast(picture, inside);
    EXPECT_GE(seen.ratio, 4.5) << seen.text.name().toStdString() << " on " << seen.background.name().toStdString();
    // Closing through Later leaves no window behind for the next test.
    evaluate(w, QStringLiteral("document.querySelector('a[href*=\"later\"]').click(); true"));
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 10000));
}

TEST_F(MailingListWebView, DontAskAgainIsRememberedAndClosesTheWindow)
{
    joinMailingListWindow *w = showLoaded(false);
    evaluate(w, QStringLiteral("document.querySelector('#dama a').click(); true"));
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 10000));
    // Don't Ask Me Again both closes the window and records the answer, so the next launch will
    // not show it.
    EXPECT_TRUE(joinMailingListWindow::hasInteracted());
    EXPECT_FALSE(joinMailingListWindow::shouldShow());
}

// The page's console messages, while a test listens.
QStringList &consoleMessages()
{
    // A function-local static, so the free message handler below can reach the list without any
    // object.
    static QStringList messages;
    return messages;
}

void keepConsoleMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Qt's web engine logs a page's console output under the "js" category. The category pointer
    // can be null, so it is checked first.
    if (context.category && QLatin1String(context.category) == QLatin1String("js"))
        consoleMessages() << message;
}

TEST_F(MailingListWebView, FromHelpTheDontAskAgainButtonStaysHidden)
{
    consoleMessages().clear();
    // The previous handler is kept so it can be put back once the page has loaded.
    const QtMessageHandler previous = qInstallMessageHandler(keepConsoleMessage);
    joinMailingListWindow *w = showLoaded(true);
    EXPECT_FALSE(w->dontAskAgainVisible());
    // Each poll runs the script again, since the page may apply the hidden state only after
    // loading.
    EXPECT_TRUE(tmtest::waitFor(
        [&] {
            return evaluate(w, QStringLiteral("getComputedStyle(document.getElementById('dama')).visibility"))
                       .toString() == QLatin1String("hidden");
        },
        5000));
    qInstallMessageHandler(previous);
    // Hidden before the page had loaded, too, without a script error.
    EXPECT_EQ(consoleMessages().join(u'\n').toStdString(), "");
}

TEST_F(MailingListWebView, ConfirmationPageIsRememberedAndOutsideLinksGoToTheBrowser)
{
    joinMailingListWindow *w = showLoaded(false);
    // An ordinary link to an outside site is added and clicked, as a user would follow one.
    evaluate(w, QStringLiteral("var a = document.createElement('a'); a.href = 'https://example.org/privacy';"
                               "document.body.appendChild(a); a.click(); true"));
    EXPECT_TRUE(tmtest::waitFor([&] { return !opened.isEmpty(); }, 10000));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/privacy")));
    // The 200 ms gives any wrong in-window navigation time to happen before the page address is
    // checked.
    tmtest::spin(200);
    EXPECT_EQ(w->HTMLViewer1->page()->url(), joinMailingListWindow::pageBaseURL()) << "the window stays on its page";

    QStringList logged;
    // Catches the native log lines the window writes, so the failed load's report can be checked.
    native::setLogObserver([&logged](const QString &line) { logged << line; });
    evaluate(w, QStringLiteral("window.location.href = 'https://www.zembrolix.com/signupComplete.html'; true"));
    EXPECT_TRUE(tmtest::waitFor([] { return joinMailingListWindow::hasInteracted(); }, 10000));
    // The confirmation address is loaded in the window, not the browser, so the interceptor sees
    // the request and blocks it.
    EXPECT_TRUE(tmtest::waitFor([&] { return !interceptor->requested.isEmpty(); }, 10000))
        << "the confirmation page is loaded in the window";
    // Offline here, so its load fails: one log line, and the window stays.
    EXPECT_TRUE(tmtest::waitFor([&] { return !logged.isEmpty(); }, 10000));
    native::setLogObserver(nullptr);
    ASSERT_EQ(logged.size(), 1);
    // The report starts with the window and viewer names and ends with a quoted description
    // followed by a full stop.
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("joinMailingListWindow.HTMLViewer1.Error -")));
    EXPECT_TRUE(logged[0].endsWith(QStringLiteral("\".")));
    EXPECT_FALSE(windowGone()) << "the window stays open on the confirmation page";
    // Still only the privacy link: the confirmation page never went to the browser.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(MailingListWebView, SignUpValidatesThenSendsTheFormAsAJsonpRequest)
{
    // appendChild is wrapped so a script element is kept in window.captured instead of being
    // added. The JSONP request is therefore built but never sent.
    joinMailingListWindow *w = showLoaded(false);
    // The request's script element is kept out of the document: nothing
    // reaches the network.
    evaluate(w, QStringLiteral("window.captured = null;"
                               "var append = document.body.appendChild.bind(document.body);"
                               "document.body.appendChild = function (e) {"
                               "  if (e.tagName === 'SCRIPT') { window.captured = e; return e; }"
                               "  return append(e); };"
                               "document.getElementById('webform_submit_button').click(); true"));
    const QString field = QStringLiteral("document.getElementById('signup_email')");
    const QString button = QStringLiteral("document.getElementById('webform_submit_button')");
    // Submitting with an empty field marks it invalid, swaps its placeholder for the required
    // message and disables the button.
    EXPECT_EQ(evaluate(w, field + QStringLiteral(".className")).toString(), QStringLiteral("required invalid"));
    EXPECT_EQ(evaluate(w, field + QStringLiteral(".placeholder")).toString(), QStringLiteral("This field is required"));
    EXPECT_EQ(evaluate(w, button + QStringLiteral(".value")).toString(),
              QStringLiteral("\u2191 You forgot some required fields"));
    EXPECT_TRUE(evaluate(w, button + QStringLiteral(".disabled")).toBool());
    EXPECT_TRUE(evaluate(w, QStringLiteral("window.captured === null")).toBool()) << "nothing sent";

    // Typing a whole address validates again and lets the form go.
    evaluate(w, field + QStringLiteral(".value = 'someone@example.org';") + field +
                    QStringLiteral(".dispatchEvent(new Event('keyup')); true"));
    EXPECT_EQ(evaluate(w, field + QStringLiteral(".className")).toString(), QStringLiteral("required"));
    EXPECT_EQ(evaluate(w, button + QStringLiteral(".value")).toString(), QStringLiteral("Subscribe"));
    EXPECT_FALSE(evaluate(w, button + QStringLiteral(".disabled")).toBool());
    evaluate(w, button + QStringLiteral(".click(); true"));
    EXPECT_EQ(evaluate(w, button + QStringLiteral(".value")).toString(), QStringLiteral("Sending..."));
    const QString src = evaluate(w, QStringLiteral("window.captured.getAttribute('src')")).toString();
    // The request carries the form id plus .json, a numbered callback, an empty field named by a
    // 32-digit id, the escaped address and utf8=✓, in that order.
    const QRegularExpression request(QStringLiteral(
        R"(^https://lists\.zembrolix\.com/signups/subscribe/[0-9a-f]{32}\.json\?callback=(jsonp_callback_\d+)&)"
        R"([0-9a-f]{32}=&signup\[email\]=someone%40example\.org&utf8=%E2%9C%93$)"));
    const QRegularExpressionMatch m = request.match(src);
    ASSERT_TRUE(m.hasMatch()) << src.toStdString();

    // The service answers through the callback.
    evaluate(w, QStringLiteral("window['%1']({ success: true }); true").arg(m.captured(1)));
    EXPECT_EQ(evaluate(w, button + QStringLiteral(".value")).toString(), QStringLiteral("Thank you!"));
    EXPECT_TRUE(evaluate(w, field + QStringLiteral(".disabled")).toBool());
    // The page deletes the callback once it has been answered.
    EXPECT_TRUE(evaluate(w, QStringLiteral("typeof window['%1'] === 'undefined'").arg(m.captured(1))).toBool());
}

TEST_F(MailingListWebView, ASignUpWithoutAnswerSaysSoAndCanBeTriedAgain)
{
    // A shorter time-out keeps the two attempts within the waits below.
    joinMailingListWindow::signupTimeoutMs = 1500;
    SilentServer silent;
    interceptor->allowLoopback = true;
    joinMailingListWindow *w = showLoaded(false);
    const QString field = QStringLiteral("document.getElementById('signup_email')");
    const QString button = QStringLiteral("document.getElementById('webform_submit_button')");
    const QString status = QStringLiteral("document.getElementById('signup_status').textContent");
    // The form is pointed at the silent server, which the interceptor lets through for this test
    // only.
    evaluate(w, QStringLiteral("document.getElementById('ema_signup_form').action = "
                               "'http://127.0.0.1:%1/signups/subscribe/x'; true")
                    .arg(silent.server.serverPort()));
    evaluate(w, field + QStringLiteral(".value = 'someone@example.org'; true"));
    EXPECT_EQ(evaluate(w, status).toString(), QString());

    // Two rounds show that a time-out leaves the form ready for another try. The server then holds
    // one connection, then two.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        evaluate(w, button + QStringLiteral(".click(); true"));
        EXPECT_EQ(evaluate(w, button + QStringLiteral(".value")).toString(), QStringLiteral("Sending..."));
        EXPECT_TRUE(evaluate(w, button + QStringLiteral(".disabled")).toBool());
        ASSERT_TRUE(tmtest::waitFor([&] { return silent.held.size() >= attempt; }, 10000))
            << "the request reached the silent server";
        // The time-out passes: the page says so and offers a new attempt.
        ASSERT_TRUE(tmtest::waitFor(
            [&] { return evaluate(w, button + QStringLiteral(".value")).toString() == QLatin1String("Try Again"); },
            10000));
        EXPECT_FALSE(evaluate(w, button + QStringLiteral(".disabled")).toBool());
        EXPECT_EQ(evaluate(w, status).toString(),
                  QStringLiteral("The mailing list did not answer. Check your connection, then try again or "
                                 "choose Later."));
        // The timed-out request's script element is removed, so a late answer cannot run.
        EXPECT_EQ(evaluate(w, QStringLiteral("document.querySelectorAll('script[src]').length")).toInt(), 0)
            << "the unanswered request is dropped";
    }
    EXPECT_FALSE(windowGone());
    evaluate(w, QStringLiteral("document.querySelector('a[href*=\"later\"]').click(); true"));
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 10000)) << "Later still closes the window";
}

TEST_F(MailingListWebView, EditClearActsOnThePage)
{
    joinMailingListWindow *w = showLoaded(false);
    const QString field = QStringLiteral("document.getElementById('signup_email')");
    evaluate(w, field + QStringLiteral(".value = 'typed';") + field + QStringLiteral(".focus();") + field +
                    QStringLiteral(".select(); true"));
    // dispatch returns true when the window handles the menu command; Clear then empties the
    // focused, selected field in the page.
    EXPECT_TRUE(defaultMenuBar::instance().dispatch(w, QStringLiteral("EditClear")));
    EXPECT_TRUE(tmtest::waitFor([&] { return evaluate(w, field + QStringLiteral(".value")).toString().isEmpty(); },
                                5000));
}

TEST_F(MailingListWebView, EscapeAndFileCloseCloseTheWindow)
{
    joinMailingListWindow *w = showLoaded(false);
    // The shortcut only reaches the window once it is active.
    ASSERT_TRUE(tmtest::waitFor([&] { return w->isActiveWindow(); }, 5000));
    // With no focused widget, the key goes to the window itself.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    EXPECT_TRUE(tmtest::pressShortcut(focus, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 5000));

    w = showLoaded(false);
    // Event_KeyDown returns false for keys other than Escape, so they pass on to the page.
    EXPECT_FALSE(w->Event_KeyDown('a')) << "other keys are not handled";
    EXPECT_TRUE(defaultMenuBar::instance().dispatch(w, QStringLiteral("FileClose")));
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 5000));
}

TEST_F(MailingListWebView, CloseFadesFirstWhenAnimating)
{
    // animate is the fixture's switch for window animations.
    animate = true;
    joinMailingListWindow *w = showLoaded(false);
    w->close();
    // Right after close() the window still exists and is visible while the fade runs, and it goes
    // only when the fade ends.
    EXPECT_FALSE(windowGone()) << "the fade plays before the window goes";
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 5000));
}

} // namespace
