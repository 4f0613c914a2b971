// A run's events without a window: log entries, progress, the retry with
// administrator rights and the end state, with stand-in helper programs.
#include "reset_workflow/reset_run.h"

#include "run_harness.h"

#include "common/fixture.h"
#include "utilities/shell_path.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <optional>

using namespace runtest;

namespace {

const QString kLocks = "* Removing file locks...";
const QString kWalker = "* Digging into the contents...";
const QString kQuarantine = "* Clearing Quarantine...";
const QString kTouch = "* Touching the file to cause the OS to update meta data...";

// A folder of stand-in helper programs and an item to run on.
struct fakeHelpers {
    fakeHelpers()
    {
        QDir().mkpath(folder());
        QDir().mkpath(item());
        program("chflags", "exit 0");
        program("xattr", "exit 0");
        program("clearacl", "exit 0");
        program("chownwalk", "exec '" + tmtest::builtProgram("chownwalk") + "' \"$@\"");
        program("kthelper", "exit 0");
    }
    QString folder() const { return QString::fromStdString(dir / "helpers"); }
    QString item() const { return QString::fromStdString(dir / "it's an item"); }
    void program(const char *name, const std::string &body)
    {
        tmtest::writeFile(dir / ("helpers/" + std::string(name)), "#!/bin/sh\n" + body + "\n", 0755);
    }
    void attach(resetRun &run, fakeAdmin &admin)
    {
        run.setHelperFolder(folder());
        run.manager().setAdminRunner(&admin);
    }

    tmtest::ScratchDir dir;
};

resetOptions onlyPermissions()
{
    resetOptions o;
    o.permissions = true;
    return o;
}

resetOptions permissionsAndQuarantine()
{
    resetOptions o = onlyPermissions();
    o.quarantine = true;
    return o;
}

// A run on the stand-in helpers with the fake administrator step, recorded.
struct testRun {
    testRun() { helpers.attach(run, admin); }
    bool start(const resetOptions &options) { return run.start(helpers.item(), options); }

    fakeHelpers helpers;
    resetRun run;
    fakeAdmin admin;
    runRecorder rec{run};
};

} // namespace

TEST(ResetRunLog, TaskMessagesInPlanOrderAndACleanEnd)
{
    testRun t;
    ASSERT_TRUE(t.start(permissionsAndQuarantine()));
    EXPECT_TRUE(t.run.inProgress());
    ASSERT_TRUE(t.rec.waitForEnd());

    EXPECT_EQ(t.rec.log, (QStringList{kLocks, kWalker, kQuarantine, kTouch}));
    EXPECT_EQ(t.rec.outcome, resetRun::outcome::complete);
    EXPECT_EQ(t.rec.starts, 1);
    EXPECT_EQ(t.rec.ends, 1);
    EXPECT_FALSE(t.run.ranIntoProblems());
    EXPECT_TRUE(t.admin.calls.empty());
}

TEST(ResetRunHelperOutput, LinesBecomeLogEntriesProgressAndProblems)
{
    testRun t;
    // The error line arrives in two pieces; the last line has no line end.
    t.helpers.program("kthelper",
                      "printf 'kthelper 1.0\\nstatus:Scanned 12...\\nerror:Can'\\''t map contents of \"x'; "
                      "sleep 0.3; "
                      "printf '\"\\nstatus:\\nwith ApplePersistenceIgnoreState inside\\nerror: ApplePersistenceIgnoreState\\n"
                      "Found 3 items\\nstatus:a:b'; sleep 0.2; printf '\\nerror: tail'");
    ASSERT_TRUE(t.start(onlyPermissions()));
    ASSERT_TRUE(t.rec.waitForEnd());

    EXPECT_EQ(t.rec.log, (QStringList{kLocks, kWalker, "kthelper 1.0",
                                      QString::fromUtf8("\u26A0\uFE0F error:Can't map contents of \"x\""),
                                      QString::fromUtf8("\u26A0\uFE0F error: ApplePersistenceIgnoreState"),
                                      "Found 3 items", QString::fromUtf8("\u26A0\uFE0F error: tail"), kTouch}));
    EXPECT_EQ(t.rec.progress, (QStringList{"Scanned 12...", "", "a:b"}));
    EXPECT_EQ(t.rec.outcome, resetRun::outcome::snag);
}

TEST(ResetRunHelperOutput, OutputOfOtherStagesIsNotRead)
{
    testRun t;
    t.helpers.program("chflags", "echo 'error: not a helper line'; echo 'status:nope'");
    ASSERT_TRUE(t.start(resetOptions{}));
    ASSERT_TRUE(t.rec.waitForEnd());
    EXPECT_EQ(t.rec.log, (QStringList{kLocks, kTouch}));
    EXPECT_TRUE(t.rec.progress.isEmpty());
    EXPECT_EQ(t.rec.outcome, resetRun::outcome::complete);
}

TEST(ResetRunFailures, FailedTasksAreLoggedAndCountAsProblems)
{
    struct Case {
        const char *name;
        const char *program;
        const char *body;  // nullptr: the program is missing
        QString failureLine;
    };
    const std::vector<Case> cases = {
        {"stage 2 exit", "kthelper", "echo 'status:x'; echo oops >&2; exit 2",
         "Failed \"Digging into the contents\" 2 \"\"."},
        {"stage 3 exit", "xattr", "echo 'no rights here' >&2; exit 1",
         "Failed \"Clearing Quarantine\" 1 \"no rights here\"."},
        {"stage 1 exit other than 1", "chflags", "echo broken >&2; exit 3",
         "Failed \"Removing file locks\" 3 \"broken\"."},
        {"missing program", "chflags", nullptr, "Failed \"Removing file locks\" 127 \""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testRun t;
        if (c.body)
            t.helpers.program(c.program, c.body);
        else
            QFile::remove(t.helpers.folder() + "/" + c.program);
        ASSERT_TRUE(t.start(permissionsAndQuarantine()));
        ASSERT_TRUE(t.rec.waitForEnd());
        EXPECT_EQ(t.rec.outcome, resetRun::outcome::snag);
        EXPECT_TRUE(t.admin.calls.empty());
        // The missing program's line ends with the shell's own message.
        EXPECT_EQ(t.rec.log.filter(c.failureLine).size(), 1) << t.rec.log.join("\n").toStdString();
        EXPECT_EQ(t.rec.log.last(), kTouch);
    }
}

struct EscalationCase {
    const char *name;
    adminResult answer;
    resetRun::outcome outcome;
    QStringList logAfterEscalation;
};

TEST(ResetRunEscalation, CommandsThatLackedRightsAreRetriedOnce)
{
    const std::vector<EscalationCase> cases = {
        {"success", adminResult::success(), resetRun::outcome::complete, {kWalker, kTouch}},
        {"cancelled", adminResult::failure(-128, "User canceled."), resetRun::outcome::cancelled,
         {taskController::kCancelledMessage,
          resetRun::cancelledLine({"Resetting Owners", "Removing file locks"}, {})}},
        {"failed", adminResult::failure(1, "chown: denied"), resetRun::outcome::snag,
         {"Failed \"Privilege escalation\" 1 \"chown: denied\"."}},
        {"failed without a number", adminResult::failure(std::nullopt, "odd"), resetRun::outcome::snag,
         {"Failed \"Privilege escalation\" -1 \"odd\"."}},
    };
    for (const EscalationCase &c : cases) {
        SCOPED_TRACE(c.name);
        testRun t;
        // The lock tool does its work but reports that it lacked the rights.
        t.helpers.program("chflags", "'" + tmtest::builtProgram("chflags") +
                                         "' \"$@\"; echo 'Operation not permitted' >&2; exit 1");
        t.admin.answer = c.answer;
        t.run.setOwner(4321, 8765);
        // chownwalk fails with 1 on a locked item, and on any item when not run as root
        if (tmtest::isRoot()) {
            ASSERT_EQ(tmtest::runProgram({tmtest::builtProgram("chflags"), "uchg", t.helpers.item().toStdString()})
                          .exitCode,
                      0);
        }
        resetOptions options = onlyPermissions();
        options.owner = true;
        ASSERT_TRUE(t.start(options));
        ASSERT_TRUE(t.rec.waitForEnd());

        // The lock comes off before anything else is changed; the script
        // enters the held folder and names the item from there.
        const QString expected = resetRun::administratorScript(
            QCoreApplication::applicationPid(), t.run.manager().workingFolder(),
            "n=" + TAV2020::shellPath(QStringLiteral("./it's an item")),
            {TAV2020::shellPath(t.helpers.folder() + "/chflags") + " -R -P -u 4321 -- nouchg \"$n\"",
             TAV2020::shellPath(t.helpers.folder() + "/chownwalk") + " -R -u 4321 -o 4321 -- \"$n\""});
        ASSERT_EQ(t.admin.calls.size(), 1u);
        EXPECT_EQ(t.admin.calls[0].first, expected);
        EXPECT_EQ(t.admin.calls[0].second, resetRun::kEscalationPrompt + "it's an item");
        EXPECT_EQ(t.rec.log.mid(0, 3), (QStringList{"* Resetting Owners...", kLocks, resetRun::kEscalationMessage}));
        EXPECT_EQ(t.rec.log.mid(3), c.logAfterEscalation);
        EXPECT_EQ(t.rec.outcome, c.outcome);
        EXPECT_EQ(t.rec.ends, 1);
    }
}

TEST(ResetRunCancel, CancelEndsTheRunAsCancelledInEveryPhase)
{
    struct Case {
        const char *name;
        const char *chflags;
        const char *kthelper;
        std::function<bool(testRun &)> ready;
    };
    const std::vector<Case> cases = {
        {"while a task runs", "exit 0", "sleep 30",
         [](testRun &t) { return t.run.manager().isRunning() && t.run.manager().groupCurrent()->tag == 2; }},
        {"while waiting for authentication", "exit 1", "exit 0",
         [](testRun &t) { return t.admin.pending != nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testRun t;
        t.helpers.program("chflags", c.chflags);
        t.helpers.program("kthelper", c.kthelper);
        ASSERT_FALSE(t.run.cancel());
        ASSERT_TRUE(t.start(onlyPermissions()));
        ASSERT_TRUE(waitUntil([&] { return c.ready(t); }));
        EXPECT_TRUE(t.run.cancel());
        EXPECT_EQ(t.rec.outcome, resetRun::outcome::cancelled);
        EXPECT_FALSE(t.run.inProgress());
        spin(50);
        EXPECT_EQ(t.rec.ends, 1);
        EXPECT_FALSE(t.rec.log.contains(kTouch));
    }
}

TEST(ResetRunStart, RefusedWhileRunningAndForAMissingItem)
{
    testRun t;
    t.helpers.program("kthelper", "sleep 30");
    EXPECT_FALSE(t.run.start(t.helpers.item() + "/gone", onlyPermissions()));
    EXPECT_EQ(t.rec.starts, 0);

    ASSERT_TRUE(t.start(onlyPermissions()));
    ASSERT_TRUE(waitUntil([&] { return t.rec.log.contains(kWalker); }));
    const QString other = QString::fromStdString(t.helpers.dir / "other");
    QDir().mkpath(other);
    EXPECT_FALSE(t.run.start(other, resetOptions{}));
    EXPECT_EQ(t.run.itemPath(), t.helpers.item());
    EXPECT_EQ(t.rec.starts, 1);
    t.run.cancel();
}
