// The task runner: an ordered list of stages, each an ordered list of
// commands given as argument vectors, run one at a time as child processes.
#pragma once

#include "platform_core/byte_path.h"
#include "reset_workflow/admin_runner.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace native {
class SpawnedProcess;
}

// One command of a run.
class taskItem {
public:
    taskItem(const QString &id, const QStringList &command, const pcore::BytePath &filepath,
             const QString &logMessage)
        : ID(id), command(command), logMessage(logMessage), filepath(filepath)
    {
    }

    QString ID;
    QStringList command;    // the program (an absolute path), then its arguments up to the item
    QString logMessage;     // written to the run log when the task starts
    qint64 resultCode = 0;  // exit status once the process has exited
    QString resultMessage;  // the process's output once it has exited
    pcore::BytePath filepath; // the item's path, the command's last argument, as the
                              // held item gave its bytes; every other argument keeps
                              // its bytes too (native/native_path.h)
};

// One stage of a run.
class taskGroup {
public:
    explicit taskGroup(qint64 tag, bool streamsOutput = false) : tag(tag), streamsOutput(streamsOutput) {}

    qint64 tag;
    // The output of its tasks comes as it is written, in dataAvailable
    // events; otherwise it is kept whole as each task's result.
    bool streamsOutput;
    std::vector<std::unique_ptr<taskItem>> items;

    taskItem &add(std::unique_ptr<taskItem> item)
    {
        items.push_back(std::move(item));
        return *items.back();
    }
};

enum class flowControlStatus : qint64 {
    stopped = 0,
    running = 1,
    paused = 2,   // waiting for the administrator attempt
    finished = 3,
    aborted = 4,
};

// Outcome of the last administrator attempt of a run.
struct attemptRecord {
    bool made = false;       // an attempt ended
    bool succeeded = false;
    bool cancelled = false;  // the user dismissed the authentication
    bool wentOn = false;     // it failed and the run went on
    qint64 resultCode = 0;
    QString resultMessage;
};

// What happened, as an event of the runner tells it. It holds copies, not
// pointers into the runner: a handler that runs later (a queued connection)
// reads the stage and the task as they were when the event was raised, even
// after the runner was reset.
struct taskEvent {
    std::optional<qint64> stageTag;    // the tag of the stage it happened in (none before the first)
    std::optional<taskItem> task;      // the task it concerns (startedTask, dataAvailable, completedTask)
    std::vector<taskItem> stageTasks;  // completedGroup: the stage's tasks with their results
    QByteArray output;                 // dataAvailable: what the task wrote since the last event
    int status = 0;                    // completedTask: the task's exit status
    flowControlStatus flow = flowControlStatus::stopped;  // the run state when it was raised
    attemptRecord attempt;             // completed: the last administrator attempt

    qint64 stage() const { return stageTag.value_or(0); }
};

// Starts each command's program directly with `command + filepath` as its
// argument vector (no shell), in a process group of its own, in the working
// folder it was given, and starts the next one 1 ms after the previous one
// exited. A program that cannot be started ends its task with status 127 and
// the reason as its output. It
// judges nothing: a command that fails does not stop the run. Every event is a
// signal carrying what happened (taskEvent). A handler that pauses the runner
// must be connected directly, so that it pauses before the next task is
// scheduled; any other may be queued.
class taskController : public QObject {
    Q_OBJECT
public:
    explicit taskController(QObject *parent = nullptr);
    ~taskController() override;

    // The stages, run first to last; given or added to while the runner is
    // stopped, read by index.
    void setGroups(std::vector<std::unique_ptr<taskGroup>> groups) { m_groups = std::move(groups); }
    taskGroup &addGroup(std::unique_ptr<taskGroup> group);
    std::size_t groupCount() const { return m_groups.size(); }
    const taskGroup &group(std::size_t index) const { return *m_groups.at(index); }

    taskGroup *groupCurrent() const { return m_groupCurrent; }
    qint64 taskIndex() const { return m_taskIndex; }
    taskItem *taskCurrent() const { return m_taskCurrent; }

    flowControlStatus flowControl() const { return m_flowControl; }
    void setFlowControl(flowControlStatus value); // raises flowChanged on every assignment

    // Empties the runner and returns it to stopped; a child still running is ended.
    void reset();
    // Runs the stages from the first; needs at least one stage and an item in every stage.
    void start();
    void pause();   // running -> paused
    void resume();  // paused -> running; the next task starts 1 ms later
    // Ends the run from running or paused: the child's whole process group is
    // killed, nothing scheduled runs any more, and `completed` is raised.
    void abort();
    // Pauses and, 1 ms later, runs the request with administrator
    // privileges; resumes when it succeeds, aborts otherwise. With
    // `goOnWhenFailed` a failed attempt resumes the run too; a cancelled one
    // still aborts it.
    void executeViaAppleScript(const adminRequest &request, bool goOnWhenFailed = false);

    // The folder every command starts in, as an open descriptor (not owned);
    // -1 keeps the program's own.
    void setWorkingFolder(int descriptor) { m_workingFolder = descriptor; }
    int workingFolder() const { return m_workingFolder; }

    // The runner used for the administrator attempt; not owned.
    void setAdminRunner(adminRunner *runner) { m_admin = runner; }
    adminRunner *adminRunnerSet() const { return m_admin; }

    // Outcome of the last administrator attempt of this run.
    const attemptRecord &lastAttempt() const { return m_attempt; }

    // A child process is executing.
    bool isRunning() const;

    static const QString kCancelledMessage;

signals:
    void startedTask(const taskEvent &event);
    void completedTask(const taskEvent &event);
    void completed(const taskEvent &event);
    void completedGroup(const taskEvent &event);
    void started(const taskEvent &event);
    void flowChanged(const taskEvent &event);
    void startedGroup(const taskEvent &event);
    void dataAvailable(const taskEvent &event);
    // An administrator attempt ended, before the run resumes or aborts.
    void completedAttempt(const taskEvent &event);

private:
    enum class deferred { none, startTask, attempt };

    void startTask();
    void attemptViaAppleScript();
    void attemptEnded(const adminResult &result);
    void processEnded(native::SpawnedProcess *process, int exitStatus);
    void taskEnded(int exitStatus, const QString &result);
    void schedule(deferred what);
    void endProcess();
    void stopWork();  // cancels what is scheduled, the attempt and the child
    taskEvent event() const;  // the current stage, task and run state
    void emitCompleted();

    std::vector<std::unique_ptr<taskGroup>> m_groups;
    taskGroup *m_groupCurrent = nullptr;
    qint64 m_taskIndex = 0;
    taskItem *m_taskCurrent = nullptr;
    flowControlStatus m_flowControl = flowControlStatus::stopped;

    native::SpawnedProcess *m_process = nullptr;
    int m_workingFolder = -1;

    QTimer m_deferred;
    deferred m_deferredWhat = deferred::none;
    adminRequest m_attemptRequest;
    bool m_attemptPending = false;  // the administrator runner has not answered yet
    bool m_attemptGoesOn = false;   // a failed attempt resumes the run
    adminRunner *m_admin = nullptr;
    attemptRecord m_attempt;
};
