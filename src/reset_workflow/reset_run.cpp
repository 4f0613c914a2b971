/*
 * Runs one reset of an item and reports it as log lines, status text and an outcome. start holds
 * the item open inside its folder, builds the plan and hands it to the taskController m_manager,
 * whose signals return to the on… handlers. Stage 1 steps that exit for lack of rights are
 * collected when that stage ends. They are then tried once more with administrator rights, either
 * through the installed retry program or through a generated shell script; either way each step is
 * marked on the error output. cancel only records what was going on and aborts. onCompleted turns
 * the recorded state into the single ended signal.
 */
#include "reset_workflow/reset_run.h"

#include "reset_workflow/apple_script_admin.h"
#include "utilities/formatting.h"
#include "utilities/number_format.h"
#include "utilities/shell_path.h"

#include "platform_core/held_item.h"
#include "native/native_path.h"
#include "native/shell_script.h"

#include "platform_core/shown_item.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

const QString resetRun::kEscalationMessage =
    QStringLiteral("Because of failures, we're going to request privilege escalation.");
// Ends in "from " because the item's shown path is appended to it when the rights are asked for.
const QString resetRun::kEscalationPrompt = QStringLiteral(
    "Tallowmere requests privilege escalation to change the owner, clear ACLs or remove file locks from ");
const QString resetRun::kNoAgentMessage = QStringLiteral(
    "No authentication agent is running, so administrator rights could not be asked for.");
const QString resetRun::kPolkitUnreachableMessage = QStringLiteral(
    "polkit is not running or not reachable, so administrator rights could not be asked for.");
const QString resetRun::kCancelledBeforeRightsMessage = QStringLiteral(
    "Cancelled while administrator rights were asked for: they were never granted, and nothing ran as "
    "administrator.");
const QString resetRun::kLocksOffRetryMessage =
    QStringLiteral("No file locks are left on; trying the failed steps once more.");

namespace {

// Stage 1 commands that exit with this status lacked the rights; they are retried.
constexpr qint64 kLackedRights = 1;

// The one line the system writes about the state it keeps, matched whole:
// a line that only holds the word (a name in a "Kept private:" line) is the
// run's like any other.
const QRegularExpression kIgnoredLine(QStringLiteral(
    "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d+(?:[+-]\\d{4})? kthelper\\[\\d+:[0-9a-fx]+\\] "
    "ApplePersistenceIgnoreState: Existing state will not be touched\\. New state will be written to .+$"));
const QString kWarning = QStringLiteral("\u26A0\uFE0F ");

// kthelper's line for each entry it kept private, and how many are named.
const QString kKeptPrivate = QStringLiteral("Kept private: ");
// At most this many "Kept private:" lines are logged per run; handleLines counts the rest, and
// onCompletedTask reports the surplus.
constexpr qint64 kShownKeptPrivateLines = 1000;

// Marks of the administrator script's error output.
const QString kStepMark = QStringLiteral("tallowmere-step: ");
// Written after a command that failed; failedSteps pairs it with the step mark that came before
// it.
const QString kFailedMark = QStringLiteral("tallowmere-step-failed");

// Exit status of pkexec when it could not run the command as administrator.
constexpr qint64 kElevationFailed = 127;

// The script line that sets $n to "./<name>". The script text stays UTF-8:
// a name that is not is written out byte by byte through printf.
QString itemDefinition(const QByteArray &name)
{
    const QByteArray relative = "./" + name;
    // A name without kept bytes is written by shellPath as one quoted word.
    if (!native::hasKeptBytes(native::pathFromBytes(relative)))
        return QStringLiteral("n=") + TAV2020::shellPath(native::pathFromBytes(relative));
    // Otherwise every byte other than a letter, digit, ".", "_", "-" or "/" becomes a three-digit
    // octal escape: the name "a" followed by byte 0xFF gives "./a\377/", and printf turns that
    // back into the raw byte. A quote in the name becomes \047, so it cannot end the quoted
    // format.
    QString format;
    for (const char c : relative + '/') {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                           b == '.' || b == '_' || b == '-' || b == '/';
        if (plain)
            format += QLatin1Char(c);
        else
            format += QStringLiteral("\\%1").arg(uint(b), 3, 8, QLatin1Char('0'));
    }
    // The final "/" keeps trailing line ends from the command substitution.
    return QStringLiteral("n=$(printf '%1'); n=${n%/}").arg(format);
}

} // namespace

QString resetRun::administratorScript(qint64 pid, int folder, const QString &itemDefinition,
                                      const QList<QStringList> &commands, const QStringList &steps)
{
    // Keeps the script's input on fd 3 and gives the commands /dev/null. The background watcher
    // reads fd 3 until it closes, then reads the fifth field of /proc/$$/stat, which is the
    // shell's process group. If the shell leads that group, the watcher kills the whole group. w
    // holds the watcher's pid, and the main shell closes its own fd 3 so that only the watcher
    // still holds the input.
    QString script = QStringLiteral(
        "exec 3<&0 </dev/null\n"
        "(while read -r _; do :; done <&3\n"
        " read -r _ _ _ _ g _ </proc/$$/stat; [ \"$g\" = $$ ] && kill -KILL 0) >/dev/null 2>&1 &\n"
        "w=$!\n"
        "exec 3<&-\n");
    // Enters the folder through the application's open descriptor under /proc, so "./<name>"
    // resolves inside the held folder even if the folder's path has changed. If that fails, the
    // watcher is stopped and the script exits with status 1.
    script += QStringLiteral("cd /proc/%1/fd/%2 || { kill $w; exit 1; }\n").arg(pid).arg(folder);
    // s becomes 1 once any command fails, and it is the script's exit status.
    script += itemDefinition + QStringLiteral("\ns=0\n");
    for (qsizetype i = 0; i < commands.size(); ++i) {
        // Before its command, each step writes kStepMark followed by its name to stderr;
        // steps.value gives an empty name when steps is shorter than commands.
        script += QStringLiteral("echo %1 >&2\n").arg(TAV2020::shellPath(kStepMark + steps.value(i)));
        // Each argument one shell word, the item last.
        for (const QString &argument : commands[i])
            script += TAV2020::shellPath(argument) + QLatin1Char(' ');
        script += QStringLiteral("\"$n\" || { s=1; echo %1 >&2; }\n").arg(kFailedMark);
    }
    return script + QStringLiteral("kill $w\nexit $s");
}

// Example: the lines mark+"Removing file locks", "busy", kFailedMark, mark+"Resetting Owners" give
// the single pair ("Removing file locks", ["busy"]). A step with no failed mark after it is left
// out, and the marks are matched on trimmed lines.
QList<QPair<QString, QStringList>> resetRun::failedSteps(const QString &errorOutput)
{
    QList<QPair<QString, QStringList>> failed;
    QString step;
    QStringList lines;
    for (const QString &line : outputLines(errorOutput)) {
        if (line.startsWith(kStepMark)) {
            // A new step drops the lines of the step before it, which ended without a failed mark.
            step = line.mid(kStepMark.size());
            lines.clear();
        } else if (line == kFailedMark) {
            failed.append({step, lines});
            lines.clear();
        } else {
            lines.append(line);
        }
    }
    return failed;
}

QStringList resetRun::outputLines(const QString &output)
{
    QStringList lines;
    // Splits on CRLF, CR or LF, trims each line and drops the blank ones.
    for (const QString &line : output.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString text = line.trimmed();
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines;
}

QString resetRun::errorLinesEntry(const QString &heading, const QStringList &lines)
{
    QString entry = heading;
    for (const QString &line : lines.mid(0, kShownErrorLines))
        entry += QLatin1Char('\n') + line;
    // Example: with kShownErrorLines + 3 lines the entry ends with "...and 3 more lines"; with
    // exactly one line over, the singular form is used.
    const qsizetype rest = lines.size() - kShownErrorLines;
    if (rest == 1)
        entry += QStringLiteral("\n...and 1 more line");
    else if (rest > 1)
        entry += QStringLiteral("\n...and %1 more lines").arg(rest);
    return entry;
}

QString resetRun::stepsLine(const QStringList &ran, const QStringList &notRun)
{
    const auto list = [](const QStringList &steps) {
        return steps.isEmpty() ? QStringLiteral("none") : steps.join(QStringLiteral(", "));
    };
    return QStringLiteral("Steps that ran: %1. Steps that did not run: %2.").arg(list(ran), list(notRun));
}

bool resetRun::noAuthenticationAgent(qint64 code, const QString &message)
{
    // Both the status and one of the two messages must match.
    return code == kElevationFailed &&
           (message.contains(QLatin1String("Error creating textual authentication agent")) ||
            message.contains(QLatin1String("No authentication agent found")));
}

bool resetRun::polkitUnreachable(qint64 code, const QString &message)
{
    return code == kElevationFailed && message.contains(QLatin1String("Error getting authority"));
}

QString resetRun::cancelledLine(const QStringList &finished, const QStringList &stoppedAdministratorSteps)
{
    QString line = QStringLiteral("Reset cancelled. Steps that had finished: %1.")
                       .arg(finished.isEmpty() ? QStringLiteral("none") : finished.join(QStringLiteral(", ")));
    if (!stoppedAdministratorSteps.isEmpty())
        line += QStringLiteral(" Stopped while running with administrator rights: %1.")
                    .arg(stoppedAdministratorSteps.join(QStringLiteral(", ")));
    return line;
}

QString resetRun::cutShortLine(const QString &step)
{
    return QStringLiteral("\"%1\" was cut short: part of the item may have been changed by it and part not.")
        .arg(step);
}

QString resetRun::stepName(const taskItem &task)
{
    // "* Resetting Owners..." becomes "Resetting Owners". These names make up every steps list and
    // the script's step marks.
    return TAV2020::replaceMultiple(task.logMessage, {{QStringLiteral("* "), QString()},
                                                      {QStringLiteral("..."), QString()}});
}

resetRun::resetRun(QObject *parent)
    : QObject(parent),
      m_helperFolder(helperFolderFor(QCoreApplication::applicationDirPath())),
      m_uid(loggedInUid()),
      m_gid(primaryGidOf(m_uid))
{
    // The script runner is the default; onCompletedGroup switches between it and m_policyAdmin for
    // each retry.
    m_manager.setAdminRunner(&m_admin);
    connect(&m_manager, &taskController::started, this, &resetRun::onStarted);
    connect(&m_manager, &taskController::startedTask, this, &resetRun::onStartedTask);
    connect(&m_manager, &taskController::dataAvailable, this, &resetRun::onDataAvailable);
    connect(&m_manager, &taskController::completedTask, this, &resetRun::onCompletedTask);
    connect(&m_manager, &taskController::completedGroup, this, &resetRun::onCompletedGroup);
    connect(&m_manager, &taskController::completed, this, &resetRun::onCompleted);
    connect(&m_manager, &taskController::completedAttempt, this, &resetRun::onCompletedAttempt);
}

resetRun::~resetRun()
{
    // The runner ends its child before the held item closes.
    m_manager.reset();
}

void resetRun::setOwner(uint uid, uint gid)
{
    // Takes effect at the next start, which copies both values into the plan's context.
    m_uid = uid;
    m_gid = gid;
}

bool resetRun::inProgress() const
{
    const flowControlStatus flow = m_manager.flowControl();
    // A paused run counts too: start refuses to begin another, and cancel can still stop it.
    return flow == flowControlStatus::running || flow == flowControlStatus::paused;
}

bool resetRun::start(const pcore::BytePath &itemPath, const resetOptions &options, QString *whyNot)
{
    auto refuse = [whyNot](const QString &reason) {
        if (whyNot)
            *whyNot = reason;
        return false;
    };
    if (inProgress())
        return refuse(QStringLiteral("A reset is already running."));
    auto held = std::make_unique<pcore::HeldInFolder>();
    // open returns an errno value, or zero on success; EINVAL gets its own wording.
    if (const int error = held->open(itemPath))
        return refuse(QStringLiteral("Unable to open \"%1\": %2")
                          .arg(native::displayPath(itemPath),
                               error == EINVAL ? QStringLiteral("The item has no folder of its own.")
                                               : QString::fromLocal8Bit(std::strerror(error))));
    // The rules hold for what is really reset, wherever its path leads now.
    const pcore::BytePath realPath = held->realPath();
    if (realPath.empty())
        return refuse(QStringLiteral("The folder of \"%1\" has gone.").arg(native::displayPath(itemPath)));
    QString reason;
    // m_itemCheck, when set, may veto the real path and supply the reason.
    if (m_itemCheck && m_itemCheck(realPath, reason))
        return refuse(reason);

    // Nothing is changed until every check has passed. The runner is reset before m_held is
    // replaced, so a child that is still running ends before the old held item closes.
    m_manager.reset();
    m_held = std::move(held);
    m_itemPath = itemPath;
    m_cancelRequested = false;
    m_cutShort.clear();
    m_itemReplaced = false;
    m_finishedSteps.clear();
    m_administratorSteps.clear();
    // A fresh reader, so a partial line left over from an earlier run cannot join the first line
    // of this one.
    m_reader = helperOutputReader();

    planContext context;
    // Commands name the item as "./<name>"; the working folder set below is the held folder, so
    // that path leads to the held item.
    context.itemPath = pcore::BytePath("./" + m_held->name());
    context.uid = m_uid;
    context.gid = m_gid;
    context.helperFolder = m_helperFolder;
    context.held = m_held->identity();

    std::vector<std::unique_ptr<taskGroup>> plan = buildResetPlan(options, context);
    m_plannedSteps.clear();
    // Names are taken in plan order before the plan is moved away; logFailedAttempt reads the
    // steps not yet run from this list.
    for (const auto &group : plan)
        for (const auto &item : group->items)
            m_plannedSteps.append(stepName(*item));
    m_manager.setGroups(std::move(plan));
    m_helperErrors = 0;
    m_keptPrivateLines = 0;
    m_toldWhyLinksStay = false;
    m_manager.setWorkingFolder(m_held->folder());
    m_manager.start();
    return true;
}

bool resetRun::cancel()
{
    if (!inProgress())
        return false;
    m_cancelRequested = true;
    const taskItem *task = m_manager.taskCurrent();
    // A step is named as cut short only when a task is really running.
    m_cutShort = m_manager.isRunning() && task ? stepName(*task) : QString();
    m_cancelledBeforeRights = false;
    // Stopped administrator steps are named only when the runner is paused; otherwise the list is
    // cleared, and cancelledLine names none.
    if (m_manager.flowControl() != flowControlStatus::paused) {
        m_administratorSteps.clear();
    } else if (!m_administratorSteps.isEmpty()) {
        // Each step is marked on the error output as it begins, which only
        // happens once the rights were granted.
        const adminRunner *admin = m_manager.adminRunnerSet();
        if (!admin || !admin->errorOutput().contains(kStepMark.toUtf8())) {
            m_cancelledBeforeRights = true;
            m_administratorSteps.clear();
        }
    }
    // The outcome is reported later, when the runner completes; the caller only learns whether a
    // run was going.
    m_manager.abort();
    return true;
}

void resetRun::onStarted()
{
    m_ranIntoProblems = false;
    emit started();
}

void resetRun::onStartedTask(const taskEvent &event)
{
    emit logEntry(event.task->logMessage);
}

void resetRun::onDataAvailable(const taskEvent &event)
{
    // Only the helper's stage streams its output; the others keep it as the task's result.
    handleLines(m_reader.feed(event.output));
}

// Errors are counted and marked with kWarning, status lines become progress text, and log lines
// are logged unless they are filtered out.
void resetRun::handleLines(const QStringList &lines)
{
    for (const QString &line : lines) {
        const helperLine message = helperLine::parse(line);
        switch (message.type) {
        case helperLine::kind::error:
            m_ranIntoProblems = true;
            ++m_helperErrors;
            emit logEntry(kWarning + message.text);
            break;
        case helperLine::kind::status:
            emit progressText(message.text);
            break;
        // Example: 1,250 kept-private lines log the first 1,000 and leave 250 to be counted at the
        // end of the step; the counter grows only on such lines.
        case helperLine::kind::log:
            // The first of a long run of entries kept private are named, the
            // rest counted when the step ends, as kthelper counts its errors.
            if (message.text.startsWith(kKeptPrivate) && ++m_keptPrivateLines > kShownKeptPrivateLines)
                break;
            if (!kIgnoredLine.match(message.text).hasMatch())
                logLine(message.text);
            break;
        }
    }
}

void resetRun::onCompletedTask(const taskEvent &event)
{
    const qint64 tag = event.stage();
    if (tag == kStageHelper) {
        // The last output line may lack a line end; finish hands it over before the counts are
        // reported.
        handleLines(m_reader.finish());
        if (m_keptPrivateLines > kShownKeptPrivateLines)
            emit logEntry(TAV2020::formatNumber(double(m_keptPrivateLines - kShownKeptPrivateLines),
                                                QStringLiteral("###,###,###,###,###,###"), QStringLiteral(","),
                                                QStringLiteral(".")) +
                          QStringLiteral(" more entries kept private were not listed."));
    }

    const taskItem &task = event.task.value();
    // Every finished task is recorded, failed or not; logFailedAttempt takes the steps not reached
    // to be the planned ones after this many.
    m_finishedSteps.append(stepName(task));
    // What a tool left alone by the tree rules is named in the log (not a problem).
    if (tag != kStageHelper) {
        for (const QString &line : task.resultMessage.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Left alone: ")))
                logLine(line);
    }
    const qint64 code = event.status;
    // Ownership commands that lacked the rights get their second chance at the end of the stage.
    if (tag == kStageHelper && code != 0 && m_helperErrors > 0) {
        // kthelper has named what it could not change in its error lines.
        m_ranIntoProblems = true;
        emit logEntry(kWarning + QStringLiteral("\"%1\" ended with status %2: some entries could not be "
                                                "changed (see the error lines above).")
                                     .arg(stepName(task))
                                     .arg(code));
    } else if (code != 0 && !(tag == kStageOwnership && code == kLackedRights)) {
        // Any other non-zero status is logged as a failure, except status 1 in stage 1, which
        // onCompletedGroup retries.
        logFailure(stepName(task), code, task.resultMessage);
    }

    // Nothing more is done once the name leads elsewhere.
    if (m_held && !m_held->stillInPlace()) {
        // m_itemReplaced makes onCompleted report a snag even when a cancel was asked for.
        m_itemReplaced = true;
        m_ranIntoProblems = true;
        emit logEntry(kWarning + QStringLiteral("The item was moved or replaced during the reset; "
                                     "nothing more is done to it."));
        m_manager.abort();
    }
}

void resetRun::logLine(const QString &line)
{
    emit logEntry(line);
    // The explanation is given once per run, after the first multi-name "Left alone" line; start
    // resets m_toldWhyLinksStay.
    if (m_toldWhyLinksStay || !line.startsWith(QLatin1String("Left alone: ")) ||
        !line.endsWith(QLatin1String(" names; the others may be outside the folder.")))
        return;
    m_toldWhyLinksStay = true;
    emit logEntry(QStringLiteral("Files with more than one name are left alone: another name may be outside the "
                                 "folder, and a change through one name changes the file under all of them."));
}

void resetRun::logFailure(const QString &name, qint64 code, const QString &result)
{
    m_ranIntoProblems = true;
    // Output of a line per file is cut short.
    const QStringList lines = outputLines(result);
    // errorLinesEntry with an empty heading starts with a newline, which mid(1) drops; a short
    // result is logged whole, trimmed.
    const QString text = lines.size() > kShownErrorLines ? errorLinesEntry(QString(), lines).mid(1) : result.trimmed();
    emit logEntry(QStringLiteral("Failed \"%1\" %2 \"%3\".").arg(name).arg(code).arg(text));
}

bool resetRun::runsAsAdministrator() const
{
    // m_asAdministrator decides when set. Otherwise the argument vector for an administrator
    // request is built, and a vector that starts with /bin/sh itself is taken to mean the rights
    // are already held.
    if (m_asAdministrator)
        return *m_asAdministrator;
    native::ShellScriptRequest request;
    request.administrator = true;
    return native::ShellScriptProcess::argumentVector(request).first() == QLatin1String("/bin/sh");
}

void resetRun::onCompletedGroup(const taskEvent &event)
{
    if (event.stage() != kStageOwnership)
        return;
    // Nothing else can change a locked item: the lock command goes first.
    if (event.flow != flowControlStatus::running || !m_held)
        return;
    QList<QStringList> commands;
    QStringList ids;
    // Each end of the ownership stage starts a fresh list of steps to retry.
    m_administratorSteps.clear();
    bool locksCameOff = false;
    for (const taskItem &item : event.stageTasks) {
        const bool locks = item.ID == QLatin1String("locks");
        // A locks step that succeeded in this pass can let the other steps through on a second
        // try.
        if (locks && item.resultCode == 0)
            locksCameOff = true;
        // Only status 1 is retried; other failures were already logged as their tasks completed.
        if (item.resultCode != kLackedRights)
            continue;
        // What failed, in the command's own words, before anything is tried again.
        const QStringList output = outputLines(item.resultMessage);
        if (output.isEmpty())
            emit logEntry(QStringLiteral("\"%1\" could not change everything and gave no reason.").arg(stepName(item)));
        else
            emit logEntry(errorLinesEntry(QStringLiteral("\"%1\" could not change everything:").arg(stepName(item)), output));
        // m_stepNames maps an ID back to its step name for the retry's failure lines; a mark that
        // is already a name is kept as it is.
        m_stepNames.insert(item.ID, stepName(item));
        // The locks step goes first in the retry: when locks and owner both lacked rights, the
        // commands run locks first, then owner.
        if (locks) {
            commands.prepend(item.command);
            ids.prepend(item.ID);
            m_administratorSteps.prepend(stepName(item));
        } else {
            commands.append(item.command);
            ids.append(item.ID);
            m_administratorSteps.append(stepName(item));
        }
    }
    // No step lacked the rights, so nothing is retried.
    if (commands.isEmpty())
        return;
    if (runsAsAdministrator()) {
        // Rights we already have cannot help; only a lock that has just come
        // off can let a second pass through.
        if (!locksCameOff) {
            m_ranIntoProblems = true;
            emit logEntry(kWarning + noFurtherRightsLine(m_administratorSteps));
            m_administratorSteps.clear();
            return;
        }
        emit logEntry(kLocksOffRetryMessage);
    } else {
        emit logEntry(kEscalationMessage);
    }
    // The item by its full path, in the status line and the dialog alike.
    const pcore::BytePath realPath = m_held->realPath();
    // If the folder's real path has gone, the bare name is shown instead.
    const pcore::BytePath shownPath = realPath.empty() ? pcore::BytePath(m_held->name()) : realPath;
    const QString prompt = kEscalationPrompt + native::displayPath(shownPath);
    const bool asking = !runsAsAdministrator();
    // While the system asks for the password, the status line says who asks and why.
    if (asking)
        emit progressText(prompt);
    // m_retryProgram, when set, takes precedence over the installed program. When the rights are
    // already held, no retry program is used, and the script branch below is taken.
    const QString retry =
        asking ? m_retryProgram.value_or(policyAdminRunner::installedProgram(m_helperFolder)) : QString();
    // Our own runners follow the way the rights are asked for; one set from outside stays.
    const adminRunner *current = m_manager.adminRunnerSet();
    if (!retry.isEmpty() && (current == &m_admin || current == &m_policyAdmin)) {
        adminRequest request;
        // The retry program is given step IDs and descriptors rather than the commands themselves.
        request.program = retryArguments(retry, QCoreApplication::applicationPid(), m_held->folder(),
                                         m_held->item(), m_uid, ids, m_held->owner(), QByteArray::fromStdString(shownPath.bytes()));
        request.prompt = prompt;
        m_manager.setAdminRunner(&m_policyAdmin);
        m_manager.executeViaAppleScript(request);
        return;
    }
    // A script request does not go to the policy runner, so the script runner is set back, unless
    // a runner from outside is set.
    if (current == &m_policyAdmin)
        m_manager.setAdminRunner(&m_admin);
    adminRequest request;
    // The script gets the step names for its marks, and the item by its bytes as it is named in
    // the held folder.
    request.script = administratorScript(QCoreApplication::applicationPid(), m_held->folder(),
                                         itemDefinition(QByteArray::fromStdString(m_held->name())), commands,
                                         m_administratorSteps);
    request.prompt = prompt;
    // With no further rights to get, what still fails is named and the run goes on.
    m_manager.executeViaAppleScript(request, !asking);
}

QString resetRun::noFurtherRightsLine(const QStringList &steps)
{
    return QStringLiteral("The reset already runs with administrator rights, so asking for them cannot help. "
                          "These steps could not change the files named above: %1.")
        .arg(steps.join(QStringLiteral(", ")));
}

void resetRun::logStillFailed(const QList<QPair<QString, QStringList>> &failed)
{
    // A step's lines are its own output before its failed mark; where an ID was given, the name is
    // mapped back from it.
    for (const auto &[step, lines] : failed)
        emit logEntry(errorLinesEntry(
            kWarning + QStringLiteral("With administrator rights, \"%1\" still failed:").arg(m_stepNames.value(step, step)),
            lines));
}

void resetRun::onCompletedAttempt(const taskEvent &event)
{
    const attemptRecord &attempt = event.attempt;
    // Only an attempt after which the run went on is reported here; the others are left to
    // onCompleted.
    if (!attempt.wentOn)
        return;
    m_ranIntoProblems = true;
    const auto failed = failedSteps(attempt.resultMessage);
    QStringList steps;
    for (const auto &entry : failed)
        steps.append(m_stepNames.value(entry.first, entry.first));
    if (failed.isEmpty()) {
        // The second pass did not get as far as its steps.
        logFailure(QStringLiteral("Trying the failed steps again"), attempt.resultCode, attempt.resultMessage);
        // Without failed marks, every step that was asked for is named as not changed.
        steps = m_administratorSteps;
    }
    logStillFailed(failed);
    emit logEntry(kWarning + noFurtherRightsLine(steps));
    // Cleared so that a later cancel or failure does not list these steps again.
    m_administratorSteps.clear();
}

QStringList resetRun::retryArguments(const QString &program, qint64 pid, int folder, int item, uint uid,
                                     const QStringList &steps, uid_t owner, const QByteArray &path)
{
    // Example: program "/h/adminretry", pid 42, folder 7, item 8, uid 1000 and steps ["locks"]
    // give: /h/adminretry --pid 42 --folder 7 --item 8 --user 1000 locks --owner <label> --
    // <quoted path>.
    return QStringList{program,
                       QStringLiteral("--pid"), QString::number(pid),
                       QStringLiteral("--folder"), QString::number(folder),
                       QStringLiteral("--item"), QString::number(item),
                       QStringLiteral("--user"), QString::number(uid)} +
           steps +
           QStringList{QStringLiteral("--owner"), QString::fromStdString(pcore::ownerLabel(owner)), QStringLiteral("--"),
                       policyAdminRunner::pathArgument(path)};
}

void resetRun::onCompleted(const taskEvent &event)
{
    const attemptRecord &attempt = event.attempt;
    // Order of precedence: a moved or replaced item, then the user's cancel, then a cancelled
    // retry, then a retry that failed and stopped the run. With none of these, any problem logged
    // earlier makes the outcome a snag.
    outcome result = m_ranIntoProblems ? outcome::snag : outcome::complete;
    if (m_itemReplaced) {
        result = outcome::snag;
    } else if (m_cancelRequested) {
        emit logEntry(cancelledLine(m_finishedSteps, m_administratorSteps));
        if (m_cancelledBeforeRights)
            emit logEntry(kCancelledBeforeRightsMessage);
        if (!m_cutShort.isEmpty())
            emit logEntry(cutShortLine(m_cutShort));
        result = outcome::cancelled;
    } else if (attempt.made && attempt.cancelled) {
        emit logEntry(attempt.resultMessage);
        emit logEntry(cancelledLine(m_finishedSteps, {}));
        result = outcome::cancelled;
    } else if (attempt.made && !attempt.succeeded && !attempt.wentOn) {
        logFailedAttempt(attempt);
        result = outcome::snag;
    }
    emit ended(result);
}

void resetRun::logFailedAttempt(const attemptRecord &attempt)
{
    m_ranIntoProblems = true;
    // Steps finish in plan order, so the steps not reached follow the finished ones: planned A, B,
    // C, D with A and B finished leaves C and D.
    const QStringList notRunAfter = m_plannedSteps.mid(m_finishedSteps.size());
    const auto failed = failedSteps(attempt.resultMessage);
    if (!failed.isEmpty()) {
        // The script ran: name each step that still failed, in its own words.
        logStillFailed(failed);
        emit logEntry(stepsLine(m_finishedSteps, notRunAfter));
        return;
    }
    // Nothing ran with administrator rights: the raw answer, then what it means.
    logFailure(QStringLiteral("Asking for administrator rights"), attempt.resultCode, attempt.resultMessage);
    // Each administrator step is listed as not run with the rights, ahead of the plan's steps not
    // reached.
    QStringList notRun;
    for (const QString &step : m_administratorSteps)
        notRun.append(step + QStringLiteral(" with administrator rights"));
    notRun += notRunAfter;
    QString lead;
    // The leads are tried from most to least specific; any other status gives no lead, only the
    // steps line.
    if (polkitUnreachable(attempt.resultCode, attempt.resultMessage))
        lead = kPolkitUnreachableMessage + QLatin1Char(' ');
    else if (noAuthenticationAgent(attempt.resultCode, attempt.resultMessage))
        lead = kNoAgentMessage + QLatin1Char(' ');
    else if (attempt.resultCode == kElevationFailed)
        lead = QStringLiteral("Administrator rights were not granted. ");
    emit logEntry(kWarning + lead + stepsLine(m_finishedSteps, notRun));
}
