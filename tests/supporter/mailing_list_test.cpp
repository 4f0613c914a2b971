// The mailing-list window's launch schedule, its navigation decisions and
// the sign-up page it holds.
#include "supporter/supporter_fixture.h"

#include <QRegularExpression>

namespace {

using tmtest::SupporterTest;
using Navigation = joinMailingListWindow::Navigation;

// Each row pairs a launch count and an interval with the expected answer. A count that is a
// positive multiple of the interval shows, as 3, 6 and 9 with interval 3. Zero and negative counts
// never show with interval 3. Interval 0 shows for every count from 0 up, but not for -1.
TEST(MailingListSchedule, ShowsWhenTheCountReachesAMultipleOfTheInterval)
{
    struct Case {
        qint64 count, interval;
        bool shows;
    };
    const Case cases[] = {
        {1, 3, false}, {2, 3, false}, {3, 3, true},  {4, 3, false}, {5, 3, false}, {6, 3, true},
        {7, 3, false}, {9, 3, true},  {0, 3, false}, {-3, 3, false}, {-1, 3, false},
        {0, 0, true},  {1, 0, true},  {5, 0, true},  {-1, 0, false}, // 0 shows at every launch
        {1, 1, true},  {2, 2, true},  {2, 4, false},
    };
    // The streamed count and interval name the failing row, since a failing EXPECT_EQ only prints
    // the two booleans.
    for (const Case &c : cases)
        EXPECT_EQ(joinMailingListWindow::scheduleShows(c.count, c.interval), c.shows)
            << c.count << " / " << c.interval;
}

// Each shouldShow call adds one to the stored launch count before it decides. So the first call
// already sees count 1, and shows fall on counts 3 and 6, as with an interval of 3.
TEST_F(SupporterTest, MailingListCountsEveryLaunchUntilTheUserAnswers)
{
    QList<bool> shown;
    QList<qint64> stored;
    for (int launch = 1; launch <= 7; ++launch) {
        shown << joinMailingListWindow::shouldShow();
        stored << joinMailingListWindow::launchCount();
    }
    EXPECT_EQ(shown, (QList<bool>{false, false, true, false, false, true, false}));
    EXPECT_EQ(stored, (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
    // The count must be kept in the preferences as a qint64 variant under exactly this key, or the
    // comparison fails even when the number is 7.
    EXPECT_EQ(Preferences::value(QStringLiteral("maillingList.launchCount")), QVariant(qint64(7)));

    // markAsDone stores the answer under its own key, and every later shouldShow then declines
    // without counting.
    joinMailingListWindow::markAsDone();
    EXPECT_EQ(Preferences::value(QStringLiteral("maillingList.hasInteracted")), QVariant(true));
    // Counting had continued, these four calls would reach 11 and show at 9; instead nothing shows
    // and the count stays at 7.
    for (int launch = 0; launch < 4; ++launch)
        EXPECT_FALSE(joinMailingListWindow::shouldShow());
    EXPECT_EQ(joinMailingListWindow::launchCount(), 7) << "nothing is stored after the answer";
}

TEST_F(SupporterTest, MailingListNegativeCountDelaysAndZeroIntervalShowsAlways)
{
    // Starting at -2, the five calls see counts -1, 0, 1, 2 and 3. Only 3 shows, so a negative
    // start delays the first showing by that many launches.
    joinMailingListWindow::setLaunchCount(-2);
    QList<bool> shown;
    for (int launch = 0; launch < 5; ++launch)
        shown << joinMailingListWindow::shouldShow();
    EXPECT_EQ(shown, (QList<bool>{false, false, false, false, true})); // counts -1, 0, 1, 2, 3

    // With showOnLaunchNumber at 0, every launch shows, yet counting goes on: the two calls take
    // the count from 3 to 5.
    joinMailingListWindow::showOnLaunchNumber = 0;
    EXPECT_TRUE(joinMailingListWindow::shouldShow());
    EXPECT_TRUE(joinMailingListWindow::shouldShow());
    EXPECT_EQ(joinMailingListWindow::launchCount(), 5);
}

TEST(MailingListNavigation, SentinelsInAnyLetterCaseTheConfirmationAndOutsideLinks)
{
    // ownPage marks the window's own loading of its page, as opposed to a link or script
    // navigation inside it.
    struct Case {
        const char *url;
        bool ownPage;
        Navigation expected;
    };
    // The scheme and host compare in any letter case, with or without a trailing slash. A
    // different scheme, path case, extra path or query turns a sentinel into an ordinary outside
    // link.
    const Case cases[] = {
        // As the page writes them, as the web view reports them, and shouted.
        {"https://mailinglist.zembrolix.DontAskAgain", false, Navigation::dontAskAgain},
        {"https://mailinglist.zembrolix.dontaskagain/", false, Navigation::dontAskAgain},
        {"HTTPS://MAILINGLIST.ZEMBROLIX.DONTASKAGAIN/", false, Navigation::dontAskAgain},
        {"https://mailinglist.zembrolix.later", false, Navigation::later},
        {"https://mailinglist.zembrolix.later/", false, Navigation::later},
        {"https://MailingList.Zembrolix.LATER/", false, Navigation::later},
        {"https://Mailinglist.zembrolix.close", false, Navigation::close},
        {"https://mailinglist.zembrolix.close/", false, Navigation::close},
        {"https://www.zembrolix.com/signupComplete.html", false, Navigation::confirmation},
        {"https://WWW.Zembrolix.COM/signupComplete.html", false, Navigation::confirmation},
        // Paths keep their case; extra parts make another address.
        {"https://www.zembrolix.com/signupcomplete.html", false, Navigation::openOutside},
        {"https://mailinglist.zembrolix.later/again", false, Navigation::openOutside},
        {"http://mailinglist.zembrolix.later/", false, Navigation::openOutside},
        {"https://mailinglist.zembrolix.later/?x=1", false, Navigation::openOutside},
        // The sign-up service stays in the window; the rest goes to the browser.
        {"https://lists.zembrolix.com/signups/subscribe/5f0c2a9be17d4c6a8e3b90d4a1c7f268?callback=c", false,
         Navigation::load},
        {"http://lists.zembrolix.com/signups/subscribe/x", false, Navigation::openOutside},
        {"https://www.zembrolix.com/", false, Navigation::openOutside},
        {"https://example.org/privacy", false, Navigation::openOutside},
        {"file:///etc/passwd", false, Navigation::openOutside},
        // The window's own load of its page.
        {"https://www.zembrolix.com/", true, Navigation::load},
        {"data:text/html;charset=UTF-8,%3Chtml%3E", true, Navigation::load},
        {"https://mailinglist.zembrolix.later/", true, Navigation::later},
    };
    // fromLatin1 is enough because every test address is plain ASCII.
    for (const Case &c : cases)
        EXPECT_EQ(joinMailingListWindow::navigationFor(QUrl(QString::fromLatin1(c.url)), c.ownPage), c.expected)
            << c.url << (c.ownPage ? " (own page)" : "");
}

TEST(MailingListPage, HoldsTheFormTheTextsAndTheSentinels)
{
    const QString page = joinMailingListWindow::signupPage();
    ASSERT_FALSE(page.isEmpty());
    // Each fragment must appear verbatim, so a change to the page's wording, ids or sentinel links
    // fails here and names the missing part.
    for (const char *part : {
             "<meta name=\"color-scheme\" content=\"dark light\">",
             "; background-color: #ECECEC",
             "; color: unset",
             "Join the Zembrolix mailing list",
             "Subscribe to our mailing list, and be informed of new Linux applications, updates and promotions, "
             "right in your mailbox.",
             "id=\"ema_signup_form\"",
             "name=\"signup_form\"",
             "id=\"signup_email\" name=\"signup[email]\"",
             "data-required-field=\"This field is required\"",
             "e-mail address: ",
             "name=\"beacon\"",
             "id=\"dama\"",
             ">Don't Ask Me Again</a>",
             ">Later</a>",
             "value=\"Sign-Up\" id=\"webform_submit_button\"",
             "data-default-text=\"Subscribe\"",
             "data-submitting-text=\"Sending...\"",
             "data-thanks=\"Thank you!\"",
             "href=\"https://mailinglist.zembrolix.DontAskAgain\"",
             "href=\"https://mailinglist.zembrolix.later\"",
             "\"jsonp_callback_\" + Math.round(100000 * Math.random())",
             "DOMContentLoaded",
         })
        EXPECT_TRUE(page.contains(QString::fromUtf8(part))) << part;

    // The form posts to the service's subscribe address with a 32-digit form id.
    const QRegularExpression action(QStringLiteral("action=\"(https://[^\"]+)/signups/subscribe/[0-9a-f]{32}\""));
    // Group 1 captures the scheme and host in front of /signups/subscribe/, so the host can be
    // checked against signupService.
    const QRegularExpressionMatch m = action.match(page);
    ASSERT_TRUE(m.hasMatch());
    // The form posts to the same host the window lets load in place, so the sign-up stays inside
    // the window.
    EXPECT_EQ(QUrl(m.captured(1)).host(), joinMailingListWindow::signupService().host());
    // The grey background comes before anything else the window might cut.
    EXPECT_LT(page.indexOf(QStringLiteral("; background-color: #ECECEC")), page.indexOf(QStringLiteral("body {")));
}

} // namespace
