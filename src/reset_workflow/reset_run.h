// One reset run from start to end, without a window: plans the commands,
// drives the task runner, turns its events and kthelper's output into log
// entries and progress texts, retries failed ownership commands with
// administrator rights, and tells how the run ended.
//
// A window drives it: connect started() (enter the working state), logEntry()
// (add to the run log), progressText() (the status line) and ended() (the
// final state); call start() for Reset, cancel() once the user has confirmed
// a cancel, and inProgress() to keep the item unchanged during a run.
//
// The item is opened once when the run starts (its folder, and the item
// without following a link) and held to the end: every command starts in the
// held folder and names the item "./<name>", and the administrator step
// enters that folder through this process's descriptor. A folder above the
// item that is swapped during the run therefore redirects nothing; an item
// that is itself replaced stops the run.
#pragma once

#include "platform_core/byte_path.h"
#include "reset_workflow/apple_script_admin.h"
#include "reset_workflow/helper_output.h"
#include "reset_workflow/policy_admin.h"
#include "reset_workflow/reset_plan.h"
#include "reset_workflow/run_outcome.h"
#include "reset_workflow/task_controller.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace pcore {
class HeldInFolder;
}

class resetRun : public QObject {
    Q_OBJECT
public:
    using outcome = runOutcome;

    explicit resetRun(QObject *parent = nullptr);
    ~resetRun() override;

    // The runner; its administrator step runs an administrator shell script
    // unless another runner is set on it.
    taskController &manager() { return m_manager; }

    // Where kthelper and the tools are; by default found from the running executable.
    void setHelperFolder(const QString &folder) { m_helperFolder = folder; }
    const QString &helperFolder() const { return m_helperFolder; }
    // Who the item is given to; by default the logged-in user and the primary group.
    void setOwner(uint uid, uint gid);

    // Whether the run already has administrator rights; by default, when a
    // script "with administrator privileges" would run without an elevation
    // program (the program runs as root). Such a run asks for nothing: it
    // runs failed ownership steps once more only when the lock step has
    // just taken locks off; what still fails is named and the run goes on.
    void setRunsAsAdministrator(bool yes) { m_asAdministrator = yes; }

    // The fixed retry program for the administrator step; by default the
    // installed one when the package's polkit action names it (without it,
    // as in a build tree, the step runs an administrator shell script). An
    // empty text always uses the script.
    void setRetryProgram(const QString &program) { m_retryProgram = program; }
    // The arguments of that program for a retry of the steps (their IDs) on
    // the item open as descriptor `item` in `pid`, named in the folder open
    // as descriptor `folder`; `owner` (read from the held item) and `path`,
    // the item's full path now, are what the authentication dialog shows
    // last, and the program checks them against both.
    static QStringList retryArguments(const QString &program, qint64 pid, int folder, int item, uint uid,
                                      const QStringList &steps, uid_t owner, const QByteArray &path);

    // The refusal rules for the item that is really reset (its held real
    // path): true refuses it, with the reason set.
    using itemCheck = std::function<bool(const pcore::BytePath &realPath, QString &reason)>;
    void setItemCheck(itemCheck check) { m_itemCheck = std::move(check); }

    // Plans and starts a run on the item at `itemPath` (an absolute path).
    // Refused, with nothing started
    // and the reason in whyNot, while a run is in progress, when the item
    // cannot be opened, or when the check refuses what was opened.
    bool start(const pcore::BytePath &itemPath, const resetOptions &options, QString *whyNot = nullptr);

    // A run is running or waiting for the administrator step.
    bool inProgress() const;

    // Ends the run in progress as cancelled; false when none was in progress.
    bool cancel();

    bool ranIntoProblems() const { return m_ranIntoProblems; }
    const pcore::BytePath &itemPath() const { return m_itemPath; }

    // The log line of a cancelled run: which steps had finished, and which
    // the administrator step was running when it was stopped.
    static QString cancelledLine(const QStringList &finished, const QStringList &stoppedAdministratorSteps);
    // The log line that names the step a cancel stopped while it ran.
    static QString cutShortLine(const QString &step);
    // The administrator script for the commands (argument vectors, each run
    // on the item "$n" that `itemDefinition` sets): it enters the folder
    // open as descriptor `folder` in process `pid`, runs every command
    // (failing when any did) and, when it leads its process group, ends the
    // whole group as soon as its standard input closes. Before each command
    // it writes the command's step name to its error output, and after one
    // that failed a mark, so that the error output tells which steps failed.
    static QString administratorScript(qint64 pid, int folder, const QString &itemDefinition,
                                       const QList<QStringList> &commands, const QStringList &steps);
    // The steps that the error output of that script marks as failed, each
    // with its own error lines.
    static QList<QPair<QString, QStringList>> failedSteps(const QString &errorOutput);
    // A log entry of a step's own error lines: a heading, at most
    // kShownErrorLines of the lines, then how many more there were.
    static QString errorLinesEntry(const QString &heading, const QStringList &lines);
    // The lines of a command's output, without blank ones.
    static QStringList outputLines(const QString &output);
    // The log line that tells which steps ran and which did not.
    static QString stepsLine(const QStringList &ran, const QStringList &notRun);
    // The log line of a run with administrator rights whose steps could
    // still not change everything.
    static QString noFurtherRightsLine(const QStringList &steps);
    // pkexec's answers when polkit answered but no authentication agent
    // could ask (none in the session, none on a terminal).
    static bool noAuthenticationAgent(qint64 code, const QString &message);
    // pkexec's answer when it could not reach polkit at all (no system bus,
    // polkitd not running).
    static bool polkitUnreachable(qint64 code, const QString &message);

    static constexpr int kShownErrorLines = 50;
    static const QString kEscalationMessage;
    static const QString kEscalationPrompt;
    static const QString kNoAgentMessage;
    static const QString kPolkitUnreachableMessage;
    static const QString kLocksOffRetryMessage;
    // Logged after the cancelled line when the run was cancelled while the
    // system asked for the password.
    static const QString kCancelledBeforeRightsMessage;

signals:
    void started();
    void logEntry(const QString &message);     // for the run log
    void progressText(const QString &text);    // for the status line
    void ended(runOutcome result);

private:
    void onStarted();
    void onStartedTask(const taskEvent &event);
    void onDataAvailable(const taskEvent &event);
    void onCompletedTask(const taskEvent &event);
    void onCompletedGroup(const taskEvent &event);
    void onCompleted(const taskEvent &event);
    // After a failed second pass that runs on: names what still failed.
    void onCompletedAttempt(const taskEvent &event);
    void logStillFailed(const QList<QPair<QString, QStringList>> &failed);
    void handleLines(const QStringList &lines);
    // A log line of a step; the first that leaves a file with several names
    // alone is followed by why.
    void logLine(const QString &line);
    void logFailure(const QString &name, qint64 code, const QString &result);
    void logFailedAttempt(const attemptRecord &attempt);
    bool runsAsAdministrator() const;
    static QString stepName(const taskItem &task);

    appleScriptAdminRunner m_admin;
    policyAdminRunner m_policyAdmin;
    std::optional<QString> m_retryProgram;
    QHash<QString, QString> m_stepNames;  // step ID -> the name the log uses
    taskController m_manager;
    helperOutputReader m_reader;
    QString m_helperFolder;
    uint m_uid;
    uint m_gid;
    pcore::BytePath m_itemPath;
    std::unique_ptr<pcore::HeldInFolder> m_held;
    itemCheck m_itemCheck;
    QStringList m_finishedSteps;
    QStringList m_administratorSteps;  // being re-run by the administrator step
    QStringList m_plannedSteps;        // every step of the plan, in order
    std::optional<bool> m_asAdministrator;
    int m_helperErrors = 0;            // error lines of kthelper
    qint64 m_keptPrivateLines = 0;     // "Kept private:" lines of kthelper
    bool m_ranIntoProblems = false;
    bool m_cancelRequested = false;
    bool m_cancelledBeforeRights = false;  // cancelled before any step ran as administrator
    QString m_cutShort;                // the step a cancel stopped while it ran
    bool m_itemReplaced = false;
    bool m_toldWhyLinksStay = false;   // the log said why files with several names are left alone
};
