// The mailing-list window with its real web view: the built-in page loads
// from the maker's web origin, its sentinel links close the window, the
// Help showing hides "Don't Ask Me Again", outside links go to the browser.
// Runs offscreen; as root the web engine's sandbox is off (as in the program).
#include "app_shell/menu_bar.h"
#include "app_shell/shortcut_press.h"
#include "common/wait.h"
#include "supporter/shell_hooks.h"
#include "supporter/supporter_fixture.h"

#include <QApplication>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Before the QApplication exists, as the program does it.
const bool kWebEnginePrepared = (supporter::prepareWebEngine(), true);

using tmtest::SupporterTest;

class MailingListWebView : public SupporterTest {
protected:
    // Shows the window and waits until its page has loaded.
    joinMailingListWindow *showLoaded(bool fromHelp)
    {
        joinMailingListWindow *w = joinMailingListWindow::instance();
        bool loaded = false;
        QObject::connect(w->HTMLViewer1->page(), &QWebEnginePage::loadFinished, w,
                         [&loaded](bool ok) { loaded = ok; });
        if (fromHelp)
            w->setDontAskAgainVisible(false);
        w->Show();
        EXPECT_TRUE(tmtest::waitFor([&] { return loaded; }, 30000)) << "the page did not load";
        return w;
    }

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

    bool windowGone() { return joinMailingListWindow::existing() == nullptr; }
};

TEST_F(MailingListWebView, LoadsThePageFromTheMakersOriginAndLaterClosesTheWindow)
{
    joinMailingListWindow *w = showLoaded(false);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Join the Zembrolix Mailing List"));
    EXPECT_EQ(w->HTMLViewer1->geometry(), QRect(0, 0, 500, 226));
    EXPECT_EQ(w->HTMLViewer1->page()->url(), joinMailingListWindow::pageBaseURL());
    EXPECT_FALSE(w->currentPage().contains(QStringLiteral("; background-color: #ECECEC")))
        << "the page has no background of its own";
    EXPECT_EQ(evaluate(w, QStringLiteral("document.location.protocol + '//' + document.location.host")).toString(),
              QStringLiteral("https://www.zembrolix.com"));
    EXPECT_EQ(evaluate(w, QStringLiteral("document.querySelector('h4').textContent")).toString(),
              QStringLiteral("Join the Zembrolix mailing list"));
    EXPECT_EQ(evaluate(w, QStringLiteral("getComputedStyle(document.getElementById('dama')).visibility")).toString(),
              QStringLiteral("visible"));

    evaluate(w, QStringLiteral("document.querySelector('a[href*=\"later\"]').click(); true"));
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 10000));
    EXPECT_FALSE(joinMailingListWindow::hasInteracted()) << "Later leaves the answer open";
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MailingListWebView, DontAskAgainIsRememberedAndClosesTheWindow)
{
    joinMailingListWindow *w = showLoaded(false);
    evaluate(w, QStringLiteral("document.querySelector('#dama a').click(); true"));
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 10000));
    EXPECT_TRUE(joinMailingListWindow::hasInteracted());
    EXPECT_FALSE(joinMailingListWindow::shouldShow());
}

TEST_F(MailingListWebView, FromHelpTheDontAskAgainButtonStaysHidden)
{
    joinMailingListWindow *w = showLoaded(true);
    EXPECT_FALSE(w->dontAskAgainVisible());
    EXPECT_TRUE(tmtest::waitFor(
        [&] {
            return evaluate(w, QStringLiteral("getComputedStyle(document.getElementById('dama')).visibility"))
                       .toString() == QLatin1String("hidden");
        },
        5000));
}

TEST_F(MailingListWebView, ConfirmationPageIsRememberedAndOutsideLinksGoToTheBrowser)
{
    joinMailingListWindow *w = showLoaded(false);
    evaluate(w, QStringLiteral("var a = document.createElement('a'); a.href = 'https://example.org/privacy';"
                               "document.body.appendChild(a); a.click(); true"));
    EXPECT_TRUE(tmtest::waitFor([&] { return !opened.isEmpty(); }, 10000));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/privacy")));
    tmtest::spin(200);
    EXPECT_EQ(w->HTMLViewer1->page()->url(), joinMailingListWindow::pageBaseURL()) << "the window stays on its page";

    evaluate(w, QStringLiteral("window.location.href = 'https://www.zembrolix.com/signupComplete.html'; true"));
    EXPECT_TRUE(tmtest::waitFor([] { return joinMailingListWindow::hasInteracted(); }, 10000));
    tmtest::spin(100);
    EXPECT_FALSE(windowGone()) << "the window stays open on the confirmation page";
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(MailingListWebView, EscapeAndFileCloseCloseTheWindow)
{
    joinMailingListWindow *w = showLoaded(false);
    ASSERT_TRUE(tmtest::waitFor([&] { return w->isActiveWindow(); }, 5000));
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    EXPECT_TRUE(tmtest::pressShortcut(focus, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 5000));

    w = showLoaded(false);
    EXPECT_FALSE(w->Event_KeyDown('a')) << "other keys are not handled";
    EXPECT_TRUE(defaultMenuBar::instance().dispatch(w, QStringLiteral("FileClose")));
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 5000));
}

TEST_F(MailingListWebView, CloseFadesFirstWhenAnimating)
{
    animate = true;
    joinMailingListWindow *w = showLoaded(false);
    w->close();
    EXPECT_FALSE(windowGone()) << "the fade plays before the window goes";
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(tmtest::waitFor([&] { return windowGone(); }, 5000));
}

} // namespace
