// The task runner on real child processes: event order, pause and resume, the
// administrator attempt, and abort in every phase of a run.
#include "run_harness.h"

#include "reset_workflow/apple_script_admin.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include "native/native_path.h"

#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace runtest;
using strings = std::vector<std::string>;

namespace {

// Both finished and aborted count as the end. The tests wait on this state, and then spin briefly
// so that "completed", emitted after the state change, is also recorded.
bool ended(const taskController &r)
{
    return r.flowControl() == flowControlStatus::finished || r.flowControl() == flowControlStatus::aborted;
}

// Two stages of one task each, "a" (exiting with `firstExit`) and "b";
// `action` runs inside the handler of the event `trigger`.
void twoStages(taskController &runner, eventRecorder &rec, int firstExit, const std::string &trigger,
               std::function<void()> action)
{
    // Group tags 1 and 2 appear in the recorded texts, as in "completedGroup 1". "a" exits with
    // firstExit through the shell.
    addTask(addGroup(runner, 1), "a", shellScript(QStringLiteral("exit %1").arg(firstExit)));
    addTask(addGroup(runner, 2), "b", {"/bin/true"});
    // This replaces any earlier onEvent. The action runs inside the recorder's handler, that is,
    // while the runner is still emitting the trigger signal.
    rec.onEvent = [trigger, action](const std::string &e) {
        if (e == trigger)
            action();
    };
}

// The process id a task wrote to `file`, once it is there.
long pidWrittenTo(const std::string &file)
{
    QFile f(QString::fromStdString(file));
    // Waits up to the default 15 seconds for the shell to write its pid. It returns 0 when nothing
    // appears, so the callers' ASSERT_GT fails.
    if (!waitUntil([&] { return f.size() > 0; }) || !f.open(QIODevice::ReadOnly))
        return 0;
    // The shell writes $$, its own pid; the abort tests treat it as the id of the task's process
    // group.
    return f.readAll().trimmed().toLong();
}


} // namespace

TEST(TaskControllerOrder, OneStageOneTask)
{
    taskController runner;
    eventRecorder rec(runner);
    // The item "a b" reaches printf as one last argument, so "out %s" prints "out a b".
    taskItem &task = addTask(addGroup(runner, 1), "only", {"/usr/bin/printf", "out %s"}, "a b");
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return ended(runner); }));
    spin(30);

    // The flow change to running is reported before "started", and "flow finished" comes before
    // "completed".
    EXPECT_EQ(rec.events, (strings{"flow running", "started", "startedGroup 1", "startedTask only",
                                   "completedTask only 0", "completedGroup 1", "flow finished", "completed"}));
    EXPECT_EQ(task.resultCode, 0);
    EXPECT_EQ(task.resultMessage, "out a b");
    // taskCurrent still points at the last task after the run has finished.
    EXPECT_EQ(runner.taskCurrent(), &task);
}

TEST(TaskControllerOrder, ThreeStagesRecordEveryExitAndGoOn)
{
    taskController runner;
    eventRecorder rec(runner);
    taskGroup &g1 = addGroup(runner, 1);
    addTask(g1, "a", {"/bin/true"});
    addTask(g1, "b", {"/bin/false"});
    // This stage writes "failing" to standard error; the check below finds it in the task's result
    // message.
    addTask(addGroup(runner, 2), "c", shellScript("echo failing >&2; exit 3"));
    taskGroup &g3 = addGroup(runner, 3);
    addTask(g3, "d", {"/bin/true"});
    // The shell kills itself with signal 9, which is recorded as 128 + 9 = 137. As with "b" and
    // "c", a nonzero end does not stop the run.
    addTask(g3, "e", shellScript("kill -9 $$"));
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return ended(runner); }));
    spin(30);

    EXPECT_EQ(rec.events,
              (strings{"flow running", "started", "startedGroup 1", "startedTask a", "completedTask a 0",
                       "startedTask b", "completedTask b 1", "completedGroup 1", "startedGroup 2",
                       "startedTask c", "completedTask c 3", "completedGroup 2", "startedGroup 3",
                       "startedTask d", "completedTask d 0", "startedTask e", "completedTask e 137",
                       "completedGroup 3", "flow finished", "completed"}));
    // group() takes a zero-based index, not a tag: index 1 is the stage tagged 2, whose task "c"
    // left "failing\n" with its newline.
    EXPECT_EQ(runner.group(1).items[0]->resultMessage, "failing\n");
}

// Handlers on a queued connection run after the run was cleared, which frees
// its stages and tasks; each event still tells them as they were.
TEST(TaskControllerOrder, QueuedHandlersReadTheEventAsItWasRaised)
{
    taskController runner;
    taskGroup &stage = addGroup(runner, 4);
    addTask(stage, "a", shellScript("echo out; exit 3"));
    addTask(stage, "b", {"/bin/true"});
    strings seen;
    QObject::connect(
        &runner, &taskController::completedTask, &runner,
        [&](const taskEvent &e) {
            // This runs after reset has freed the stages, yet the event still yields the tag, the
            // id, the code and the output as they were when it was raised.
            seen.push_back("completedTask " + std::to_string(e.stage()) + " " + e.task->ID.toStdString() + " " +
                           std::to_string(e.task->resultCode) + " [" + e.task->resultMessage.trimmed().toStdString() + "]");
        },
        Qt::QueuedConnection);
    QObject::connect(
        &runner, &taskController::completedGroup, &runner,
        [&](const taskEvent &e) {
            std::string text = "completedGroup " + std::to_string(e.stage());
            // stageTasks lists the stage's tasks by value, so it outlives the freed stage.
            for (const taskItem &t : e.stageTasks)
                text += " " + t.ID.toStdString() + "=" + std::to_string(t.resultCode);
            seen.push_back(text);
        },
        Qt::QueuedConnection);
    // This connection is direct, so reset runs inside the emission of completed, before any of the
    // queued handlers execute.
    QObject::connect(&runner, &taskController::completed, &runner, [&] { runner.reset(); });
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    // The zero group count shows that the handlers ran after the run was cleared.
    EXPECT_EQ(runner.groupCount(), 0u);
    EXPECT_EQ(seen, (strings{"completedTask 4 a 3 [out]", "completedTask 4 b 0 []", "completedGroup 4 a=3 b=0"}));
}

TEST(TaskControllerCommand, ProgramStartsItselfWithTheItemAsItsLastArgument)
{
    taskController runner;
    // /proc/self/cmdline is cat's own argument vector, NUL-separated; the item "/dev/null" is
    // appended last and adds no output.
    taskItem &task = addTask(addGroup(runner, 1), "line", {"/bin/cat", "/proc/self/cmdline", " -- "}, "/dev/null");
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return ended(runner); }));
    // cat reads its own argument vector (and nothing from " -- ", which it cannot open).
    static const char expected[] = "/bin/cat\0/proc/self/cmdline\0 -- \0/dev/null\0";
    // sizeof - 1 drops only the literal's final NUL and keeps the embedded ones, and fromLatin1
    // with a length keeps them too.
    EXPECT_TRUE(task.resultMessage.startsWith(QString::fromLatin1(expected, sizeof expected - 1)))
        << task.resultMessage.toStdString();
}

// No shell sits between the runner and the program: an item whose name a
// shell would split, expand or run reaches the program as one argument, byte
// for byte, in the working folder.
TEST(TaskControllerCommand, ItemNameReachesTheProgramWhole)
{
    // The name holds quotes, command substitution, backticks, a glob, a newline, a backslash,
    // shell operators and two bytes that are not valid UTF-8.
    const std::string name("it's \"$(touch x)\"; `touch y` *\n\\ a&b|c>d \xff\xfe");
    tmtest::ScratchDir dir;
    // The runner receives this directory descriptor as its working folder; the "./" prefix of the
    // item makes the path relative to it.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    taskController runner;
    runner.setWorkingFolder(folder);
    taskItem &task = addTask(addGroup(runner, 1), "touch", {"/usr/bin/touch", "--"},
                             native::pathFromBytes(QByteArray::fromStdString("./" + name)));
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return ended(runner); }));
    ::close(folder);
    EXPECT_EQ(task.resultCode, 0) << task.resultMessage.toStdString();
    // A single entry with the exact name means that no x or y was created and the bytes were not
    // altered.
    EXPECT_EQ(tmtest::namesIn(dir.path()), std::vector<std::string>{name});
}

TEST(TaskControllerCommand, ProgramThatCannotStartEndsWith127AndTheReason)
{
    struct Case {
        const char *name;
        QStringList command;
        const char *reason;
    };
    // The three cases cover a missing file, a directory given as the program, and an empty
    // argument vector; each reason is checked exactly.
    const std::vector<Case> cases = {
        {"missing program", {"/nonexistent/tool", "-x"}, "/nonexistent/tool: No such file or directory"},
        {"folder for a program", {"/tmp"}, "/tmp: Permission denied"},
        {"no program at all", {}, "no program given"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        taskController runner;
        eventRecorder rec(runner);
        taskItem &task = addTask(addGroup(runner, 1), "none", c.command);
        // The second stage shows that a task that cannot start does not end the run.
        addTask(addGroup(runner, 2), "next", {"/bin/true"});
        runner.start();
        ASSERT_TRUE(waitUntil([&] { return ended(runner); }));
        EXPECT_EQ(task.resultCode, 127);
        EXPECT_EQ(task.resultMessage, c.reason);
        // The run goes on to the next task.
        EXPECT_EQ(rec.count("completedTask none 127"), 1);
        EXPECT_EQ(rec.count("completedTask next 0"), 1);
    }
}

TEST(TaskControllerOrder, PauseAtTheEndOfAStageHoldsTheNextStage)
{
    taskController runner;
    eventRecorder rec(runner);
    // Pausing from inside the handler of "completedGroup 1" takes effect at the boundary between
    // the two stages.
    twoStages(runner, rec, 0, "completedGroup 1", [&] { runner.pause(); });
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return runner.flowControl() == flowControlStatus::paused; }));
    spin(100);
    // "startedGroup 2" is still reported after "flow paused": the next stage begins, but its first
    // task is held.
    EXPECT_EQ(rec.events, (strings{"flow running", "started", "startedGroup 1", "startedTask a",
                                   "completedTask a 0", "completedGroup 1", "flow paused", "startedGroup 2"}));
    // No child process is running while the run is paused.
    EXPECT_FALSE(runner.isRunning());

    runner.resume();
    ASSERT_TRUE(waitUntil([&] { return ended(runner); }));
    // Index 8 is the length of the list checked above, so this compares only what happened after
    // resume.
    EXPECT_EQ(strings(rec.events.begin() + 8, rec.events.end()),
              (strings{"flow running", "startedTask b", "completedTask b 0", "completedGroup 2", "flow finished",
                       "completed"}));
}

TEST(TaskControllerOrder, OperationsOutsideTheirStatesChangeNothing)
{
    struct Case {
        const char *name;
        flowControlStatus state;
        std::function<void(taskController &)> op;
    };
    const std::vector<Case> cases = {
        {"pause while stopped", flowControlStatus::stopped, [](taskController &r) { r.pause(); }},
        {"pause while finished", flowControlStatus::finished, [](taskController &r) { r.pause(); }},
        {"pause while aborted", flowControlStatus::aborted, [](taskController &r) { r.pause(); }},
        {"resume while running", flowControlStatus::running, [](taskController &r) { r.resume(); }},
        {"resume while stopped", flowControlStatus::stopped, [](taskController &r) { r.resume(); }},
        {"abort while stopped", flowControlStatus::stopped, [](taskController &r) { r.abort(); }},
        {"abort while finished", flowControlStatus::finished, [](taskController &r) { r.abort(); }},
        {"abort while aborted", flowControlStatus::aborted, [](taskController &r) { r.abort(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        taskController runner;
        // The state is set before the recorder exists, so only the operation's own effects could
        // be recorded.
        runner.setFlowControl(c.state);
        eventRecorder rec(runner);
        c.op(runner);
        // The spin lets any queued signal arrive before the checks.
        spin(10);
        EXPECT_EQ(runner.flowControl(), c.state);
        EXPECT_TRUE(rec.events.empty());
    }
}

TEST(TaskControllerOrder, ResetRaisesFlowChangedEvenWhenAlreadyStopped)
{
    taskController runner;
    addTask(addGroup(runner, 1), "a", {"/bin/true"});
    eventRecorder rec(runner);
    // Reset reports "flow stopped" even though the state was already stopped. It also clears the
    // groups, the current pointers and the task index.
    runner.reset();
    EXPECT_EQ(rec.events, strings{"flow stopped"});
    EXPECT_TRUE(runner.groupCount() == 0);
    EXPECT_EQ(runner.groupCurrent(), nullptr);
    EXPECT_EQ(runner.taskCurrent(), nullptr);
    EXPECT_EQ(runner.taskIndex(), 0);
}

// The administrator attempt, asked for at the end of stage 1.
struct AttemptCase {
    const char *name;
    adminResult answer;
    strings afterAttempt;      // events after "startedGroup 2"
    // For example, -1 when the failure carries no number, and -128 for a cancel.
    qint64 lastTaskCode;       // resultCode of stage 1's last task afterwards
    QString lastTaskMessage;
    bool cancelled;
    // Passed as the second argument of executeViaAppleScript.
    bool goesOn = false;       // asked to go on when the attempt fails
};

// Stage 1 ("a" exits 1, "b" exits 0) asks for the attempt when it ends; stage 2 holds "c".
struct attemptRun {
    attemptRun(adminRunner &admin, const QString &commands, bool goesOn = false)
    {
        // Every attempt of this run goes through the given admin runner.
        runner.setAdminRunner(&admin);
        taskGroup &g1 = addGroup(runner, 1);
        failing = &addTask(g1, "a", {"/bin/false"});
        last = &addTask(g1, "b", {"/bin/true"});
        addTask(addGroup(runner, 2), "c", {"/bin/true"});
        // The attempt is requested inside the "completedGroup 1" handler, the point where a pause
        // holds the next stage; expectEnd therefore expects "flow paused" before "startedGroup 2".
        rec.onEvent = [this, commands, goesOn](const std::string &e) {
            if (e == "completedGroup 1")
                runner.executeViaAppleScript({{}, commands, "prompt"}, goesOn);
        };
        // Starting in the constructor is possible because runner and rec are both constructed
        // before the constructor body runs.
        runner.start();
    }

    void expectEnd(const AttemptCase &c)
    {
        ASSERT_TRUE(waitUntil([&] { return ended(runner); }));
        spin(30);
        auto from = std::find(rec.events.begin(), rec.events.end(), "startedGroup 2");
        ASSERT_NE(from, rec.events.end());
        EXPECT_EQ(strings(rec.events.begin(), from),
                  (strings{"flow running", "started", "startedGroup 1", "startedTask a", "completedTask a 1",
                           "startedTask b", "completedTask b 0", "completedGroup 1", "flow paused"}));
        EXPECT_EQ(strings(from + 1, rec.events.end()), c.afterAttempt);
        // Only the stage's last task carries the attempt's outcome.
        EXPECT_EQ(failing->resultCode, 1);
        EXPECT_EQ(last->resultCode, c.lastTaskCode);
        EXPECT_EQ(last->resultMessage, c.lastTaskMessage);
        EXPECT_TRUE(runner.lastAttempt().made);
        EXPECT_EQ(runner.lastAttempt().cancelled, c.cancelled);
        // Only a failure the run goes on after counts as gone on.
        EXPECT_EQ(runner.lastAttempt().wentOn, c.goesOn && c.lastTaskCode != 0 && !c.cancelled);
        EXPECT_EQ(rec.count("completed"), 1);
    }

    taskController runner;
    // rec is declared after runner, so it connects to a live runner and is destroyed first.
    eventRecorder rec{runner};
    taskItem *failing = nullptr;
    taskItem *last = nullptr;
};

// These are the events after "startedGroup 2" when the run resumes and finishes stage 2.
const strings kResumed = {"flow running", "startedTask c", "completedTask c 0", "completedGroup 2", "flow finished",
                          "completed"};
const strings kAborted = {"flow aborted", "completed"};

TEST(TaskControllerAttempt, OutcomesOfTheAdministratorStep)
{
    const std::vector<AttemptCase> cases = {
        {"success", adminResult::success(), kResumed, 0, "", false},
        {"number 0", adminResult::failure(0, "fine"), kResumed, 0, "", false},
        {"cancelled", adminResult::failure(-128, "User canceled."), kAborted, -128,
         taskController::kCancelledMessage, true},
        {"failed", adminResult::failure(5, "not allowed"), kAborted, 5, "not allowed", false},
        {"no number", adminResult::failure(std::nullopt, "odd failure"), kAborted, -1, "odd failure", false},
        // With nothing further to ask for, a failed attempt resumes the run;
        // a cancel still ends it.
        {"failed, going on", adminResult::failure(5, "not allowed"), kResumed, 5, "not allowed", false, true},
        {"no number, going on", adminResult::failure(std::nullopt, "odd"), kResumed, -1, "odd", false, true},
        {"success, going on", adminResult::success(), kResumed, 0, "", false, true},
        {"cancelled, going on", adminResult::failure(-128, "User canceled."), kAborted, -128,
         taskController::kCancelledMessage, true, true},
    };
    for (const AttemptCase &c : cases) {
        SCOPED_TRACE(c.name);
        fakeAdmin admin;
        attemptRun run(admin, "retry a", c.goesOn);
        // The event loop keeps running while the attempt waits for its answer.
        ASSERT_TRUE(waitUntil([&] { return admin.pending != nullptr; }));
        bool ticked = false;
        // A 5 ms timer that fires proves the event loop is not blocked during the wait.
        QTimer::singleShot(5, [&] { ticked = true; });
        ASSERT_TRUE(waitUntil([&] { return ticked; }));
        EXPECT_EQ(run.runner.flowControl(), flowControlStatus::paused);
        EXPECT_FALSE(run.runner.isRunning());
        ASSERT_EQ(admin.calls.size(), 1u);
        EXPECT_EQ(admin.calls[0].script, "retry a");
        EXPECT_EQ(admin.calls[0].prompt, "prompt");

        // deliver calls the stored handler at once, inside this call.
        admin.deliver(c.answer);
        run.expectEnd(c);
    }
}

TEST(TaskControllerAttempt, OutcomesThroughTheElevationProgram)
{
    struct Case {
        const char *exitCode;
        AttemptCase attempt;
    };
    const std::vector<Case> cases = {
        {"0", {"authenticated", {}, kResumed, 0, "", false}},
        {"126", {"dismissed", {}, kAborted, -128, taskController::kCancelledMessage, true}},
        {"5", {"refused", {}, kAborted, 5, "no", false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attempt.name);
        tmtest::ScratchDir dir;
        tmtest::writeFile(dir / "elevate", "#!/bin/sh\n[ \"$3\" = true ] || exit 99\necho no >&2\nexit " +
                                               std::string(c.exitCode) + "\n",
                          0755);
        elevationProgram elevation(dir / "elevate");
        appleScriptAdminRunner admin;
        attemptRun run(admin, "true");
        run.expectEnd(c.attempt);
    }
}

TEST(TaskControllerAbort, WhileRunningEndsTheWholeProcessGroup)
{
    tmtest::ScratchDir dir;
    const std::string pidFile = dir / "pid";
    taskController runner;
    eventRecorder rec(runner);
    // The background sleep is a child of the shell, not of the runner; the distinct durations keep
    // these sleeps apart from the other tests'.
    addTask(addGroup(runner, 1), "slow",
            shellScript(QString::fromStdString("sleep 31 & echo $$ > '" + pidFile + "'; sleep 32")));
    addTask(addGroup(runner, 2), "later", {"/bin/true"});
    runner.start();
    const long pgid = pidWrittenTo(pidFile);
    ASSERT_GT(pgid, 0);
    // At least two living members show that the background sleep has joined the group.
    ASSERT_GE(livingMembersOfGroup(pgid), 2);

    // abort acts at once: the state is aborted and no child runs when it returns.
    runner.abort();
    EXPECT_EQ(runner.flowControl(), flowControlStatus::aborted);
    EXPECT_FALSE(runner.isRunning());
    spin(100);
    // Even the background sleep, which the runner did not start itself, has ended.
    EXPECT_EQ(livingMembersOfGroup(pgid), 0);
    // The aborted task reports no completedTask and no completedGroup, and "later" never starts.
    EXPECT_EQ(rec.events, (strings{"flow running", "started", "startedGroup 1", "startedTask slow",
                                   "flow aborted", "completed"}));
}

TEST(TaskControllerAbort, WhilePausedForTheAttemptCancelsIt)
{
    taskController runner;
    fakeAdmin admin;
    runner.setAdminRunner(&admin);
    eventRecorder rec(runner);
    twoStages(runner, rec, 1, "completedGroup 1", [&] { runner.executeViaAppleScript({{}, "retry", "prompt"}); });
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return admin.pending != nullptr; }));
    runner.abort();
    // Aborting while the attempt waits cancels it through the admin runner exactly once.
    EXPECT_EQ(admin.cancels, 1);
    admin.pending = [](const adminResult &) {}; // a late answer goes nowhere
    spin(50);
    EXPECT_EQ(rec.count("completed"), 1);
    EXPECT_EQ(rec.count("startedTask b"), 0);
    EXPECT_EQ(runner.flowControl(), flowControlStatus::aborted);
}

TEST(TaskControllerAbort, WhilePausedBeforeTheAttemptRunsPreventsIt)
{
    taskController runner;
    fakeAdmin admin;
    runner.setAdminRunner(&admin);
    eventRecorder rec(runner);
    twoStages(runner, rec, 1, "completedGroup 1", [&] {
        // Here abort follows the request within the same handler. Since admin.calls stays empty,
        // the request had not yet reached the admin runner.
        runner.executeViaAppleScript({{}, "retry", "prompt"});
        runner.abort();
    });
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return ended(runner); }));
    spin(50);
    EXPECT_TRUE(admin.calls.empty());
    EXPECT_EQ(rec.count("completed"), 1);
    EXPECT_EQ(rec.count("startedTask b"), 0);
}

TEST(TaskControllerAbort, InTheGapBetweenTwoTasksStartsNothingMore)
{
    tmtest::ScratchDir dir;
    const std::string marker = dir / "second-ran";
    taskController runner;
    eventRecorder rec(runner);
    taskGroup &g = addGroup(runner, 1);
    addTask(g, "first", {"/bin/true"});
    addTask(g, "second", {"/usr/bin/touch", "--"}, QString::fromStdString(marker));
    bool inGap = false;
    rec.onEvent = [&](const std::string &e) {
        if (e == "completedTask first 0") {
            // Queuing runs the abort after this handler returns, in the gap before the second task
            // is started.
            QMetaObject::invokeMethod(
                &runner,
                [&] {
                    // The flow is still running but no child exists: this is the gap the test
                    // targets.
                    inGap = runner.flowControl() == flowControlStatus::running && !runner.isRunning();
                    runner.abort();
                },
                Qt::QueuedConnection);
        }
    };
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return ended(runner); }));
    spin(100);
    EXPECT_TRUE(inGap);
    EXPECT_EQ(rec.count("startedTask second"), 0);
    EXPECT_EQ(rec.count("completed"), 1);
    // The missing marker shows that touch never ran for the second task.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
}

TEST(TaskControllerAbort, FromACompletionHandlerStillMovesToTheNextStageQuietly)
{
    taskController runner;
    eventRecorder rec(runner);
    // abort is called from inside the completedTask handler of the first stage.
    twoStages(runner, rec, 0, "completedTask a 0", [&] { runner.abort(); });
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return ended(runner); }));
    spin(50);
    // "startedGroup 2" still follows "completed", but no task of stage 2 starts.
    EXPECT_EQ(rec.events, (strings{"flow running", "started", "startedGroup 1", "startedTask a",
                                   "completedTask a 0", "flow aborted", "completed", "startedGroup 2"}));
}

TEST(TaskControllerAbort, DestroyingARunningRunnerLeavesNoChild)
{
    tmtest::ScratchDir dir;
    const std::string pidFile = dir / "pid";
    long pgid = 0;
    {
        taskController runner;
        addTask(addGroup(runner, 1), "slow",
                shellScript(QString::fromStdString("echo $$ > '" + pidFile + "'; sleep 33")));
        runner.start();
        pgid = pidWrittenTo(pidFile);
        ASSERT_GT(pgid, 0);
    }
    spin(50);
    // After destruction, no process of the task's group is still alive.
    EXPECT_EQ(livingMembersOfGroup(pgid), 0);
}
