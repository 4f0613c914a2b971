// One reset run from start to end, without a window: plans the commands,
// drives the task runner, turns its events and kthelper's output into log
// entries and progress texts, retries failed ownership commands with
// administrator rights, and tells how the run ended.
//
// A window drives it: connect started() (enter the working state), logEntry()
// (add to the run log), progressText() (the status line) and ended() (the
// final state); call start() for Reset, cancel() once the user has confirmed
// a cancel, and inProgress() to keep the item unchanged during a run.
#pragma once

#include "reset_workflow/apple_script_admin.h"
#include "reset_workflow/helper_output.h"
#include "reset_workflow/reset_plan.h"
#include "reset_workflow/task_controller.h"

#include <QObject>
#include <QString>

class resetRun : public QObject {
    Q_OBJECT
public:
    enum class outcome {
        complete,   // "Reset Complete"
        cancelled,  // "Cancelled": the user cancelled the run or the authentication
        snag,       // "Hit a snag, check the log"
    };

    explicit resetRun(QObject *parent = nullptr);

    // The runner; its administrator step runs an administrator shell script
    // unless another runner is set on it.
    taskController &manager() { return m_manager; }

    // Where kthelper and the tools are; by default found from the running executable.
    void setHelperFolder(const QString &folder) { m_helperFolder = folder; }
    const QString &helperFolder() const { return m_helperFolder; }
    // Who the item is given to; by default the logged-in user and the primary group.
    void setOwner(uint uid, uint gid);

    // Plans and starts a run on the item at `itemPath` (native path). The item
    // stays the same for the whole run. Refused, with nothing started, while a
    // run is in progress or when nothing is at that path.
    bool start(const QString &itemPath, const resetOptions &options);

    // A run is running or waiting for the administrator step.
    bool inProgress() const;

    // Ends the run in progress as cancelled; false when none was in progress.
    bool cancel();

    bool ranIntoProblems() const { return m_ranIntoProblems; }
    const QString &itemPath() const { return m_itemPath; }

    static const QString kEscalationMessage;
    static const QString kEscalationPrompt;

signals:
    void started();
    void logEntry(const QString &message);     // for the run log
    void progressText(const QString &text);    // for the status line
    void ended(resetRun::outcome result);

private:
    void onStarted();
    void onStartedTask();
    void onDataAvailable();
    void onCompletedTask();
    void onCompletedGroup();
    void onCompleted();
    void handleLines(const QStringList &lines);
    void logFailure(const QString &name, qint64 code, const QString &result);
    qint64 stageTag() const;

    appleScriptAdminRunner m_admin;
    taskController m_manager;
    helperOutputReader m_reader;
    QString m_helperFolder;
    uint m_uid;
    uint m_gid;
    QString m_itemPath;
    bool m_ranIntoProblems = false;
    bool m_cancelRequested = false;
};
