/*
 * Runs the stages in order, one child process at a time. startTask spawns the current item. Its
 * finished signal goes through processEnded to taskEnded, which stores the result, raises the task
 * and stage events and moves to the next task or stage. It then schedules startTask again through
 * a single 1 ms timer. The same timer also carries the administrator attempt, which pauses the run
 * and then resumes or aborts it. m_process names the live child, and callbacks from any other
 * process are ignored.
 */
#include "reset_workflow/task_controller.h"

#include "native/native_path.h"
#include "native/spawned_process.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

const QString taskController::kCancelledMessage =
    QStringLiteral("User cancelled elevated privileges action, cancelling the rest of the process.");

namespace {

// Error number of an authentication dialog the user dismissed.
constexpr qint64 kUserCancelled = -128;

// Exit status of a command whose program could not be started.
constexpr int kNotStarted = 127;

} // namespace

taskController::taskController(QObject *parent) : QObject(parent)
{
    // One single-shot timer holds one pending action, so scheduling again replaces whatever was
    // still waiting.
    m_deferred.setSingleShot(true);
    m_deferred.setInterval(1);
    connect(&m_deferred, &QTimer::timeout, this, [this] {
        // Read and cleared before dispatch, because startTask and the attempt may schedule a new
        // action from inside.
        deferred what = m_deferredWhat;
        m_deferredWhat = deferred::none;
        if (what == deferred::startTask)
            startTask();
        else if (what == deferred::attempt)
            attemptViaAppleScript();
    });
}

taskController::~taskController()
{
    stopWork();
}

void taskController::stopWork()
{
    m_deferred.stop();
    m_deferredWhat = deferred::none;
    // Clearing m_attemptPending afterwards makes the runner's callback drop any late answer.
    if (m_attemptPending && m_admin)
        m_admin->cancel();
    m_attemptPending = false;
    endProcess();
}

taskEvent taskController::event() const
{
    taskEvent e;
    if (m_groupCurrent)
        e.stageTag = m_groupCurrent->tag;
    if (m_taskCurrent)
        e.task = *m_taskCurrent;
    e.flow = m_flowControl;
    return e;
}

taskGroup &taskController::addGroup(std::unique_ptr<taskGroup> group)
{
    m_groups.push_back(std::move(group));
    return *m_groups.back();
}

void taskController::setFlowControl(flowControlStatus value)
{
    m_flowControl = value;
    // Raised even when the value does not change.
    emit flowChanged(event());
}

void taskController::reset()
{
    // The child is ended and disconnected before the stages are freed, so none of its callbacks
    // reaches a freed task.
    stopWork();
    setFlowControl(flowControlStatus::stopped);
    m_groupCurrent = nullptr;
    m_groups.clear();
    m_taskCurrent = nullptr;
    m_taskIndex = 0;
    m_attempt = attemptRecord();
}

void taskController::start()
{
    // at(0) throws std::out_of_range on an empty list, which is why start needs a stage.
    m_groupCurrent = m_groups.at(0).get();
    setFlowControl(flowControlStatus::running);
    emit started(event());
    // started comes before startedGroup, and both come before the first startedTask.
    emit startedGroup(event());
    startTask();
}

void taskController::schedule(deferred what)
{
    m_deferredWhat = what;
    m_deferred.start();
}

void taskController::startTask()
{
    // Nothing starts once the run has been paused or has ended.
    if (m_flowControl != flowControlStatus::running || !m_groupCurrent)
        return;
    m_taskCurrent = m_groupCurrent->items.at(static_cast<size_t>(m_taskIndex)).get();
    // A directly connected handler may pause or abort here, so the state is checked again before
    // anything is spawned.
    emit startedTask(event());
    if (m_flowControl != flowControlStatus::running)
        return;

    std::vector<QByteArray> argv;
    for (const QString &argument : m_taskCurrent->command)
        argv.push_back(native::pathBytes(argument));
    // The argument vector is the command's arguments followed by the item's bytes, and no shell is
    // involved.
    argv.push_back(QByteArray::fromStdString(m_taskCurrent->filepath.bytes()));
    auto *process = new native::SpawnedProcess(this);
    connect(process, &native::SpawnedProcess::readyRead, this, [this, process] {
        // A stage that does not stream leaves its output in the process, and processEnded reads it
        // whole.
        if (process != m_process || !m_groupCurrent->streamsOutput)
            return;
        taskEvent e = event();
        e.output = process->readAll();
        emit dataAvailable(e);
    });
    connect(process, &native::SpawnedProcess::finished, this,
            [this, process](int status) { processEnded(process, status); });
    // Set before start, so the failure callback below and the signals can tell this child from a
    // replaced one.
    m_process = process;
    native::SpawnedProcess::Options options;
    options.workingFolder = m_workingFolder;
    QString error;
    // With an empty command, start is never called.
    if (m_taskCurrent->command.isEmpty() || !process->start(argv, options, &error)) {
        // Ends like a command the shell could not start (127), from the
        // event loop, with the program and the reason as its output.
        const QString program = m_taskCurrent->command.value(0);
        // The reason is the program's display path, ": " and the error, or a fixed text when no
        // program was given.
        const QString reason = program.isEmpty() ? tr("no program given")
                                                 : native::displayPath(program) + QStringLiteral(": ") + error;
        // The process is the context object, so deleting it in endProcess drops this callback.
        QTimer::singleShot(0, process, [this, process, reason] {
            if (process != m_process)
                return;
            m_process = nullptr;
            process->deleteLater();
            taskEnded(kNotStarted, reason);
        });
    }
}

bool taskController::isRunning() const
{
    return m_process && m_process->isRunning();
}

void taskController::processEnded(native::SpawnedProcess *process, int exitStatus)
{
    if (process != m_process)
        return;
    // A child killed by a signal reports 128 + the signal, as the shell does.
    QString result = QString::fromUtf8(process->readAll());
    // Cleared before taskEnded, so isRunning is false and the next startTask installs its own
    // child.
    m_process = nullptr;
    process->deleteLater();
    taskEnded(exitStatus, result);
}

void taskController::taskEnded(int exitStatus, const QString &result)
{
    // The result is written into the stage's own item, so the copies in completedGroup carry it.
    m_taskCurrent->resultCode = exitStatus;
    m_taskCurrent->resultMessage = result;

    // After an abort the result is still stored, but no completedTask or completedGroup is raised.
    if (m_flowControl != flowControlStatus::aborted) {
        taskEvent e = event();
        e.status = exitStatus;
        emit completedTask(e);
    }

    ++m_taskIndex;
    // Example: in a stage of 2 items, the second ending makes the index 2, and 2 ≥ 2 closes the
    // stage.
    if (m_taskIndex >= static_cast<qint64>(m_groupCurrent->items.size())) {
        if (m_flowControl != flowControlStatus::aborted) {
            taskEvent e = event();
            for (const auto &item : m_groupCurrent->items)
                e.stageTasks.push_back(*item);
            emit completedGroup(e);
        }

        // The last position that holds the current stage.
        size_t p = 0;
        // If the current stage is not in the list, p stays 0.
        for (size_t i = 0; i < m_groups.size(); ++i)
            if (m_groups[i].get() == m_groupCurrent)
                p = i;

        // Example: with 3 stages and p = 2, 3 ≥ 3 means the run is finished; otherwise the next
        // stage starts at index 0.
        if (p + 1 >= m_groups.size()) {
            if (m_flowControl != flowControlStatus::aborted) {
                // finished is set before completed is raised, so that event carries the finished
                // state.
                setFlowControl(flowControlStatus::finished);
                emitCompleted();
            }
        } else {
            m_groupCurrent = m_groups[p + 1].get();
            m_taskIndex = 0;
            emit startedGroup(event());
        }
    }

    // A handler connected directly to the events above may have paused the run, and then nothing
    // is scheduled.
    if (m_flowControl == flowControlStatus::running)
        schedule(deferred::startTask);
}

void taskController::pause()
{
    if (m_flowControl == flowControlStatus::running)
        setFlowControl(flowControlStatus::paused);
}

void taskController::resume()
{
    if (m_flowControl != flowControlStatus::paused)
        return;
    setFlowControl(flowControlStatus::running);
    // The next task is the one at m_taskIndex, which taskEnded has already advanced.
    schedule(deferred::startTask);
}

void taskController::abort()
{
    if (m_flowControl != flowControlStatus::running && m_flowControl != flowControlStatus::paused)
        return;
    // Enter aborted first, so that nothing the kill may trigger starts a task.
    m_flowControl = flowControlStatus::aborted;
    stopWork();
    // flowChanged is still raised, although the value was set above.
    setFlowControl(flowControlStatus::aborted);
    emitCompleted();
}

void taskController::emitCompleted()
{
    taskEvent e = event();
    // Only completed carries the attempt record.
    e.attempt = m_attempt;
    emit completed(e);
}

void taskController::endProcess()
{
    native::SpawnedProcess *process = m_process;
    if (!process)
        return;
    m_process = nullptr;
    // Disconnected first, so no readyRead or finished reaches the runner from a child being
    // killed.
    process->disconnect(this);
    // The child leads a group of its own: everything it started ends. It is
    // reaped later; nothing waits for it here.
    process->signalGroup(SIGKILL);
    delete process;
}

void taskController::executeViaAppleScript(const adminRequest &request, bool goOnWhenFailed)
{
    // Has an effect only while running; from any other state, attemptViaAppleScript returns
    // without trying.
    pause();
    m_attemptGoesOn = goOnWhenFailed;
    m_attemptRequest = request;
    // Takes the single timer slot, replacing a pending startTask.
    schedule(deferred::attempt);
}

void taskController::attemptViaAppleScript()
{
    // A resume or abort in the 1 ms gap drops the attempt.
    if (m_flowControl != flowControlStatus::paused)
        return;
    if (!m_admin) {
        // Having no error number, this takes the resultCode -1 branch in attemptEnded.
        attemptEnded(adminResult::failure(std::nullopt, tr("No administrator runner is available.")));
        return;
    }
    m_attemptPending = true;
    m_admin->start(m_attemptRequest, [this](const adminResult &result) {
        if (!m_attemptPending)
            return;
        m_attemptPending = false;
        attemptEnded(result);
    });
}

void taskController::attemptEnded(const adminResult &result)
{
    // Answers that arrive after the run resumed or aborted change nothing.
    if (m_flowControl != flowControlStatus::paused)
        return;
    m_attempt = attemptRecord();
    m_attempt.made = true;
    if (!result.hasError) {
        m_attempt.succeeded = true;
    } else if (result.errorNumber) {
        m_attempt.resultCode = *result.errorNumber;
        m_attempt.succeeded = m_attempt.resultCode == 0;
        m_attempt.cancelled = m_attempt.resultCode == kUserCancelled;
        m_attempt.resultMessage = m_attempt.cancelled ? kCancelledMessage : result.errorMessage;
    } else {
        // Error information without a number is a failure all the same.
        m_attempt.resultCode = -1;
        m_attempt.resultMessage = result.errorMessage;
    }

    // The stage's last task carries the attempt's outcome.
    if (m_taskCurrent) {
        // The task's code is overwritten even on success, when it becomes 0, but its message is
        // kept then.
        m_taskCurrent->resultCode = m_attempt.resultCode;
        if (!m_attempt.succeeded)
            m_taskCurrent->resultMessage = m_attempt.resultMessage;
    }

    // Example: a failure with code 1 and goOnWhenFailed set goes on, while a cancellation never
    // does.
    m_attempt.wentOn = !m_attempt.succeeded && !m_attempt.cancelled && m_attemptGoesOn;
    taskEvent e = event();
    e.attempt = m_attempt;
    emit completedAttempt(e);
    // A directly connected completedAttempt handler may have resumed, aborted or reset the run
    // already.
    if (m_flowControl != flowControlStatus::paused)
        return;
    if (m_attempt.succeeded || m_attempt.wentOn)
        resume();
    else
        abort();
}
