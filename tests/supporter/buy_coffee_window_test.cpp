// The donation window: layout of the slide-in, tint, background, buttons,
// Escape and the stored "bought" flag.
#include "utilities/contrast.h"
#include "common/fixture.h"
#include "common/wait.h"
#include "supporter/supporter_fixture.h"
#include "ui_components/animation_context.h"
#include "ui_components/control_animator.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>

#include <unistd.h>

namespace {

using tmtest::SupporterTest;
using Tops = buyCoffeeWindow::SlideInLayout;

// Reads /proc/self/exe to find this test program's own file so it can be started again as a child.
// The buffer keeps one byte spare, and a failed readlink (-1) gives an empty string.
std::string selfPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? n : 0);
}

TEST(DonationLayout, ControlsShareTheSpaceAboveTheNoteInFourGaps)
{
    struct Case {
        int text, buy, cancel, label;
        double gap;
        int textTop, buyTop, cancelTop;
    };
    // The expected tops agree with these rules: gap = (label - text - buy - cancel) / 4, textTop
    // is the gap cut toward zero, and each next top is the previous top plus its height plus the
    // gap, cut to a whole number. For text 40: gap 125 / 4 = 31.25, textTop 31, buyTop 31 + 40 +
    // 31.25 = 102.25 -> 102, cancelTop 102 + 180 + 31.25 -> 313. The last case gives -8.75 -> -8,
    // which shows the cut is toward zero.
    const Case cases[] = {
        {60, 180, 20, 365, 26.25, 26, 112, 318}, // 26.25 + 60 + 26.25 = 112.5 -> 112
        {83, 180, 20, 365, 20.5, 20, 123, 323},
        {40, 180, 20, 365, 31.25, 31, 102, 313},
        {200, 180, 20, 365, -8.75, -8, 183, 354}, // a text too tall overlaps; nothing clamps
    };
    for (const Case &c : cases) {
        const Tops t = buyCoffeeWindow::slideInLayout(c.text, c.buy, c.cancel, c.label);
        EXPECT_DOUBLE_EQ(t.gap, c.gap) << c.text;
        EXPECT_EQ(t.textTop, c.textTop) << c.text;
        EXPECT_EQ(t.buyTop, c.buyTop) << c.text;
        EXPECT_EQ(t.cancelTop, c.cancelTop) << c.text;
    }
}

TEST_F(SupporterTest, DonationWindowOpensWithItsDesignAndTheTextsInPlace)
{
    buyCoffeeWindow w;
    EXPECT_EQ(w.size(), QSize(400, 400));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Lists of windows and screen readers name it, never "Untitled".
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Buy Zembrolix a cup of coffee"));
    EXPECT_TRUE(w.isModal());
    EXPECT_EQ(w.tint(), buyCoffeeWindow::kInitialTint);
    EXPECT_EQ(w.cancelButton->text(), QStringLiteral("Maybe Later"));
    EXPECT_EQ(w.buyButton->text(), QStringLiteral("Buy us a coffee - $1.99"));
    // Return goes to "Maybe Later". With autoDefault off, a focused button does not take the
    // default role from it.
    EXPECT_TRUE(w.cancelButton->isDefault()) << "Return never opens the store";
    EXPECT_FALSE(w.cancelButton->autoDefault());
    EXPECT_EQ(w.buyButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_FALSE(w.buyButton->icon().isNull()) << "the cup picture";
    EXPECT_EQ(w.buyButton->iconSize(), QSize(128, 128));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("Price is in USD and without sales tax.\nTransactions handled by ") +
                                    buyCoffeeWindow::paymentVendorName());
    const QString text = w.TextArea1->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("If "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" helped you\nPlease buy us a coffee to keep us going, while we "
                                             "develop useful and fun applications for Linux.")))
        << text.toStdString();

    // Without animations the controls stand at their final places at once.
    const int textHeight = w.TextArea1->height();
    EXPECT_GT(textHeight, 30);
    // Uses the text area's real height with the fixed button heights and the note's top at 365,
    // the same values that the layout test checks.
    const Tops t = buyCoffeeWindow::slideInLayout(textHeight, 180, 20, 365);
    // Each control is centred in the 400-wide window: text and note at 20 + 360 / 2, buy at 104 +
    // 192 / 2 and cancel at 140 + 120 / 2 all give x = 200.
    EXPECT_EQ(w.TextArea1->geometry(), QRect(20, t.textTop, 360, textHeight));
    EXPECT_EQ(w.buyButton->geometry(), QRect(104, t.buyTop, 192, 180));
    EXPECT_EQ(w.cancelButton->geometry(), QRect(140, t.cancelTop, 120, 20));
    EXPECT_EQ(w.Label1->geometry(), QRect(20, 365, 360, 35));
    // A gap of at least 5 points means the text, buttons and cancel fit above the note without
    // overlapping.
    EXPECT_GE(t.gap, 5.0) << "the texts fit above the price note";
}

TEST_F(SupporterTest, DonationTintGivesTheGradientAndShadowColours)
{
    struct Case {
        buyCoffeeWindow::ColorValue tint;
        QColor end, shadow;
    };
    // The gradient end takes the tint's colour with alpha 34, and the shadow takes it with alpha
    // 128. The second case has a nonzero top byte but the same colour as the first, and it expects
    // the same results.
    const Case cases[] = {
        {buyCoffeeWindow::kShellTint, QColor(234, 208, 72, 34), QColor(234, 208, 72, 128)},
        {0xFFEAD048u, QColor(234, 208, 72, 34), QColor(234, 208, 72, 128)}, // its transparency is ignored
        {buyCoffeeWindow::kInitialTint, QColor(0x72, 0xFC, 0xD5, 34), QColor(0x72, 0xFC, 0xD5, 128)},
    };
    // One window is reused, so each setTint call must update both the gradient and the shadow.
    buyCoffeeWindow w;
    for (const Case &c : cases) {
        w.setTint(c.tint);
        EXPECT_EQ(w.tint(), c.tint);
        ASSERT_EQ(w.gradient().size(), 2);
        EXPECT_EQ(w.gradient()[0].first, 0.0);
        // The gradient always starts at fully transparent white.
        EXPECT_EQ(w.gradient()[0].second, QColor::fromRgbF(1, 1, 1, 0));
        EXPECT_EQ(w.gradient()[1].first, 1.0);
        EXPECT_EQ(w.gradient()[1].second.rgba(), c.end.rgba()) << std::hex << c.tint;
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(w.buyButton->graphicsEffect());
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->color().rgba(), c.shadow.rgba()) << std::hex << c.tint;
        EXPECT_EQ(shadow->blurRadius(), 15);
        EXPECT_EQ(shadow->offset(), QPointF(0, 0));
    }
}

TEST_F(SupporterTest, DonationBackgroundIsClearInTheMiddleTintedAtTheCornersWithAStripeEvery4Points)
{
    buyCoffeeWindow w;
    // A black background plus a pure red tint leave green near zero in the backdrop, so the stripe
    // count below can read the green channel.
    QPalette black = w.palette();
    black.setColor(QPalette::Window, Qt::black);
    w.setPalette(black);
    w.setTint(TAV2020::makeColor(255, 0, 0));
    // The controls are hidden so the grab shows only the backdrop.
    w.TextArea1->hide();
    w.buyButton->hide();
    w.cancelButton->hide();
    w.Label1->hide();
    const QImage picture = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grab is in pixels: 400 points times the device pixel ratio.
    ASSERT_EQ(picture.height(), 400 * picture.devicePixelRatio());

    // Rows 1 and 2 lie between stripes: only the gradient shows there.
    EXPECT_GE(qRed(picture.pixel(1, 1)), 28) << "tinted toward the corner";
    EXPECT_LE(qRed(picture.pixel(200, 201)), 2) << "clear in the middle";

    // A stripe (pen 2) at y covers the rows y - 1 and y; count the bands of
    // brighter rows in a column where the gradient hardly changes.
    int bands = 0;
    bool inBand = false;
    // Counts rising edges: a band starts each time a stripe row follows a row that is not a
    // stripe, so a two-row stripe counts once.
    for (int y = 0; y < picture.height(); ++y) {
        const int value = qGreen(picture.pixel(200, y));
        const bool stripe = value >= 3;
        if (stripe && !inBand)
            ++bands;
        inBand = stripe;
    }
    // Stripes every 4 points from 0 through 400 make 400 / 4 + 1 = 101 bands.
    EXPECT_EQ(bands, 101) << "y = 0, 4, ..., 400: the line at 400 is drawn";
}

// The subtitle and the price note are small text: 4.5 to 1 against every
// pixel of the background where they rest, in the program's dark appearance
// and the toolkit's light one, for both tints.
TEST_F(SupporterTest, DonationSmallTextIsReadableOnItsBackground)
{
    // The dark program palette and the style's light palette, each with two tints, give four
    // windows to check.
    for (const QPalette &palette : {tmtest::programPalette(), QApplication::style()->standardPalette()}) {
        tmtest::PaletteScope scope(palette);
        for (const auto tint : {buyCoffeeWindow::kInitialTint, buyCoffeeWindow::kShellTint}) {
            buyCoffeeWindow w;
            w.setTint(tint);
            // The first grab paints the window, so the text colours are those of a shown window.
            w.grab(); // painted once, as shown
            const QColor note = w.Label1->palette().color(QPalette::WindowText);
            // The subtitle is the second block; the first block is the line starting "If ".
            const QTextBlock subtitleBlock = w.TextArea1->document()->firstBlock().next();
            ASSERT_TRUE(subtitleBlock.text().startsWith(QStringLiteral("Please buy us a coffee")));
            QTextCursor start(subtitleBlock);
            // A cursor's charFormat is the format of the character before it, so stepping one
            // character reads the subtitle's first character.
            start.movePosition(QTextCursor::NextCharacter);
            const QColor subtitle = start.charFormat().foreground().color();
            QTextCursor end(subtitleBlock);
            // At the end of the block the cursor reads the last character's format; matching the
            // first one shows the colour runs through the subtitle.
            end.movePosition(QTextCursor::EndOfBlock);
            EXPECT_EQ(end.charFormat().foreground().color(), subtitle) << "the whole subtitle";

            w.TextArea1->hide();
            w.buyButton->hide();
            w.cancelButton->hide();
            w.Label1->hide();
            // A second grab with the controls hidden gives the backdrop under the places where the
            // texts sit.
            const QImage background = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // At ratio 1, widget geometries index the grabbed pixels directly.
            ASSERT_EQ(background.devicePixelRatio(), 1.0);
            const char *look = palette == tmtest::programPalette() ? "dark" : "light";
            EXPECT_GE(tmtest::lowestContrast(background, w.Label1->geometry(), note), 4.5)
                << look << " " << std::hex << tint << " " << note.name(QColor::HexArgb).toStdString() << " bg " << background.pixelColor(w.Label1->geometry().center()).name().toStdString();
            EXPECT_GE(tmtest::lowestContrast(background, w.TextArea1->geometry(), subtitle), 4.5)
                << look << " " << std::hex << tint << " " << subtitle.name().toStdString();
            // Still the quiet greys of the design, not the title's colour.
            EXPECT_NE(note.rgb(), palette.color(QPalette::WindowText).rgb());
        }
    }
}

// Shown at quit over a window of the program (or none), the donation
// window takes the keyboard at once: Escape and Return, pressed without a
// click, reach it through the focus and both mean "Maybe Later".
TEST_F(SupporterTest, DonationTakesTheFocusAndAnswersEscapeAndReturn)
{
    // Each key gets fresh windows, so the second pass does not depend on the first.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
        QWidget before;
        before.show();
        before.activateWindow();
        ASSERT_TRUE(tmtest::waitFor([&] { return before.isActiveWindow(); }));

        // Parented to the active window, as when it is shown at quit over a program window.
        buyCoffeeWindow w(&before);
        w.show();
        ASSERT_TRUE(tmtest::waitFor([&] { return w.isActiveWindow(); })) << "the window took the focus";
        // The cancel button holds the focus with no click, so the keys below reach it.
        ASSERT_EQ(QApplication::focusWidget(), w.cancelButton);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The events go to whatever widget has the focus, the way a real key press is delivered.
        QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &release);
        EXPECT_TRUE(tmtest::waitFor([&] { return !w.isVisible(); }));
        EXPECT_EQ(w.result(), QDialog::Rejected);
        EXPECT_FALSE(buyCoffeeWindow::bought());
        EXPECT_TRUE(opened.isEmpty()) << "no store page";
    }
}

TEST_F(SupporterTest, DonationBuyOpensTheStoreAndAltClickConfirms)
{
    buyCoffeeWindow w;
    w.show();
    // A plain click opens exactly one URL and leaves the window and the bought flag as they were.
    w.buyButton->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], buyCoffeeWindow::storeURL());
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(opened[0].path(), QStringLiteral("/coffee"));
    EXPECT_TRUE(w.isVisible()) << "a plain click keeps the window open";
    EXPECT_FALSE(buyCoffeeWindow::bought());
    EXPECT_TRUE(thanks.isEmpty());

    // A fixture flag that makes the option key read as held.
    optionDown = true;
    w.buyButton->click();
    // The confirming click opens no second URL; it shows the thanks and sets the bought flag.
    EXPECT_EQ(opened.size(), 1) << "no browser for the donor's confirmation";
    ASSERT_EQ(thanks.size(), 1);
    EXPECT_TRUE(thanks[0].startsWith(QStringLiteral("Thank you for buying us a cup of coffee\n\nWe cannot continue "
                                                    "developing software for Linux without the support of people "
                                                    "like you.\nThank You\n\n")))
        << thanks[0].toStdString();
    EXPECT_TRUE(buyCoffeeWindow::bought());
    EXPECT_TRUE(tmtest::waitFor([&] { return !w.isVisible(); }));
}

TEST_F(SupporterTest, DonationSlidesInAndOutWhenAnimating)
{
    animate = true;
    buyCoffeeWindow w;
    // Before show, the controls wait above the window at negative y.
    EXPECT_LT(w.TextArea1->y(), 0) << "starts above the window";
    EXPECT_LT(w.buyButton->y(), 0);
    w.show();
    const Tops t = buyCoffeeWindow::slideInLayout(w.TextArea1->height(), 180, 20, 365);
    // The animation counts as finished only when no replay is pending and no animation group is
    // playing.
    const auto played = [] {
        return !NSControlAnimator::replayPending() && ui_components::AnimationContext::playingGroups() == 0;
    };
    // Waits up to 1000 ms for the text area to leave its start position, -(height + 20), which
    // shows the slide-in has begun.
    EXPECT_TRUE(tmtest::waitFor([&] { return w.TextArea1->y() != -(w.TextArea1->height() + 20); }, 1000))
        << "the slide-in starts";
    EXPECT_TRUE(tmtest::waitFor(played, 4000));
    EXPECT_EQ(w.TextArea1->y(), t.textTop);
    EXPECT_EQ(w.buyButton->y(), t.buyTop);
    EXPECT_EQ(w.cancelButton->y(), t.cancelTop);

    // Cancel first plays the slide-out; the window hides only after it ends.
    w.cancelButton->click();
    EXPECT_TRUE(w.isVisible()) << "the slide-out plays first";
    EXPECT_TRUE(tmtest::waitFor([&] { return !w.isVisible(); }, 4000));
    // Cancel ends at 420, below the 400-high window, and the text area returns to its start
    // position above it.
    EXPECT_EQ(w.cancelButton->y(), 420);
    EXPECT_EQ(w.TextArea1->y(), -(w.TextArea1->height() + 20));
    EXPECT_EQ(w.Label1->y(), 365) << "the note keeps its place";
}

// Runs only as a child: the DISABLED_ prefix keeps it out of normal runs, and it skips unless
// TM_DONATION_CHILD is set.
TEST(DonationChild, DISABLED_ConfirmOrRead)
{
    const QString mode = qEnvironmentVariable("TM_DONATION_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "only run as a child process";
    if (mode == QLatin1String("confirm")) {
        ASSERT_FALSE(buyCoffeeWindow::bought());
        // With animations off, the option key held and the thank-you presenter silenced, the click
        // confirms without waiting on an animation or a dialog.
        ui_components::setAnimationInUseQuery([] { return false; });
        ui_components::setOptionKeyQuery([] { return true; });
        buyCoffeeWindow::setThankYouPresenter([](const QString &) {});
        buyCoffeeWindow w;
        w.buyButton->click();
        EXPECT_TRUE(buyCoffeeWindow::bought());
    } else {
        EXPECT_TRUE(buyCoffeeWindow::bought());
    }
}

// Two child processes share one XDG_CONFIG_HOME in a scratch folder. "confirm" sets the flag, then
// a new process in "read" must find it set, so the flag has to outlive the first process.
TEST(DonationBought, SurvivesARestart)
{
    tmtest::ScratchDir dir;
    // The offscreen platform lets the child run without a display.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir / "config", "QT_QPA_PLATFORM=offscreen"};
    for (const char *mode : {"confirm", "read"}) {
        std::vector<std::string> childEnv = env;
        childEnv.push_back(std::string("TM_DONATION_CHILD=") + mode);
        const auto run = tmtest::runProgram(
            {selfPath(), "--gtest_filter=DonationChild.DISABLED_ConfirmOrRead", "--gtest_also_run_disabled_tests"},
            false, childEnv);
        EXPECT_EQ(run.exitCode, 0) << mode << run.out << run.err;
        // Also checks that one test passed, because a skipped child exits with 0 too.
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << mode << run.out;
    }
}

} // namespace

// On a screen smaller than the window (400 x 400 at twice the scale on
// 1024 x 600) the window shrinks, its content scrolls, and "Maybe Later"
// and the store button can be scrolled into view.
TEST_F(SupporterTest, DonationOnASmallScreenScrollsWithEveryButtonInReach)
{
    buyCoffeeWindow w;
    // The window can grow no larger than its design size.
    EXPECT_EQ(w.maximumSize(), QSize(400, 400));
    w.resize(300, 220);
    EXPECT_EQ(w.size(), QSize(300, 220));
    auto *scroller = w.findChild<QScrollArea *>(QStringLiteral("contentScroller"));
    ASSERT_NE(scroller, nullptr);
    w.show();
    for (QWidget *control : {static_cast<QWidget *>(w.cancelButton), static_cast<QWidget *>(w.buyButton)}) {
        // Scrolls until the control is in view with no margin; its rectangle mapped into window
        // coordinates must then lie inside the window.
        scroller->ensureWidgetVisible(control, 0, 0);
        const QRect inWindow(control->mapTo(&w, QPoint()), control->size());
        EXPECT_TRUE(QRect(QPoint(), w.size()).contains(inWindow)) << control->objectName().toStdString();
    }
    w.hide();
}

// The backdrop (its gradient and its stripe every 4 points) moves with the
// controls: scrolled by 2, each row of the window shows what the row 2 below
// showed before.
TEST_F(SupporterTest, DonationBackdropScrollsWithItsControls)
{
    buyCoffeeWindow w;
    w.resize(300, 220);
    auto *scroller = w.findChild<QScrollArea *>(QStringLiteral("contentScroller"));
    ASSERT_NE(scroller, nullptr);
    w.TextArea1->hide();
    w.buyButton->hide();
    w.cancelButton->hide();
    w.Label1->hide();
    w.show();
    scroller->verticalScrollBar()->setValue(0);
    const QImage before = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Checks that the scroll really moved by 2, which needs content taller than the 220-high
    // window.
    scroller->verticalScrollBar()->setValue(2);
    ASSERT_EQ(scroller->verticalScrollBar()->value(), 2);
    const QImage after = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(before.devicePixelRatio(), 1.0);
    int moved = 0;
    // Compares rows 0 to 197 in three columns: each row after the scroll must equal the row 2
    // below it before.
    for (int y = 0; y + 2 < 200; ++y)
        for (const int x : {1, 100, 150}) {
            EXPECT_EQ(after.pixel(x, y), before.pixel(x, y + 2)) << x << "," << y;
            moved += after.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
        }
    // More than 100 changed pixels show the backdrop really moved, so a uniform backdrop cannot
    // pass the comparison.
    EXPECT_GT(moved, 100) << "the stripes are in other rows than before";
    w.hide();
}
