// The shared preview panel as windows drive it.
#include "services/preview_panel.h"

#include "native/system_log.h"

#include "common/fixture.h"
#include "common/wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace {

// Collects the system log lines written while it lives.
struct LogLines {
    // Lines are appended in arrival order, so a test can compare everything logged with one
    // expected list.
    QStringList lines;
    LogLines()
    {
        // The lambda captures this, so the observer has to be cleared before the object goes; the
        // destructor does that by passing a null observer.
        native::setLogObserver([this](const QString &line) { lines << line; });
    }
    ~LogLines() { native::setLogObserver(nullptr); }
};

// A window that previews one path, with a text area and a check box.
class PreviewingWindow : public QWidget, public PreviewPanel::Source {
public:
    QTextEdit *text = new QTextEdit(this);
    QCheckBox *box = new QCheckBox(this);
    QString item;
    // Counts every previewPath call. It is mutable because the override is const, and tests read
    // it to show that a panel that declined never asked the window for a path.
    mutable int questions = 0;

    // Moves the check box below the text area so the two children do not share the top-left
    // corner.
    PreviewingWindow() { box->move(0, 200); }
    QString previewPath() const override
    {
        ++questions;
        return item;
    }
    // Shows and activates the window and gives `focus` the keyboard focus. It then waits until the
    // application reports that widget as focused, because activation and focus arrive
    // asynchronously, and the panel's choice of controller reads the focus.
    void activate(QWidget *focus)
    {
        show();
        activateWindow();
        focus->setFocus();
        tmtest::waitFor([focus] { return QApplication::focusWidget() == focus; });
    }
};

// The panel installed; each test ends with it hidden.
struct PanelFixture : ::testing::Test {
    tmtest::ScratchDir dir;
    // install runs before every fixture test; the first test shows that a repeated install only
    // logs and changes nothing.
    void SetUp() override { PreviewPanel::install(); }
    void TearDown() override
    {
        // Hides only when shown, so a test that has already hidden the panel is not hidden a
        // second time.
        if (PreviewPanel::isShown())
            PreviewPanel::hide();
    }
};

} // namespace

// Runs first: the panel is installed once per process.
TEST(PreviewPanelInstall, AttachingBeforeInstallLogsAndASecondInstallChangesNothing)
{
    // Depends on this test running before any fixture test in the process, because the installed
    // state is never undone here.
    ASSERT_FALSE(PreviewPanel::isInstalled()) << "this test must run before any other installs the panel";
    PreviewingWindow w;
    w.item = QStringLiteral("/");
    LogLines log;
    // Attaching before install writes only the log line checked below.
    PreviewPanel::attach(&w, &w, {w.text});
    EXPECT_EQ(log.lines, QStringList{"ZBQLPreviewController.ZBQLPreviewPanelDataSource.create We've not "
                                     "hacked into the Vorn Window or TextView yet"});

    PreviewPanel::install();
    EXPECT_TRUE(PreviewPanel::isInstalled());
    w.activate(w.text);
    PreviewPanel::show();
    // Even once installed and with the window active, the earlier attach is not honoured, so show
    // finds no controller.
    EXPECT_EQ(PreviewPanel::controller(), nullptr) << "attached before the install: takes no part";
    PreviewPanel::hide();

    log.lines.clear();
    // A second install only logs; isInstalled stays true.
    PreviewPanel::install();
    EXPECT_EQ(log.lines, QStringList{"ZBQLPreviewController.hack we're already hacked in"});
}

TEST_F(PanelFixture, TheTextAreaAnswersFirstAndTogglingShowsAndHidesTheItem)
{
    tmtest::writeFile(dir / "notes.txt", "some notes");
    PreviewingWindow w;
    w.item = tmtest::q(dir / "notes.txt");
    PreviewPanel::attach(&w, &w, {w.text});
    w.activate(w.text);

    PreviewPanel::toggle();
    ASSERT_TRUE(PreviewPanel::isShown());
    // The focused text area is in the attached list, so it becomes the controller instead of the
    // window.
    EXPECT_EQ(PreviewPanel::controller(), w.text);
    EXPECT_EQ(PreviewPanel::shownPath(), tmtest::q(dir / "notes.txt"));
    EXPECT_EQ(PreviewPanel::shownKind(), "text");

    // The second toggle both hides the panel and clears the controller.
    PreviewPanel::toggle();
    EXPECT_FALSE(PreviewPanel::isShown());
    EXPECT_EQ(PreviewPanel::controller(), nullptr);
    PreviewPanel::detach(&w);
}

TEST_F(PanelFixture, AControlNotAttachedLeavesControlToItsWindow)
{
    tmtest::writeFile(dir / "a.txt", "a");
    PreviewingWindow w;
    w.item = tmtest::q(dir / "a.txt");
    PreviewPanel::attach(&w, &w, {w.text});
    // The check box has the focus but is not in the attached list, so the window itself becomes
    // the controller.
    w.activate(w.box);
    PreviewPanel::show();
    EXPECT_EQ(PreviewPanel::controller(), &w);
    EXPECT_EQ(PreviewPanel::shownPath(), tmtest::q(dir / "a.txt"));
    PreviewPanel::detach(&w);
}

TEST_F(PanelFixture, AWindowNotAttachedOrDetachedDeclines)
{
    PreviewingWindow w;
    w.item = QStringLiteral("/");
    w.activate(w.text);
    PreviewPanel::show();
    EXPECT_EQ(PreviewPanel::controller(), nullptr) << "never attached";
    // When no window takes control, the shown kind is an empty string.
    EXPECT_EQ(PreviewPanel::shownKind(), "");
    PreviewPanel::hide();

    PreviewPanel::attach(&w, &w, {w.text});
    PreviewPanel::detach(&w);
    PreviewPanel::show();
    EXPECT_EQ(PreviewPanel::controller(), nullptr) << "detached";
    // Neither show asked the window for its path: the counter stayed at zero.
    EXPECT_EQ(w.questions, 0);
}

TEST_F(PanelFixture, ReloadAsksTheWindowAgainAndNoItemShowsNothing)
{
    tmtest::writeFile(dir / "a.txt", "a");
    PreviewingWindow w;
    // item is left empty, so previewPath answers with an empty string and the panel shows nothing.
    PreviewPanel::attach(&w, &w, {w.text});
    w.activate(w.text);
    PreviewPanel::show();
    ASSERT_EQ(PreviewPanel::controller(), w.text);
    EXPECT_EQ(PreviewPanel::shownPath(), "") << "no item";
    EXPECT_EQ(PreviewPanel::shownKind(), "");

    w.item = tmtest::q(dir / "a.txt");
    // reload asks the window for its path again and shows the new item without hiding and showing
    // the panel.
    PreviewPanel::reload();
    EXPECT_EQ(PreviewPanel::shownPath(), w.item);
    EXPECT_EQ(PreviewPanel::shownKind(), "text");
    PreviewPanel::detach(&w);
}

TEST_F(PanelFixture, AFifoAsTheItemDoesNotBlock)
{
    // Makes a FIFO that nothing writes to, so anything that waits to read its content would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    PreviewingWindow w;
    w.item = tmtest::q(dir / "pipe");
    // Attached with no controls, so the focused text area is not one of the window's controls.
    PreviewPanel::attach(&w, &w, {});
    w.activate(w.text);
    QElapsedTimer clock;
    clock.start();
    PreviewPanel::toggle();
    EXPECT_EQ(PreviewPanel::shownKind(), "icon");
    // The FIFO comes out as an icon, and the toggle returns within 2000 ms instead of waiting on
    // the pipe.
    EXPECT_LT(clock.elapsed(), 2000);
    PreviewPanel::detach(&w);
}

TEST_F(PanelFixture, HidingOrDestroyingTheControllersWindowEndsControlAndHidesThePanel)
{
    tmtest::writeFile(dir / "a.txt", "a");
    auto w = std::make_unique<PreviewingWindow>();
    w->item = tmtest::q(dir / "a.txt");
    PreviewPanel::attach(w.get(), w.get(), {w->text});
    w->activate(w->text);
    PreviewPanel::show();
    ASSERT_NE(PreviewPanel::controller(), nullptr);
    // Hiding the controlling window, with no other call, hides the panel and ends control.
    w->hide();
    EXPECT_FALSE(PreviewPanel::isShown());
    EXPECT_EQ(PreviewPanel::controller(), nullptr);

    w->activate(w->text);
    PreviewPanel::show();
    ASSERT_TRUE(PreviewPanel::isShown());
    // Destroying the window without calling detach must also hide the panel and clear the
    // controller.
    w.reset();
    EXPECT_FALSE(PreviewPanel::isShown()) << "the window went away without detaching";
    EXPECT_EQ(PreviewPanel::controller(), nullptr);
}
