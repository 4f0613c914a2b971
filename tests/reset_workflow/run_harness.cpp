/*
 * Supplies the helpers that run_harness.h declares: a recorder that turns each taskController
 * signal into a short string, wrappers over the shared wait helpers, builders for groups and
 * tasks, and a scan of /proc that counts the living processes of one process group. The recorder
 * appends each event before calling onEvent, so a reaction to an event already sees it in the
 * list. fakeAdmin keeps one pending completion handler and empties it before each use, so an
 * answer reaches the runner at most once. When answer is set, start answers through a zero-delay
 * timer, so the answer arrives from the event loop and not inside start.
 */
#include "run_harness.h"

#include "common/wait.h"
#include "native/native_path.h"
#include "native/shell_script.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace runtest {

namespace {

std::string tagOf(const taskEvent &e)
{
    // stageTag is optional; an event without it prints "-", so a group start with no tag records
    // "startedGroup -".
    return e.stageTag ? std::to_string(*e.stageTag) : "-";
}

std::string flowName(flowControlStatus s)
{
    switch (s) {
    case flowControlStatus::stopped: return "stopped";
    case flowControlStatus::running: return "running";
    case flowControlStatus::paused: return "paused";
    case flowControlStatus::finished: return "finished";
    case flowControlStatus::aborted: return "aborted";
    }
    // Reached only for a value outside the listed enumerators, so every path still returns a
    // string.
    return "?";
}

} // namespace

eventRecorder::eventRecorder(taskController &runner)
{
    // Each connection has this recorder as its context, so the lambdas are dropped when the
    // recorder is destroyed before the runner.
    connect(&runner, &taskController::started, this, [this](const taskEvent &) { record("started"); });
    connect(&runner, &taskController::startedGroup, this,
            [this](const taskEvent &e) { record("startedGroup " + tagOf(e)); });
    connect(&runner, &taskController::startedTask, this,
            [this](const taskEvent &e) { record("startedTask " + e.task->ID.toStdString()); });
    connect(&runner, &taskController::completedTask, this, [this](const taskEvent &e) {
        // A task "b" that ends with status 1 records "completedTask b 1".
        record("completedTask " + e.task->ID.toStdString() + " " + std::to_string(e.status));
    });
    connect(&runner, &taskController::completedGroup, this,
            [this](const taskEvent &e) { record("completedGroup " + tagOf(e)); });
    connect(&runner, &taskController::flowChanged, this,
            [this](const taskEvent &e) { record("flow " + flowName(e.flow)); });
    connect(&runner, &taskController::completed, this, [this](const taskEvent &) { record("completed"); });
}

void eventRecorder::record(const std::string &event)
{
    // The event is stored before onEvent runs, so a handler that looks at events already finds the
    // current one at the end.
    events.push_back(event);
    if (onEvent)
        onEvent(event);
}

int eventRecorder::count(const std::string &event) const
{
    // Only whole strings match: count("completed") does not count "completedTask a 0" or
    // "completedGroup 1".
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    return tmtest::waitFor(done, timeoutMs);
}

void spin(int ms)
{
    tmtest::spin(ms);
}

void fakeAdmin::start(const adminRequest &request, doneHandler done)
{
    calls.push_back(request);
    // A second start replaces any handler still pending, while calls keeps every request in order.
    pending = std::move(done);
    if (answer) {
        adminResult result = *answer;
        // The answer is copied now, so later changes to answer do not alter it. Because deliver
        // checks pending, a cancel before the timer fires swallows the answer.
        QTimer::singleShot(0, this, [this, result] { deliver(result); });
    }
}

void fakeAdmin::cancel()
{
    ++cancels;
    // With the handler cleared, a later deliver, including the timer queued by start, does
    // nothing.
    pending = nullptr;
}

void fakeAdmin::deliver(const adminResult &result)
{
    if (!pending)
        return;
    // The handler is taken out and pending is emptied before the call, so a second deliver is a
    // no-op. A handler that calls start again keeps the new pending it sets.
    doneHandler done = std::move(pending);
    pending = nullptr;
    done(result);
}

taskGroup &addGroup(taskController &runner, qint64 tag)
{
    return runner.addGroup(std::make_unique<taskGroup>(tag));
}

taskItem &addTask(taskGroup &group, const QString &id, const QStringList &command, const QString &filepath)
{
    // The display text is built from the id, so task "a" shows as "* a...".
    return group.add(std::make_unique<taskItem>(id, command, native::bytePath(filepath), "* " + id + "..."));
}

QStringList shellScript(const QString &script)
{
    // For sh -c, the argument after the script becomes $0. The item that the runner appends last
    // therefore becomes "$1".
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh")};
}

int livingMembersOfGroup(long pgid)
{
    int living = 0;
    // Each numeric directory under /proc is a process; other entries such as "self" are skipped
    // below.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process can end between the listing and this open; such an entry is skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid pgrp ..." where comm may hold blanks.
        const int close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // After comm, fields[0] is the state, fields[1] the parent pid and fields[2] the process
        // group. For "123 (sleep) S 1 120 ..." that gives S, 1 and 120.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 3)
            continue;
        // Zombies (Z) and dead entries (X) are not counted as living.
        if (fields[2].toLong() == pgid && fields[0] != "Z" && fields[0] != "X")
            ++living;
    }
    return living;
}

} // namespace runtest
