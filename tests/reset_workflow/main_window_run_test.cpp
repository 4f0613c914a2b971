// Whole resets started from the main window on fixture trees.
#include "reset_workflow/main_window.h"

#include "app_shell/qt_print.h"
#include "app_shell/scratch_config.h"
#include "common/wait.h"
#include "common/fake_elevation.h"
#include "common/fixture.h"
#include "inspection/item_report.h"
#include "inspection/text_window.h"
#include "reset_workflow/reset_run.h"
#include "reset_workflow/window_controls.h"
#include "reset_workflow/window_fixture.h"
#include "ui_components/animation_settings.h"
#include "ui_components/scanner_graphic.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a fresh tree: a top folder at 0700 holding "inner" with notes.txt and run.sh,
// both 0600, so a reset's mode changes show up on every entry; defaults are reset and the
// option-key query always answers false.
struct RunFixture {
    tmtest::ScratchDir tree;
    std::unique_ptr<mainWindow> window;
    RunFixture()
    {
        tmtest::freshDefaults();
        ui_components::setOptionKeyQuery([] { return false; });
        window = std::make_unique<mainWindow>();
        // Turned off so a close, as in the cancel test, does not delete the window that the
        // unique_ptr owns and deletes at the end of the test.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // The window runs the real built tools unless a test points it at another helper folder.
        window->run().setHelperFolder(QString::fromStdString(tmtest::builtProgram("")).chopped(1));
        mkdir((tree / "inner").c_str(), 0700);
        tmtest::writeFile(tree / "inner/notes.txt", "text", 0600);
        tmtest::writeFile(tree / "inner/run.sh", "#!/bin/sh\necho hi\n", 0600);
        chmod(tree.path().c_str(), 0700);
    }
    QString item() const { return QString::fromStdString(tree.path()); }
    // True for any of the three end states, so waits stop on success, snag and cancel alike.
    bool finished() const
    {
        const windowState s = window->state();
        return s == windowState::resetComplete || s == windowState::hitSnag ||
               s == windowState::resetCancelled;
    }
    QString log() const { return window->windowLog().join('\n'); }
    // Shows the window on the item with its information window open.
    textWindow *showWithInfoWindow()
    {
        window->setFile(itemPath(item()));
        window->show();
        // The Info button opens the information window, which myInfoWindow returns; callers assert
        // that it is not null.
        ctl::infoButton(*window)->click();
        return window->myInfoWindow();
    }
    // Clears the option-key override so later tests do not inherit a key that is never down.
    ~RunFixture() { ui_components::setOptionKeyQuery({}); }
};

// A helper folder whose kthelper reports problems and ends with `exitStatus`;
// the other tools are the real ones unless a stand-in is given.
std::string fakeHelperFolder(const tmtest::ScratchDir &dir, int exitStatus = 0, const char *chflags = nullptr)
{
    // The fake kthelper prints a first line, a status line, an error line and a system chatter
    // line, then exits with the given status; the run tests check which of these reach the log and
    // in what form.
    tmtest::writeFile(dir / "kthelper",
                      "#!/bin/sh\n"
                      "echo 'kthelper 1.0.0.0.29'\n"
                      "echo 'status:Scanned 3...'\n"
                      "echo 'error:Failed to reset permissions \"inner/notes.txt\"'\n"
                      "echo '2026-12-16 04:00:00.123 kthelper[4321:7f0a] ApplePersistenceIgnoreState: Existing state "
                      "will not be touched. New state will be written to /tmp/kthelper.savedState'\n"
                      "exit " + std::to_string(exitStatus) + "\n",
                      0755);
    // Every other tool is a symlink to the built one, except chflags, which becomes a script with
    // the given body when one is passed.
    for (const char *tool : {"chflags", "xattr", "clearacl", "chownwalk"}) {
        if (chflags && std::string(tool) == "chflags")
            tmtest::writeFile(dir / tool, std::string("#!/bin/sh\n") + chflags + "\n", 0755);
        else
            symlink(tmtest::builtProgram(tool).c_str(), (dir / tool).c_str());
    }
    return dir.path();
}

} // namespace

TEST(MainWindowRun, AResetFromTheWindowEndsComplete)
{
    RunFixture f;
    f.window->setFile(itemPath(f.item()));
    // setFile on a readable folder puts the window in itemReady before the click.
    ASSERT_EQ(f.window->state(), windowState::itemReady);
    ctl::resetButton(*f.window)->click();
    EXPECT_TRUE(f.window->isBusy());
    EXPECT_EQ(ctl::caption(ctl::resetButton(*f.window)), "Cancel");
    EXPECT_TRUE(ctl::iconDisplay(*f.window)->isRunning());
    for (QCheckBox *box : ctl::optionBoxes(*f.window))
        EXPECT_FALSE(box->isEnabled());
    ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 30000)) << f.log().toStdString();

    EXPECT_EQ(f.window->state(), windowState::resetComplete) << f.log().toStdString();
    EXPECT_EQ(ctl::statusText(*f.window)->text(), QString::fromUtf8("\u2713 Reset Complete"));
    EXPECT_EQ(ctl::caption(ctl::resetButton(*f.window)), "Reset");
    // After a complete reset, folders and the script are 0755 and the plain file is 0644, though
    // all of them started owner-only.
    EXPECT_EQ(tmtest::modeOf(f.tree.path()), 0755u);
    EXPECT_EQ(tmtest::modeOf(f.tree / "inner"), 0755u);
    EXPECT_EQ(tmtest::modeOf(f.tree / "inner/notes.txt"), 0644u);
    EXPECT_EQ(tmtest::modeOf(f.tree / "inner/run.sh"), 0755u);

    // The log opens with the item report, then the plan's steps in order,
    // each entry with its time field.
    const QString report = itemReport::collectInfo(itemPath(f.item()));
    const QStringList firstEntry = f.window->windowLog().first().split('\n');
    ASSERT_GT(firstEntry.size(), 3);
    // Each entry starts with a 12-character time field and two spaces, so the text begins at
    // column 14; continuation lines of a multi-line entry are indented by 14 spaces to match.
    EXPECT_EQ(firstEntry[0].mid(14), report.section('\n', 0, 0));
    EXPECT_TRUE(firstEntry[1].startsWith(QString(14, ' ')));
    const QString log = f.log();
    // The step headers must appear in plan order: owners first, then the contents, then the touch
    // of the item.
    const int owners = log.indexOf("* Resetting Owners...");
    const int digging = log.indexOf("* Digging into the contents...");
    const int touching = log.indexOf("* Touching the file");
    EXPECT_GE(owners, 0);
    EXPECT_GT(digging, owners);
    EXPECT_GT(touching, digging);
    // A clean run writes no warning sign anywhere in the log.
    EXPECT_FALSE(log.contains(QString::fromUtf8("\u26A0\uFE0F")));
    for (const QString &entry : f.window->windowLog())
        EXPECT_EQ(entry.mid(12, 2), "  ") << entry.toStdString();
}

TEST(MainWindowRun, HelperErrorsEndInASnagWithWarningLines)
{
    // kthelper reports its errors, and exits 0 or, when entries could not be
    // changed, non-zero: either way the run is a snag and nothing is retried.
    for (const int status : {0, 1}) {
        SCOPED_TRACE(status);
        RunFixture f;
        tmtest::ScratchDir helpers;
        f.window->run().setHelperFolder(QString::fromStdString(fakeHelperFolder(helpers, status)));
        f.window->setFile(itemPath(f.item()));
        ctl::resetButton(*f.window)->click();
        ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 30000)) << f.log().toStdString();

        EXPECT_EQ(f.window->state(), windowState::hitSnag);
        EXPECT_EQ(ctl::statusText(*f.window)->text(),
                  QString::fromUtf8("\u26A0\uFE0F Hit a snag, check the log"));
        EXPECT_FALSE(ctl::viewLogButton(*f.window)->isHidden());
        const QString log = f.log();
        EXPECT_TRUE(log.contains(QString::fromUtf8(
            "\u26A0\uFE0F error:Failed to reset permissions \"inner/notes.txt\"")))
            << log.toStdString();
        EXPECT_TRUE(log.contains("kthelper 1.0.0.0.29"));
        // The chatter line and the "status:" progress lines are dropped from the log, while the
        // error line is kept behind a warning sign.
        EXPECT_FALSE(log.contains("ApplePersistenceIgnoreState"));
        EXPECT_FALSE(log.contains("status:"));
        // The note that some entries could not be changed appears only when kthelper exits
        // non-zero.
        EXPECT_EQ(log.contains("some entries could not be changed"), status != 0) << log.toStdString();
        EXPECT_FALSE(log.contains(resetRun::kEscalationMessage));
        EXPECT_TRUE(log.contains("* Touching the file"));
    }
}

TEST(MainWindowRun, WithoutAnAuthenticationAgentTheRunEndsAtOnceAndSaysWhy)
{
    RunFixture f;
    tmtest::ScratchDir helpers;
    f.window->run().setHelperFolder(QString::fromStdString(
        fakeHelperFolder(helpers, 0, "for a; do :; done; echo \"chflags: $a: Operation not permitted\" >&2; exit 1")));
    // The fake elevation answers that no authentication agent is present, so the single elevation
    // call fails with 127 and the run stops before the contents step.
    tmtest::FakeElevation elevation(helpers.path(), tmtest::FakeElevation::Answer::noAgent);
    f.window->setFile(itemPath(f.item()));
    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 30000)) << f.log().toStdString();

    EXPECT_EQ(f.window->state(), windowState::hitSnag);
    EXPECT_EQ(elevation.calls().size(), 1u);
    const QString log = f.log();
    EXPECT_TRUE(log.contains("Failed \"Asking for administrator rights\" 127 \"Error executing command as another user: "))
        << log.toStdString();
    EXPECT_TRUE(log.contains(resetRun::kNoAgentMessage + " Steps that ran: ")) << log.toStdString();
    EXPECT_FALSE(log.contains("* Digging into the contents"));
}

TEST(MainWindowRun, CancelAsksAndDontCancelKeepsTheRunGoing)
{
    RunFixture f;
    tmtest::ScratchDir helpers;
    // A kthelper that only sleeps for 5 s keeps the run in its contents step long enough to answer
    // the cancel prompts.
    tmtest::writeFile(helpers / "kthelper", "#!/bin/sh\nsleep 5\n", 0755);
    for (const char *tool : {"chflags", "xattr", "clearacl", "chownwalk"})
        symlink(tmtest::builtProgram(tool).c_str(), (helpers / tool).c_str());
    f.window->run().setHelperFolder(QString::fromStdString(helpers.path()));
    QStringList questions;
    bool goOn = true;
    // The prompt's answer decides whether the run goes on: true keeps it going ("Don't Cancel"),
    // false cancels it.
    f.window->setCancelPrompt([&](const QString &q) {
        questions << q;
        return goOn;
    });
    f.window->setFile(itemPath(f.item()));
    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.log().contains("* Digging"); }, 10000));

    ctl::resetButton(*f.window)->click(); // "Don't Cancel"
    EXPECT_EQ(questions, (QStringList{"Are you sure you wish to cancel scanning?"}));
    EXPECT_EQ(f.window->state(), windowState::working);

    // A close request during the run asks too; "Cancel" ends the run.
    goOn = false;
    f.window->close();
    EXPECT_EQ(questions.size(), 2);
    // Cancelling sets the state at once, while the helper is still being stopped; the wait below
    // checks that the state stays resetCancelled once the run has ended.
    EXPECT_EQ(f.window->state(), windowState::resetCancelled); // before the run has wound down
    ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 5000));
    EXPECT_EQ(f.window->state(), windowState::resetCancelled);
    EXPECT_EQ(ctl::statusText(*f.window)->text(), "Cancelled");
}

TEST(MainWindowRun, AnOpenInformationWindowIsRefreshedBehindTheMainWindow)
{
    RunFixture f;
    textWindow *info = f.showWithInfoWindow();
    ASSERT_NE(info, nullptr);
    const QString before = info->TextArea1()->toPlainText();
    // The user goes back to the main window and starts the run there.
    f.window->raise();
    f.window->activateWindow();
    ASSERT_TRUE(tmtest::waitFor([&] { return QApplication::activeWindow() == f.window.get(); }));
    // Counts raise and activate requests made on the information window while the run refreshes
    // it.
    BroughtForward forward(info);
    ctl::resetButton(*f.window)->click();
    ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 30000)) << f.log().toStdString();
    // Spins the event loop for 50 ms so refresh work queued at the end of the run has been handled
    // before the checks.
    tmtest::spin(50);

    EXPECT_EQ(f.window->state(), windowState::resetComplete) << f.log().toStdString();
    EXPECT_EQ(info->TextArea1()->toPlainText(), itemReport::collectInfo(itemPath(f.item()))) << "the report after the run";
    EXPECT_NE(info->TextArea1()->toPlainText(), before);
    EXPECT_EQ(forward.raised, 0) << "raised over the end of the run";
    EXPECT_EQ(forward.activated, 0);
    EXPECT_EQ(QApplication::activeWindow(), f.window.get());
    EXPECT_TRUE(info->isVisible());
    info->close();
}

// A cancel stops a step halfway: the log names that step, and an open
// information window shows the item as the step left it.
TEST(MainWindowRun, ACancelNamesTheCutStepAndTheInformationWindowShowsTheItemAsItIs)
{
    RunFixture f;
    tmtest::ScratchDir helpers;
    // The walker changes the item, then is stopped before it ends.
    tmtest::writeFile(helpers / "kthelper",
                      "#!/bin/sh\nfor item; do :; done\nchmod 0705 \"$item\"\necho 'status:Scanned 1...'\nsleep 30\n",
                      0755);
    for (const char *tool : {"chflags", "xattr", "clearacl", "chownwalk"})
        symlink(tmtest::builtProgram(tool).c_str(), (helpers / tool).c_str());
    f.window->run().setHelperFolder(QString::fromStdString(helpers.path()));
    f.window->setCancelPrompt([](const QString &) { return false; });
    textWindow *info = f.showWithInfoWindow();
    ASSERT_NE(info, nullptr);
    const QString before = info->TextArea1()->toPlainText();
    ctl::resetButton(*f.window)->click();
    struct stat st {};
    ASSERT_TRUE(tmtest::waitFor([&] {
        // Masks the mode to its permission bits, so 0705 is compared without the file-type bits;
        // once it matches, the step has changed the item and the cancel below cuts it short.
        return stat(f.tree.path().c_str(), &st) == 0 && (st.st_mode & 07777) == 0705;
    }, 10000)) << f.log().toStdString();

    ctl::resetButton(*f.window)->click(); // "Cancel"
    ASSERT_TRUE(tmtest::waitFor([&] { return f.finished(); }, 5000));
    EXPECT_EQ(f.window->state(), windowState::resetCancelled);
    // The log has to carry the line that names "Digging into the contents" as the step the cancel
    // cut short.
    EXPECT_TRUE(f.log().contains(resetRun::cutShortLine("Digging into the contents"))) << f.log().toStdString();
    // The refreshed report must match a fresh report of the item, which shows the mode the step
    // left behind.
    EXPECT_EQ(info->TextArea1()->toPlainText(), itemReport::collectInfo(itemPath(f.item())));
    EXPECT_NE(info->TextArea1()->toPlainText(), before);
    info->close();
}
