// Helpers for the run tests: an event recorder for the task runner, a fake
// administrator runner, and a look at the processes of a group.
#pragma once

#include "reset_workflow/admin_runner.h"
#include "reset_workflow/reset_run.h"
#include "reset_workflow/task_controller.h"

#include "common/fake_elevation.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace runtest {

// Records every event of a runner as a short text:
// "started", "startedGroup 2", "startedTask owner", "completedTask owner 1",
// "completedGroup 1", "flow paused", "completed".
class eventRecorder : public QObject {
public:
    explicit eventRecorder(taskController &runner);

    std::vector<std::string> events;
    // Called after each event has been recorded (to act inside a handler).
    std::function<void(const std::string &)> onEvent;

    int count(const std::string &event) const;

private:
    void record(const std::string &event);
};

// Runs the event loop until `done` holds or the time runs out; true when it held.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000);
// Runs the event loop for a while.
void spin(int ms);

// Records what a reset run reports.
struct runRecorder {
    explicit runRecorder(resetRun &run)
    {
        QObject::connect(&run, &resetRun::started, [this] { ++starts; });
        QObject::connect(&run, &resetRun::logEntry, [this](const QString &m) { log.append(m); });
        QObject::connect(&run, &resetRun::progressText, [this](const QString &t) { progress.append(t); });
        QObject::connect(&run, &resetRun::ended, [this](resetRun::outcome o) {
            outcome = o;
            ++ends;
        });
    }
    bool waitForEnd(int timeoutMs = 15000)
    {
        return waitUntil([this] { return outcome.has_value(); }, timeoutMs);
    }

    int starts = 0;
    int ends = 0;
    QStringList log;
    QStringList progress;
    std::optional<resetRun::outcome> outcome;
};

// Stands in for the administrator step: remembers what it was asked and
// answers when told (or at once, from the event loop, when `answer` is set).
class fakeAdmin : public QObject, public adminRunner {
public:
    void start(const adminRequest &request, doneHandler done) override;
    void cancel() override;
    QByteArray errorOutput() const override { return output; }
    void deliver(const adminResult &result);

    std::optional<adminResult> answer;
    std::vector<adminRequest> calls;
    int cancels = 0;
    doneHandler pending;
    QByteArray output;  // the error output written so far
};

// Chooses a stand-in elevation program for the administrator step while it
// lives, and restores the choice before it.
using elevationProgram = tmtest::ElevationChoice;

taskGroup &addGroup(taskController &runner, qint64 tag);
// A task of `command` (an argument vector) on `filepath`.
taskItem &addTask(taskGroup &group, const QString &id, const QStringList &command,
                  const QString &filepath = QStringLiteral("./item"));
// A command that needs a shell: the script, with the item as "$1".
QStringList shellScript(const QString &script);

// Processes of group `pgid` that have not yet ended (zombies excluded).
int livingMembersOfGroup(long pgid);

} // namespace runtest
