#include "reset_workflow/reset_run.h"

#include "reset_workflow/apple_script_admin.h"
#include "utilities/formatting.h"
#include "utilities/shell_path.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

const QString resetRun::kEscalationMessage =
    QStringLiteral("Because of failures, we're going to request priviledge escalation.");
const QString resetRun::kEscalationPrompt = QStringLiteral(
    "Tallowmere requests privledge escalation to change the owner, clear ACLs or remove file locks from ");

namespace {

// Stage 1 commands that exit with this status lacked the rights; they are retried.
constexpr qint64 kLackedRights = 1;

const QString kIgnoredLine = QStringLiteral("ApplePersistenceIgnoreState");

bool itemExists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The administrator script: every line runs, and the script fails when any did.
QString adminScript(const QStringList &lines)
{
    QString script = QStringLiteral("s=0\n");
    for (const QString &line : lines)
        script += line + QStringLiteral(" || s=1\n");
    return script + QStringLiteral("exit $s");
}

} // namespace

resetRun::resetRun(QObject *parent)
    : QObject(parent),
      m_helperFolder(helperFolderFor(QCoreApplication::applicationDirPath())),
      m_uid(loggedInUid()),
      m_gid(primaryGidOf(m_uid))
{
    m_manager.setAdminRunner(&m_admin);
    connect(&m_manager, &taskController::started, this, &resetRun::onStarted);
    connect(&m_manager, &taskController::startedTask, this, &resetRun::onStartedTask);
    connect(&m_manager, &taskController::dataAvailable, this, &resetRun::onDataAvailable);
    connect(&m_manager, &taskController::completedTask, this, &resetRun::onCompletedTask);
    connect(&m_manager, &taskController::completedGroup, this, &resetRun::onCompletedGroup);
    connect(&m_manager, &taskController::completed, this, &resetRun::onCompleted);
}

void resetRun::setOwner(uint uid, uint gid)
{
    m_uid = uid;
    m_gid = gid;
}

bool resetRun::inProgress() const
{
    const flowControlStatus flow = m_manager.flowControl();
    return flow == flowControlStatus::running || flow == flowControlStatus::paused;
}

bool resetRun::start(const QString &itemPath, const resetOptions &options)
{
    if (inProgress() || !itemExists(itemPath))
        return false;
    m_itemPath = itemPath;
    m_cancelRequested = false;
    m_reader = helperOutputReader();

    planContext context;
    context.itemShellPath = TAV2020::shellPath(itemPath);
    context.uid = m_uid;
    context.gid = m_gid;
    context.helperFolder = m_helperFolder;

    m_manager.reset();
    m_manager.groups = buildResetPlan(options, context);
    m_manager.start();
    return true;
}

bool resetRun::cancel()
{
    if (!inProgress())
        return false;
    m_cancelRequested = true;
    m_manager.abort();
    return true;
}

qint64 resetRun::stageTag() const
{
    const taskGroup *group = m_manager.groupCurrent();
    return group ? group->tag.toLongLong() : 0;
}

void resetRun::onStarted()
{
    m_ranIntoProblems = false;
    emit started();
}

void resetRun::onStartedTask()
{
    emit logEntry(m_manager.taskCurrent()->logMessage);
}

void resetRun::onDataAvailable()
{
    // Output of the other stages stays with the task as its result text.
    if (stageTag() != kStageHelper)
        return;
    handleLines(m_reader.feed(m_manager.readAll()));
}

void resetRun::handleLines(const QStringList &lines)
{
    for (const QString &line : lines) {
        const helperLine message = helperLine::parse(line);
        switch (message.type) {
        case helperLine::kind::error:
            m_ranIntoProblems = true;
            emit logEntry(QStringLiteral("\u26A0\uFE0F ") + message.text);
            break;
        case helperLine::kind::status:
            emit progressText(message.text);
            break;
        case helperLine::kind::log:
            if (!message.text.contains(kIgnoredLine))
                emit logEntry(message.text);
            break;
        }
    }
}

void resetRun::onCompletedTask()
{
    const qint64 tag = stageTag();
    if (tag == kStageHelper)
        handleLines(m_reader.finish());

    const taskItem *task = m_manager.taskCurrent();
    const qint64 code = task->resultCode;
    // Ownership commands that lacked the rights get their second chance at the end of the stage.
    if (code == 0 || (tag == kStageOwnership && code == kLackedRights))
        return;
    const QString name = TAV2020::replaceMultiple(task->logMessage, {{QStringLiteral("* "), QString()},
                                                                      {QStringLiteral("..."), QString()}});
    logFailure(name, code, task->resultMessage);
}

void resetRun::logFailure(const QString &name, qint64 code, const QString &result)
{
    m_ranIntoProblems = true;
    emit logEntry(QStringLiteral("Failed \"%1\" %2 \"%3\".").arg(name).arg(code).arg(result.trimmed()));
}

void resetRun::onCompletedGroup()
{
    if (stageTag() != kStageOwnership)
        return;
    // Nothing else can change a locked item: the lock command goes first.
    QStringList lines;
    for (const auto &item : m_manager.groupCurrent()->items) {
        if (item->resultCode != kLackedRights)
            continue;
        const QString line = item->command + QLatin1Char(' ') + TAV2020::shellPath(m_itemPath);
        if (item->ID == QLatin1String("locks"))
            lines.prepend(line);
        else
            lines.append(line);
    }
    if (lines.isEmpty())
        return;
    emit logEntry(kEscalationMessage);
    m_manager.executeViaAppleScript(adminScript(lines), kEscalationPrompt + QFileInfo(m_itemPath).fileName());
}

void resetRun::onCompleted()
{
    const taskController::attemptRecord &attempt = m_manager.lastAttempt();
    outcome result = m_ranIntoProblems ? outcome::snag : outcome::complete;
    if (m_cancelRequested) {
        result = outcome::cancelled;
    } else if (attempt.made && attempt.cancelled) {
        emit logEntry(attempt.resultMessage);
        result = outcome::cancelled;
    } else if (attempt.made && !attempt.succeeded) {
        logFailure(QStringLiteral("Privilege escalation"), attempt.resultCode, attempt.resultMessage);
        result = outcome::snag;
    }
    emit ended(result);
}
