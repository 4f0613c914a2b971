// A run's events without a window: log entries, progress, the retry with
// administrator rights and the end state, with stand-in helper programs.
#include "reset_workflow/reset_run.h"

#include "run_harness.h"

#include "common/fake_elevation.h"
#include "common/fixture.h"
#include "utilities/shell_path.h"

#include "platform_core/retry_arguments.h"
#include "platform_core/shown_item.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <sys/stat.h>

using namespace runtest;

namespace {

// The tests compare log entries with these strings exactly, so any change to the wording of a
// step's task line in resetRun must be made here too. The lock line and the touch line appear even
// when no option is set.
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
        // exec keeps every argument the run passes. Lines such as "chownwalk: ./it's an item:
        // Operation not permitted" in the escalation tests therefore come from the real tool.
        program("chownwalk", "exec '" + tmtest::builtProgram("chownwalk") + "' \"$@\"");
        program("kthelper", "exit 0");
    }
    QString folder() const { return QString::fromStdString(dir / "helpers"); }
    // The name holds an apostrophe and blanks. Log lines show it as "./it's an item", and the
    // administrator script expectation quotes it through TAV2020::shellPath.
    QString item() const { return QString::fromStdString(dir / "it's an item"); }
    pcore::BytePath itemPath() const { return pcore::BytePath(dir / "it's an item"); }
    void program(const char *name, const std::string &body)
    {
        tmtest::writeFile(dir / ("helpers/" + std::string(name)), "#!/bin/sh\n" + body + "\n", 0755);
    }
    void attach(resetRun &run, fakeAdmin &admin)
    {
        run.setHelperFolder(folder());
        run.manager().setAdminRunner(&admin);
    }

    // The only data member. It is constructed before the constructor body runs, which creates the
    // helper and item folders inside it.
    tmtest::ScratchDir dir;
};

// With only the permissions option set, the plan runs locks, the "Digging into the contents" step
// and touch, in that order, as the log expectations below show.
resetOptions onlyPermissions()
{
    resetOptions o;
    o.permissions = true;
    return o;
}

// Adds the quarantine step between the contents step and touch, as the first log test expects.
resetOptions permissionsAndQuarantine()
{
    resetOptions o = onlyPermissions();
    o.quarantine = true;
    return o;
}

// A run on the stand-in helpers with the fake administrator step, recorded.
// It runs as a user who has to ask for administrator rights.
struct testRun {
    // Running as a non-administrator is what makes a step that lacks rights lead to a request
    // through the fake runner. With true, the run instead logs that asking cannot help, as the
    // later test shows.
    testRun()
    {
        helpers.attach(run, admin);
        run.setRunsAsAdministrator(false);
    }
    bool start(const resetOptions &options) { return run.start(helpers.itemPath(), options); }

    fakeHelpers helpers;
    resetRun run;
    fakeAdmin admin;
    // Declared after run, so it is built from a fully constructed run and destroyed before it. It
    // collects log entries, progress lines, starts, ends and the outcome.
    runRecorder rec{run};
};

} // namespace

TEST(ResetRunLog, TaskMessagesInPlanOrderAndACleanEnd)
{
    testRun t;
    ASSERT_TRUE(t.start(permissionsAndQuarantine()));
    EXPECT_TRUE(t.run.inProgress());
    ASSERT_TRUE(t.rec.waitForEnd());

    // The order of the entries is the plan order for permissions plus quarantine.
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
    // Only the system's own line about its kept state is dropped, matched
    // whole: a name that holds its word is logged like any other.
    t.helpers.program("kthelper",
                      "printf 'kthelper 1.0\\nstatus:Scanned 12...\\nerror:Can'\\''t map contents of \"x'; "
                      "sleep 0.3; "
                      "printf '\"\\nstatus:\\nwith ApplePersistenceIgnoreState inside\\nerror: ApplePersistenceIgnoreState\\n"
                      "2026-12-16 04:00:00.123 kthelper[4321:7f0a] ApplePersistenceIgnoreState: Existing state will not be "
                      "touched. New state will be written to /tmp/kthelper.savedState\\n"
                      "Kept private: ApplePersistenceIgnoreState-id.p12 (600, holds a private key)\\n"
                      "Found 3 items\\nstatus:a:b'; sleep 0.2; printf '\\nerror: tail'");
    ASSERT_TRUE(t.start(onlyPermissions()));
    ASSERT_TRUE(t.rec.waitForEnd());

    // Only the dated system line is missing. Lines that merely contain the same word, including
    // the error line made of it, are logged. The final "error: tail" arrives without a line end
    // and is still logged before the touch step.
    EXPECT_EQ(t.rec.log, (QStringList{kLocks, kWalker, "kthelper 1.0",
                                      QString::fromUtf8("\u26A0\uFE0F error:Can't map contents of \"x\""),
                                      "with ApplePersistenceIgnoreState inside",
                                      QString::fromUtf8("\u26A0\uFE0F error: ApplePersistenceIgnoreState"),
                                      "Kept private: ApplePersistenceIgnoreState-id.p12 (600, holds a private key)",
                                      "Found 3 items", QString::fromUtf8("\u26A0\uFE0F error: tail"), kTouch}));
    // Only the leading "status:" is removed. An empty status gives an empty progress entry, and
    // "status:a:b" keeps its second colon as "a:b".
    EXPECT_EQ(t.rec.progress, (QStringList{"Scanned 12...", "", "a:b"}));
    // Error lines alone make the run end in a snag, even though the helper exited 0.
    EXPECT_EQ(t.rec.outcome, resetRun::outcome::snag);
}

// A long run of entries kept private names the first thousand and counts
// the rest, as kthelper does with its errors; each run counts afresh.
TEST(ResetRunHelperOutput, ALongRunOfEntriesKeptPrivateIsCounted)
{
    // The helper prints 1205 "Kept private" lines and then "Found 1205 items". The same testRun is
    // started twice, so a count carried over from the first run would show up in the second.
    testRun t;
    t.helpers.program("kthelper", "i=0; while [ $i -lt 1205 ]; do echo \"Kept private: f$i (600, holds a private key)\"; "
                                  "i=$((i+1)); done; echo 'Found 1205 items'");
    // The log and outcome are cleared by hand between runs; the recorder keeps them across runs
    // otherwise.
    for (int run = 0; run < 2; ++run) {
        t.rec.log.clear();
        t.rec.outcome.reset();
        ASSERT_TRUE(t.start(onlyPermissions()));
        ASSERT_TRUE(t.rec.waitForEnd());
        const QStringList kept = t.rec.log.filter(QRegularExpression("^Kept private: "));
        // Worked numbers: 1205 lines arrive, the first 1000 (f0 to f999) are logged, and the rest
        // are counted.
        ASSERT_EQ(kept.size(), 1000) << run;
        EXPECT_EQ(kept.first(), "Kept private: f0 (600, holds a private key)");
        EXPECT_EQ(kept.last(), "Kept private: f999 (600, holds a private key)");
        const qsizetype found = t.rec.log.indexOf("Found 1205 items");
        ASSERT_GE(found, 0);
        // The count line follows the helper's last output line, here "Found 1205 items", with 1205
        // − 1000 = 205.
        EXPECT_EQ(t.rec.log.value(found + 1), "205 more entries kept private were not listed.") << run;
        EXPECT_EQ(t.rec.outcome, resetRun::outcome::complete);
    }
}

TEST(ResetRunHelperOutput, OutputOfOtherStagesIsNotRead)
{
    testRun t;
    t.helpers.program("chflags", "echo 'error: not a helper line'; echo 'status:nope'");
    ASSERT_TRUE(t.start(resetOptions{}));
    ASSERT_TRUE(t.rec.waitForEnd());
    // Neither printed line reaches the log or progress, and the run still ends complete.
    EXPECT_EQ(t.rec.log, (QStringList{kLocks, kTouch}));
    EXPECT_TRUE(t.rec.progress.isEmpty());
    EXPECT_EQ(t.rec.outcome, resetRun::outcome::complete);
}

// Each case makes one step fail without asking for rights. The failure line has the form Failed
// "<step>" <exit status> "<error text>".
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
        // filter matches substrings. For the missing program, failureLine ends at the opening
        // quote, so the full line is checked separately below.
        const QStringList failures = t.rec.log.filter(c.failureLine);
        ASSERT_EQ(failures.size(), 1) << t.rec.log.join("\n").toStdString();
        // The missing program's line names it and why it could not start.
        if (!c.body) {
            EXPECT_EQ(failures[0], c.failureLine + t.helpers.folder() + "/" + c.program + ": No such file or directory\".");
        }
        // A failed step does not stop the run: touch still comes last.
        EXPECT_EQ(t.rec.log.last(), kTouch);
    }
}

// The warning sign, its variation selector and a space, which prefix every warning entry in these
// expectations.
const QString kWarning = QString::fromUtf8("\u26A0\uFE0F ");
// The first list names the failed steps. The second names what did not run: both retries with
// rights (locks before owners), the contents step and touch.
const QString notRunWithRights = resetRun::stepsLine(
    {"Resetting Owners", "Removing file locks"},
    {"Removing file locks with administrator rights", "Resetting Owners with administrator rights",
     "Digging into the contents", "Touching the file to cause the OS to update meta data"});

// answer is what the fake runner reports, outcome is the expected end, and logAfterEscalation is
// every entry after the escalation message.
struct EscalationCase {
    const char *name;
    adminResult answer;
    resetRun::outcome outcome;
    QStringList logAfterEscalation;
};

// Owners and locks both fail for lack of rights. A single request is expected to retry both, and
// each kind of answer decides what follows.
TEST(ResetRunEscalation, CommandsThatLackedRightsAreRetriedOnce)
{
    // A cancel (-128) ends the run with no further steps. Failures log the runner's status and
    // text, with -1 when no status was given. The "Not authorized" text adds a sentence saying
    // rights were not granted.
    const std::vector<EscalationCase> cases = {
        {"success", adminResult::success(), resetRun::outcome::complete, {kWalker, kTouch}},
        {"cancelled", adminResult::failure(-128, "User canceled."), resetRun::outcome::cancelled,
         {taskController::kCancelledMessage,
          resetRun::cancelledLine({"Resetting Owners", "Removing file locks"}, {})}},
        {"failed", adminResult::failure(1, "chown: denied"), resetRun::outcome::snag,
         {"Failed \"Asking for administrator rights\" 1 \"chown: denied\".", kWarning + notRunWithRights}},
        {"failed without a number", adminResult::failure(std::nullopt, "odd"), resetRun::outcome::snag,
         {"Failed \"Asking for administrator rights\" -1 \"odd\".", kWarning + notRunWithRights}},
        {"not granted", adminResult::failure(127, "Error executing command as another user: Not authorized"),
         resetRun::outcome::snag,
         {"Failed \"Asking for administrator rights\" 127 \"Error executing command as another user: Not authorized\".",
          kWarning + "Administrator rights were not granted. " + notRunWithRights}},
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
        // enters the held folder and names the item from there, and each
        // tool is told which item it must find.
        struct stat item {};
        // The item's device and inode are read after the run, so they only match if the item kept
        // its identity.
        ASSERT_EQ(::lstat(t.helpers.item().toUtf8().constData(), &item), 0);
        // heldArgument turns the device and inode into the value of --held. Each command in the
        // script passes it so that the tool can check it found that same item.
        const QString held = QString::fromStdString(pcore::heldArgument({item.st_dev, item.st_ino}));
        // The script holds the run's pid, the manager's working folder and a quoted "n=./it's an
        // item" assignment. It lists the lock command before the owner command, although the run
        // itself did owners first, and uses the uid 4321 given to setOwner.
        const QString expected = resetRun::administratorScript(
            QCoreApplication::applicationPid(), t.run.manager().workingFolder(),
            "n=" + TAV2020::shellPath(QStringLiteral("./it's an item")),
            {{t.helpers.folder() + "/chflags", "--held", held, "-R", "-P", "-u", "4321", "--", "nouchg,nouappnd"},
             {t.helpers.folder() + "/chownwalk", "--held", held, "-R", "-u", "4321", "-o", "4321", "--"}},
            {"Removing file locks", "Resetting Owners"});
        // Both failed steps go into one request, not one request each.
        ASSERT_EQ(t.admin.calls.size(), 1u);
        // An empty program means the request carries a script rather than naming a program to run.
        EXPECT_TRUE(t.admin.calls[0].program.isEmpty());
        EXPECT_EQ(t.admin.calls[0].script, expected);
        // The question names the item by its full path.
        EXPECT_EQ(t.admin.calls[0].prompt, resetRun::kEscalationPrompt + QFileInfo(t.helpers.item()).canonicalFilePath());
        // Each failed command's own messages come first, in plan order.
        ASSERT_GE(t.rec.log.size(), 5);
        // Layout of the log: the two task lines, then both failure blocks together in plan order
        // (owners before locks), then the escalation message, then the entries for this case.
        EXPECT_EQ(t.rec.log.mid(0, 2), (QStringList{"* Resetting Owners...", kLocks}));
        EXPECT_TRUE(t.rec.log[2].startsWith("\"Resetting Owners\" could not change everything:\nchownwalk: ./it's an item: Operation not permitted"))
            << t.rec.log[2].toStdString();
        EXPECT_EQ(t.rec.log[3], "\"Removing file locks\" could not change everything:\nOperation not permitted");
        EXPECT_EQ(t.rec.log[4], resetRun::kEscalationMessage);
        EXPECT_EQ(t.rec.log.mid(5), c.logAfterEscalation);
        EXPECT_EQ(t.rec.outcome, c.outcome);
        // The end signal comes exactly once, whatever the answer.
        EXPECT_EQ(t.rec.ends, 1);
    }
}

// Cancels once while a helper sleeps and once while the administrator request is pending. Touch
// must never run after a cancel.
TEST(ResetRunCancel, CancelEndsTheRunAsCancelledInEveryPhase)
{
    struct Case {
        const char *name;
        const char *chflags;
        const char *kthelper;
        std::function<bool(testRun &)> ready;
        QStringList logEnd;  // the last entries
    };
    const std::vector<Case> cases = {
        // The step that was running is named: it may have done part of its work.
        {"while a task runs", "exit 0", "sleep 30",
         [](testRun &t) { return t.run.manager().isRunning() && t.run.manager().groupCurrent()->tag == 2; },
         {kWalker, resetRun::cancelledLine({"Removing file locks"}, {}),
          "\"Digging into the contents\" was cut short: part of the item may have been changed by it and part "
          "not."}},
        // No step of the run itself was running, and no rights were granted.
        {"while waiting for authentication", "exit 1", "exit 0",
         [](testRun &t) { return t.admin.pending != nullptr; },
         {resetRun::kEscalationMessage, resetRun::cancelledLine({"Removing file locks"}, {}),
          resetRun::kCancelledBeforeRightsMessage}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testRun t;
        t.helpers.program("chflags", c.chflags);
        t.helpers.program("kthelper", c.kthelper);
        // A cancel before start returns false, since there is nothing to stop.
        ASSERT_FALSE(t.run.cancel());
        ASSERT_TRUE(t.start(onlyPermissions()));
        // waitUntil polls the case's ready check, so cancel is only called once the run is in the
        // wanted phase.
        ASSERT_TRUE(waitUntil([&] { return c.ready(t); }));
        EXPECT_TRUE(t.run.cancel());
        // cancel ends the run synchronously: the outcome is set and inProgress is false as soon as
        // it returns.
        EXPECT_EQ(t.rec.outcome, resetRun::outcome::cancelled);
        EXPECT_FALSE(t.run.inProgress());
        // spin lets any late event from the stopped helper arrive, and ends must still be 1
        // afterwards.
        spin(50);
        EXPECT_EQ(t.rec.ends, 1);
        EXPECT_FALSE(t.rec.log.contains(kTouch));
        EXPECT_EQ(t.rec.log.mid(t.rec.log.size() - c.logEnd.size()), c.logEnd);
    }
}

// A cancel while the system asks for the password says that nothing ran as
// administrator; once a step has begun with the rights, it names the steps
// that were stopped.
TEST(ResetRunCancel, ACancelDuringTheDialogSaysWhetherAnythingRanAsAdministrator)
{
    // Decides from the administrator step's error output whether a step had begun with rights. A
    // "tallowmere-step:" line counts as begun; an empty output or the elevation program's password
    // prompt does not.
    const struct {
        const char *name;
        QByteArray errorOutput;  // what the administrator step had written
        bool granted;
    } cases[] = {
        {"before the rights were granted", "", false},
        {"with a line of the elevation program only", "Password: \n", false},
        {"while a step ran as administrator", "tallowmere-step: locks\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testRun t;
        // The lock step fails with exit 1, which leads to the pending request that the cancel
        // interrupts.
        t.helpers.program("chflags", "exit 1");
        t.admin.output = c.errorOutput;
        ASSERT_TRUE(t.start(onlyPermissions()));
        ASSERT_TRUE(waitUntil([&] { return t.admin.pending != nullptr; }));
        EXPECT_TRUE(t.run.cancel());
        EXPECT_EQ(t.rec.outcome, resetRun::outcome::cancelled);
        // The cancel is passed on to the pending request exactly once.
        EXPECT_EQ(t.admin.cancels, 1);
        // When a step had begun with rights, the second list names that step as stopped, and the
        // "before rights" message is left out.
        const QStringList expected =
            c.granted ? QStringList{resetRun::cancelledLine({"Removing file locks"}, {"Removing file locks"})}
                      : QStringList{resetRun::cancelledLine({"Removing file locks"}, {}),
                                    resetRun::kCancelledBeforeRightsMessage};
        EXPECT_EQ(t.rec.log.mid(t.rec.log.size() - expected.size()), expected) << t.rec.log.join("\n").toStdString();
    }
}

// Checks that start is refused twice: once for a path that does not exist, and once for a second
// item while a run is in progress.
TEST(ResetRunStart, RefusedWhileRunningAndForAMissingItem)
{
    testRun t;
    t.helpers.program("kthelper", "sleep 30");
    // The refused start sends no start signal.
    EXPECT_FALSE(t.run.start(t.helpers.itemPath() / "gone", onlyPermissions()));
    EXPECT_EQ(t.rec.starts, 0);

    ASSERT_TRUE(t.start(onlyPermissions()));
    ASSERT_TRUE(waitUntil([&] { return t.rec.log.contains(kWalker); }));
    // The folder is created so that the later refusal can only be due to the run already in
    // progress.
    const QString other = QString::fromStdString(t.helpers.dir / "other");
    QDir().mkpath(other);
    EXPECT_FALSE(t.run.start(pcore::BytePath(t.helpers.dir / "other"), resetOptions{}));
    // The refused start does not replace the item of the run in progress.
    EXPECT_EQ(t.run.itemPath(), t.helpers.itemPath());
    EXPECT_EQ(t.rec.starts, 1);
    t.run.cancel();
}

TEST(ResetRunEscalation, ErrorLinesOfAFailedCommandAreCappedInTheLog)
{
    testRun t;
    t.helpers.program("chflags", "i=1; while [ $i -le 57 ]; do echo \"chflags: ./f$i: Operation not permitted\"; "
                                 "i=$((i+1)); done; exit 1");
    t.admin.answer = adminResult::success();
    ASSERT_TRUE(t.start(onlyPermissions()));
    ASSERT_TRUE(t.rec.waitForEnd());
    // Entry 0 is the lock task line, because the owner option is not set here. Entry 1 is the
    // failure block, whose lines are split on '\n'.
    const QStringList entry = t.rec.log.value(1).split('\n');
    // Worked numbers: entry 50 must be f50 and the tail must say 57 − 50 = 7 more, so these
    // assertions hold only for a cap of 50 shown lines.
    ASSERT_EQ(entry.size(), 1 + resetRun::kShownErrorLines + 1) << t.rec.log.join("\n").toStdString();
    EXPECT_EQ(entry.first(), "\"Removing file locks\" could not change everything:");
    EXPECT_EQ(entry[1], "chflags: ./f1: Operation not permitted");
    EXPECT_EQ(entry[50], "chflags: ./f50: Operation not permitted");
    EXPECT_EQ(entry.last(), "...and 7 more lines");
    // The escalation follows directly after the capped block.
    EXPECT_EQ(t.rec.log.value(2), resetRun::kEscalationMessage);
}

// With setRunsAsAdministrator(true) the escalation message never appears. A request only goes out
// as a second pass when the lock step itself succeeded.
TEST(ResetRunEscalation, AsAdministratorNothingIsAskedFor)
{
    struct Case {
        const char *name;
        std::string chflags;
        bool secondPass;
        adminResult answer;  // of the second pass
    };
    // The real chflags through exec: the lock comes off and the step succeeds, leaving only the
    // owner step failed.
    const std::string realChflags = "exec '" + tmtest::builtProgram("chflags") + "' \"$@\"";
    // The marker lines "tallowmere-step: owner" and "tallowmere-step-failed" are expected to be
    // stripped from the output, leaving only chownwalk's line in the warning.
    const QString stillFailed = "tallowmere-step: owner\nchownwalk: ./it's an item/f: Invalid argument\n"
                                "tallowmere-step-failed\n";
    const std::vector<Case> cases = {
        // The lock step failed too: a second pass cannot help.
        {"lock step failed", "echo 'chflags: ./a: Operation not permitted' >&2; exit 1", false,
         adminResult::success()},
        // Locks came off after the owner step ran: one more pass may succeed.
        {"locks came off", realChflags, true, adminResult::success()},
        // ...or fail again, for a reason no lock explains: named, and the run goes on.
        {"second pass failed", realChflags, true, adminResult::failure(1, stillFailed)},
        {"second pass did not start", realChflags, true, adminResult::failure(2, "sh: cannot enter the folder")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testRun t;
        // Must come after the testRun constructor, which sets the opposite.
        t.run.setRunsAsAdministrator(true);
        t.helpers.program("chflags", c.chflags);
        t.admin.answer = c.answer;
        t.run.setOwner(4321, 8765);
        resetOptions options = onlyPermissions();
        options.owner = true;
        // chownwalk fails on a locked item even for root.
        ASSERT_EQ(tmtest::runProgram({tmtest::builtProgram("chflags"), "uchg", t.helpers.item().toStdString()})
                      .exitCode,
                  tmtest::isRoot() ? 0 : 1);
        // Not being root, the lock could not be set (status 1 above), yet chownwalk still fails,
        // so the owner step fails either way.
        ASSERT_TRUE(t.start(options));
        ASSERT_TRUE(t.rec.waitForEnd());
        // Takes the lock off the item after the run, whether or not a step already did.
        tmtest::runProgram({tmtest::builtProgram("chflags"), "nouchg", t.helpers.item().toStdString()});

        const QString log = t.rec.log.join("\n");
        EXPECT_FALSE(log.contains(resetRun::kEscalationMessage)) << log.toStdString();
        EXPECT_TRUE(log.contains("\"Resetting Owners\" could not change everything:\nchownwalk: ./it's an item: Operation not permitted")) << log.toStdString();
        // The lock that refused the change is named, with what frees it.
        if (tmtest::isRoot()) {
            // Only as root does the item carry the immutable flag, so only then does the message
            // name the lock and the chattr -i that would remove it.
            EXPECT_TRUE(log.contains("./it's an item: Operation not permitted (it is immutable; `chattr -i` would "
                                     "free it)"))
                << log.toStdString();
        }
        if (c.secondPass) {
            ASSERT_EQ(t.admin.calls.size(), 1u);
            // The second pass is announced with its own message before the contents step.
            EXPECT_TRUE(t.rec.log.contains(resetRun::kLocksOffRetryMessage));
            EXPECT_TRUE(t.rec.log.contains(kTouch)) << log.toStdString();
            const qsizetype retry = t.rec.log.indexOf(resetRun::kLocksOffRetryMessage);
            // The entries logged between the retry message and the contents step's task line, so
            // the second pass must finish before that step starts.
            const QStringList afterRetry = t.rec.log.mid(retry + 1, t.rec.log.indexOf(kWalker) - retry - 1);
            if (!c.answer.hasError) {
                EXPECT_TRUE(afterRetry.isEmpty()) << log.toStdString();
                EXPECT_EQ(t.rec.outcome, resetRun::outcome::complete);
            } else if (c.answer.errorNumber == 1) {
                // The failed pass's output shows only chownwalk's line, with the marker lines left
                // out, followed by the line saying no further rights can help the owner step.
                EXPECT_EQ(afterRetry, (QStringList{kWarning + "With administrator rights, \"Resetting Owners\" still "
                                                              "failed:\nchownwalk: ./it's an item/f: Invalid argument",
                                                   kWarning + resetRun::noFurtherRightsLine({"Resetting Owners"})}));
                EXPECT_EQ(t.rec.outcome, resetRun::outcome::snag);
            } else {
                EXPECT_EQ(afterRetry,
                          (QStringList{"Failed \"Trying the failed steps again\" 2 \"sh: cannot enter the folder\".",
                                       kWarning + resetRun::noFurtherRightsLine({"Resetting Owners"})}));
                EXPECT_EQ(t.rec.outcome, resetRun::outcome::snag);
            }
        } else {
            EXPECT_TRUE(t.admin.calls.empty());
            // When the lock step failed too, both failed steps are named in plan order, locks then
            // owners, and the run continues to touch.
            EXPECT_TRUE(log.contains(kWarning + "The reset already runs with administrator rights, so asking for "
                                                "them cannot help. These steps could not change the files named "
                                                "above: Removing file locks, Resetting Owners."))
                << log.toStdString();
            // The run goes on, and ends honestly.
            EXPECT_TRUE(t.rec.log.contains(kTouch));
            EXPECT_EQ(t.rec.outcome, resetRun::outcome::snag);
        }
    }
}

// Runs with the run's own administrator step and a stand-in elevation program.
TEST(ResetRunEscalation, AFailedRetryNamesWhatFailedAndWhatDidNotRun)
{
    struct Case {
        const char *name;
        tmtest::FakeElevation::Answer answer;
        QStringList expected;  // entries after the escalation message
    };
    const QString notRun = resetRun::stepsLine(
        {"Removing file locks"}, {"Removing file locks with administrator rights", "Digging into the contents",
                                  "Touching the file to cause the OS to update meta data"});
    const QString noAuthority =
        "Error getting authority: Error initializing authority: Could not connect: No such file or directory";
    // A failure inside the script keeps the retry from counting as not run. The polkit and agent
    // cases keep the raw answer and add one explaining sentence in front of the steps line.
    const std::vector<Case> cases = {
        // The script ran and the command failed again.
        {"still failed", tmtest::FakeElevation::Answer::run,
         {kWarning + "With administrator rights, \"Removing file locks\" still failed:\n"
                     "chflags: ./it's an item: Operation not permitted",
          resetRun::stepsLine({"Removing file locks"},
                              {"Digging into the contents", "Touching the file to cause the OS to update meta data"})}},
        // Nobody could ask: the raw answer stays, with one clear sentence
        // that tells a missing polkit from a missing agent.
        {"no polkit", tmtest::FakeElevation::Answer::noAuthority,
         {"Failed \"Asking for administrator rights\" 127 \"" + noAuthority + "\".",
          kWarning + resetRun::kPolkitUnreachableMessage + " " + notRun}},
        {"no agent", tmtest::FakeElevation::Answer::noAgent,
         {"Failed \"Asking for administrator rights\" 127 \"Error executing command as another user: No authentication agent "
          "found.\".",
          kWarning + resetRun::kNoAgentMessage + " " + notRun}},
        // Started from a terminal, pkexec's own prompt fails at once.
        {"terminal prompt", tmtest::FakeElevation::Answer::terminalPrompt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakeHelpers helpers;
        // The empty loop leaves $a set to the last argument, so the message names the item as the
        // tool was given it.
        helpers.program("chflags", "for a; do :; done; echo \"chflags: $a: Operation not permitted\" >&2; exit 1");
        // The FakeElevation is set up inside the case's helper folder, and each case builds a
        // fresh run without the fake runner.
        tmtest::FakeElevation elevation(helpers.dir.path(), c.answer);
        resetRun run;
        run.setHelperFolder(helpers.folder());
        run.setRunsAsAdministrator(false);
        runRecorder rec(run);
        ASSERT_TRUE(run.start(helpers.itemPath(), onlyPermissions()));
        ASSERT_TRUE(rec.waitForEnd());

        // Exactly one elevation call, for every answer.
        EXPECT_EQ(elevation.calls().size(), 1u);
        EXPECT_EQ(rec.outcome, resetRun::outcome::snag);
        // The escalation message must be found, and not as the first entry.
        const int escalation = rec.log.indexOf(resetRun::kEscalationMessage);
        ASSERT_GT(escalation, 0) << rec.log.join("\n").toStdString();
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(rec.log.mid(escalation + 1), c.expected);
        } else {
            // A failing terminal prompt is reported like a missing agent: one Failed line, whose
            // text starts with the agent error, and the no-agent sentence.
            ASSERT_EQ(rec.log.size(), escalation + 3) << rec.log.join("\n").toStdString();
            EXPECT_TRUE(rec.log[escalation + 1].startsWith(
                "Failed \"Asking for administrator rights\" 127 \"Error creating textual authentication agent"));
            EXPECT_EQ(rec.log[escalation + 2], kWarning + resetRun::kNoAgentMessage + " " + notRun);
        }
    }
}

// Where the package's polkit action names the retry program, the step runs
// that program with the failed steps' IDs and the held item, not a shell; the
// status line carries the question while the system asks.
TEST(ResetRunEscalation, TheRetryProgramRunsTheFailedStepsAndTheStatusLineSaysWhoAsks)
{
    // Runs the real retry program through FakeElevation and checks its arguments and the prompt
    // shown in the status line.
    fakeHelpers helpers;
    helpers.program("chflags", "for a; do :; done; echo \"chflags: $a: Operation not permitted\" >&2; exit 1");
    // The run is told of this copy through setRetryProgram below.
    const QString retry = helpers.folder() + "/adminretry";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(tmtest::builtProgram("adminretry")), retry));
    // The program accepts only the window program beside it as its caller: here, this test.
    ASSERT_TRUE(QFile::link(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(), helpers.folder() + "/tallowmere"));
    tmtest::FakeElevation elevation(helpers.dir.path(), tmtest::FakeElevation::Answer::run);
    // The dialog names the held item's owner, whoever asks.
    const uid_t owner = tmtest::isRoot() ? 65534 : getuid();
    ASSERT_EQ(::chown(helpers.item().toUtf8().constData(), owner, static_cast<gid_t>(-1)), 0);
    resetRun run;
    run.setHelperFolder(helpers.folder());
    run.setRunsAsAdministrator(false);
    run.setRetryProgram(retry);
    runRecorder rec(run);
    ASSERT_TRUE(run.start(helpers.itemPath(), onlyPermissions()));
    ASSERT_TRUE(rec.waitForEnd());

    const auto calls = elevation.calls();
    ASSERT_EQ(calls.size(), 1u);
    const QString itemPath = QFileInfo(helpers.item()).canonicalFilePath();
    // 14 arguments: the retry program first, the pid at index 2, and from index 7 the user, the
    // step ID, the owner and the path.
    ASSERT_EQ(calls[0].size(), 14u);
    EXPECT_EQ(calls[0][0], retry.toStdString());
    EXPECT_EQ(calls[0][2], std::to_string(QCoreApplication::applicationPid()));
    // The dialog quotes the command line: it ends in the held item's owner and full path.
    EXPECT_EQ(std::vector<std::string>(calls[0].begin() + 7, calls[0].end()),
              (std::vector<std::string>{"--user", std::to_string(getuid()), "locks", "--owner",
                                        pcore::ownerLabel(owner), "--", pcore::pathArgument(itemPath.toStdString())}));
    // The prompt appears as a progress entry while the system asks, with the canonical path
    // appended.
    EXPECT_TRUE(rec.progress.contains(resetRun::kEscalationPrompt + itemPath)) << rec.progress.join("|").toStdString();
    const int escalation = rec.log.indexOf(resetRun::kEscalationMessage);
    ASSERT_GT(escalation, 0) << rec.log.join("\n").toStdString();
    // The lock retry still fails here, so the log lists its message and then the steps that did
    // not run.
    EXPECT_EQ(rec.log.mid(escalation + 1),
              (QStringList{kWarning + "With administrator rights, \"Removing file locks\" still failed:\n"
                                      "chflags: ./it's an item: Operation not permitted",
                           resetRun::stepsLine({"Removing file locks"}, {"Digging into the contents",
                                                                         "Touching the file to cause the OS to update meta data"})}));
    EXPECT_EQ(rec.outcome, resetRun::outcome::snag);
}

// The retry program's argument for a path, as the dialog shows it: in
// double quotes, so that blanks and " -- " stay inside one argument, readable
// text as it is and the rest escaped as every line escapes a name.
TEST(ResetRunEscalation, RetryPathsKeepEveryByte)
{
    // The path is wrapped in double quotes and é stays as it is. An inner double quote gets a
    // backslash, so " -- " cannot split the argument.
    EXPECT_EQ(policyAdminRunner::pathArgument("/home/ann/My Folder é"), QStringLiteral("\"/home/ann/My Folder é\""));
    EXPECT_EQ(policyAdminRunner::pathArgument("/srv/x -- /etc"), QStringLiteral("\"/srv/x -- /etc\""));
    EXPECT_EQ(policyAdminRunner::pathArgument("/srv/x\" -- \"/etc"), QStringLiteral("\"/srv/x\\\" -- \\\"/etc\""));
    // A newline becomes \n, and each byte after it is written as an uppercase \x escape.
    EXPECT_EQ(policyAdminRunner::pathArgument("/home/ann/100%\n\xff\xC2\xAD"),
              QStringLiteral("\"/home/ann/100%\\n\\xFF\\xC2\\xAD\""));
    // installedProgram reads the exec.path annotation from the policy file. It returns that path
    // only once a program exists there, and an empty string when the policy file is absent.
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "policy", "<annotate key=\"org.freedesktop.policykit.exec.path\">" + dir.path() +
                                          "/adminretry</annotate>");
    EXPECT_EQ(policyAdminRunner::installedProgram(QString::fromStdString(dir.path()), QString::fromStdString(dir / "policy")),
              QString()) << "no program there";
    // An empty file with mode 0755 is enough to make the annotated path count as installed.
    tmtest::writeFile(dir / "adminretry", "", 0755);
    EXPECT_EQ(policyAdminRunner::installedProgram(QString::fromStdString(dir.path()), QString::fromStdString(dir / "policy")),
              QString::fromStdString(dir / "adminretry"));
    EXPECT_EQ(policyAdminRunner::installedProgram(QString::fromStdString(dir.path()), QString::fromStdString(dir / "none")),
              QString()) << "no policy installed";
}

// As administrator, a contents helper that prints error lines and exits 1 produces warnings and a
// status line, not a request.
TEST(ResetRunHelperOutput, AHelperThatExitsNonZeroAfterErrorLinesEndsInASnag)
{
    testRun t;
    t.run.setRunsAsAdministrator(true);
    t.helpers.program("kthelper", "echo 'error: Failed to reset permissions \"a\": Permission denied'; "
                                  "echo 'error: 3 more errors not shown'; exit 1");
    ASSERT_TRUE(t.start(onlyPermissions()));
    ASSERT_TRUE(t.rec.waitForEnd());
    // Each error line is flagged with the warning sign, followed by a line giving the exit status
    // and pointing back at them. The run still goes on to touch.
    EXPECT_EQ(t.rec.log, (QStringList{kLocks, kWalker,
                                      kWarning + "error: Failed to reset permissions \"a\": Permission denied",
                                      kWarning + "error: 3 more errors not shown",
                                      kWarning + "\"Digging into the contents\" ended with status 1: some entries "
                                                 "could not be changed (see the error lines above).",
                                      kTouch}));
    EXPECT_EQ(t.rec.outcome, resetRun::outcome::snag);
    // Running as administrator, the contents step's failure asks for nothing.
    EXPECT_TRUE(t.admin.calls.empty());
}
