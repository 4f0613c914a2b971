#include "reset_workflow/reset_run.h"

#include "reset_workflow/apple_script_admin.h"
#include "utilities/formatting.h"
#include "utilities/shell_path.h"

#include "native/held_item.h"
#include "native/native_path.h"

#include <QCoreApplication>

const QString resetRun::kEscalationMessage =
    QStringLiteral("Because of failures, we're going to request priviledge escalation.");
const QString resetRun::kEscalationPrompt = QStringLiteral(
    "Tallowmere requests privledge escalation to change the owner, clear ACLs or remove file locks from ");

namespace {

// Stage 1 commands that exit with this status lacked the rights; they are retried.
constexpr qint64 kLackedRights = 1;

const QString kIgnoredLine = QStringLiteral("ApplePersistenceIgnoreState");

// "./<name>" as one shell word (every byte kept).
QString itemWord(const QByteArray &name)
{
    return TAV2020::shellPath(native::pathFromBytes("./" + name));
}

// The script line that sets $n to "./<name>". The script text stays UTF-8:
// a name that is not is written out byte by byte through printf.
QString itemDefinition(const QByteArray &name)
{
    const QByteArray relative = "./" + name;
    if (!native::hasKeptBytes(native::pathFromBytes(relative)))
        return QStringLiteral("n=") + itemWord(name);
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
                                      const QStringList &lines)
{
    QString script = QStringLiteral(
        "exec 3<&0 </dev/null\n"
        "(while read -r _; do :; done <&3\n"
        " read -r _ _ _ _ g _ </proc/$$/stat; [ \"$g\" = $$ ] && kill -KILL 0) >/dev/null 2>&1 &\n"
        "w=$!\n"
        "exec 3<&-\n");
    script += QStringLiteral("cd /proc/%1/fd/%2 || { kill $w; exit 1; }\n").arg(pid).arg(folder);
    script += itemDefinition + QStringLiteral("\ns=0\n");
    for (const QString &line : lines)
        script += line + QStringLiteral(" || s=1\n");
    return script + QStringLiteral("kill $w\nexit $s");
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

QString resetRun::stepName(const taskItem &task)
{
    return TAV2020::replaceMultiple(task.logMessage, {{QStringLiteral("* "), QString()},
                                                      {QStringLiteral("..."), QString()}});
}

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

resetRun::~resetRun()
{
    // The runner ends its child before the held item closes.
    m_manager.reset();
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

bool resetRun::start(const QString &itemPath, const resetOptions &options, QString *whyNot)
{
    auto refuse = [whyNot](const QString &reason) {
        if (whyNot)
            *whyNot = reason;
        return false;
    };
    if (inProgress())
        return refuse(QStringLiteral("A reset is already running."));
    QString error;
    std::unique_ptr<native::HeldItem> held = native::HeldItem::open(native::pathBytes(itemPath), &error);
    if (!held)
        return refuse(QStringLiteral("Unable to open \"%1\": %2").arg(native::displayPath(itemPath), error));
    // The rules hold for what is really reset, wherever its path leads now.
    const QString realPath = native::pathFromBytes(held->realPath());
    if (realPath.isEmpty())
        return refuse(QStringLiteral("The folder of \"%1\" has gone.").arg(native::displayPath(itemPath)));
    QString reason;
    if (m_itemCheck && m_itemCheck(realPath, reason))
        return refuse(reason);

    m_manager.reset();
    m_held = std::move(held);
    m_itemPath = itemPath;
    m_cancelRequested = false;
    m_itemReplaced = false;
    m_finishedSteps.clear();
    m_administratorSteps.clear();
    m_reader = helperOutputReader();

    planContext context;
    context.itemShellPath = itemWord(m_held->name());
    context.uid = m_uid;
    context.gid = m_gid;
    context.helperFolder = m_helperFolder;

    m_manager.groups = buildResetPlan(options, context);
    m_manager.setWorkingFolder(m_held->folder());
    m_manager.start();
    return true;
}

bool resetRun::cancel()
{
    if (!inProgress())
        return false;
    m_cancelRequested = true;
    if (m_manager.flowControl() != flowControlStatus::paused)
        m_administratorSteps.clear();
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
    m_finishedSteps.append(stepName(*task));
    // What a tool left alone by the tree rules is named in the log (not a problem).
    if (tag != kStageHelper) {
        for (const QString &line : task->resultMessage.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Left alone: ")))
                emit logEntry(line);
    }
    const qint64 code = task->resultCode;
    // Ownership commands that lacked the rights get their second chance at the end of the stage.
    if (code != 0 && !(tag == kStageOwnership && code == kLackedRights))
        logFailure(stepName(*task), code, task->resultMessage);

    // Nothing more is done once the name leads elsewhere.
    if (m_held && !m_held->stillInPlace()) {
        m_itemReplaced = true;
        m_ranIntoProblems = true;
        emit logEntry(QStringLiteral("\u26A0\uFE0F The item was moved or replaced during the reset; "
                                     "nothing more is done to it."));
        m_manager.abort();
    }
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
    if (m_manager.flowControl() != flowControlStatus::running || !m_held)
        return;
    QStringList lines;
    m_administratorSteps.clear();
    for (const auto &item : m_manager.groupCurrent()->items) {
        if (item->resultCode != kLackedRights)
            continue;
        const QString line = item->command + QStringLiteral(" \"$n\"");
        if (item->ID == QLatin1String("locks")) {
            lines.prepend(line);
            m_administratorSteps.prepend(stepName(*item));
        } else {
            lines.append(line);
            m_administratorSteps.append(stepName(*item));
        }
    }
    if (lines.isEmpty())
        return;
    emit logEntry(kEscalationMessage);
    const QString script = administratorScript(QCoreApplication::applicationPid(), m_held->folder(),
                                               itemDefinition(m_held->name()), lines);
    m_manager.executeViaAppleScript(script, kEscalationPrompt + native::displayPath(native::pathFromBytes(m_held->name())));
}

void resetRun::onCompleted()
{
    const taskController::attemptRecord &attempt = m_manager.lastAttempt();
    outcome result = m_ranIntoProblems ? outcome::snag : outcome::complete;
    if (m_itemReplaced) {
        result = outcome::snag;
    } else if (m_cancelRequested) {
        emit logEntry(cancelledLine(m_finishedSteps, m_administratorSteps));
        result = outcome::cancelled;
    } else if (attempt.made && attempt.cancelled) {
        emit logEntry(attempt.resultMessage);
        emit logEntry(cancelledLine(m_finishedSteps, {}));
        result = outcome::cancelled;
    } else if (attempt.made && !attempt.succeeded) {
        logFailure(QStringLiteral("Privilege escalation"), attempt.resultCode, attempt.resultMessage);
        result = outcome::snag;
    }
    emit ended(result);
}
