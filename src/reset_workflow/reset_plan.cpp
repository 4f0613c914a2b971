/*
 * Turns the chosen options into up to three stages of commands and supplies the owner that the
 * reset gives the item. buildResetPlan asks resetStepCommand for each tool step, which takes the
 * shared command table and places the tool in the helper folder; the kthelper and touch commands
 * are built here. The plan always holds the ownership and finishing stages; the helper stage is
 * added only when permissions or attributes are chosen.
 */
#include "reset_workflow/reset_plan.h"

#include "platform_core/reset_commands.h"

#include <pwd.h>
#include <unistd.h>

uint loggedInUid()
{
    // The real user id of the process, not the effective one.
    return static_cast<uint>(::getuid());
}

uint primaryGidOf(uint uid)
{
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    // Falls back to the process's own group when the lookup fails or the user has no entry.
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return static_cast<uint>(found->pw_gid);
    return static_cast<uint>(::getgid());
}

int helperFlags(const resetOptions &options)
{
    // Permissions alone give 4, attributes alone give 16, and both together give 20.
    return (options.permissions ? 4 : 0) + (options.xattrs ? 16 : 0);
}

QStringList resetStepCommand(pcore::ResetStep step, const planContext &context)
{
    QStringList command;
    for (const std::string &word : pcore::resetCommand(step, context.uid, context.gid, context.held))
        command.append(QString::fromStdString(word));
    if (!command.isEmpty())
        command.front() = context.helperFolder + QLatin1Char('/') + command.front();
    return command;
}

std::vector<std::unique_ptr<taskGroup>> buildResetPlan(const resetOptions &options, const planContext &context)
{
    const pcore::BytePath &path = context.itemPath;
    auto task = [&](const char *id, const QStringList &command, const char *logMessage) {
        return std::make_unique<taskItem>(QLatin1String(id), command, path, QString::fromUtf8(logMessage));
    };
    // The tools keep the tree rules for this user, also when they run with
    // administrator rights.
    auto step = [&](pcore::ResetStep which, const char *logMessage) {
        return task(pcore::resetStepId(which), resetStepCommand(which, context), logMessage);
    };

    std::vector<std::unique_ptr<taskGroup>> plan;

    auto ownership = std::make_unique<taskGroup>(kStageOwnership);
    if (options.owner)
        ownership->add(step(pcore::ResetStep::owner, "* Resetting Owners..."));
    if (options.acls)
        ownership->add(step(pcore::ResetStep::acls, "* Clearing Access Control Lists..."));
    // The locks step is in stage 1 whatever options were chosen.
    ownership->add(step(pcore::ResetStep::locks, "* Removing file locks..."));
    plan.push_back(std::move(ownership));

    if (options.permissions || options.xattrs) {
        auto helper = std::make_unique<taskGroup>(kStageHelper, true);
        QStringList command{context.helperFolder + QStringLiteral("/kthelper")};
        // The held option and its argument go before the flags number, so the line reads:
        // kthelper, then the held option and argument when an item is held, then the flags.
        if (context.held)
            command << QString::fromLatin1(pcore::kHeldOption) << QString::fromStdString(pcore::heldArgument(*context.held));
        command << QString::number(helperFlags(options));
        helper->add(task("directoryWalker", command, "* Digging into the contents..."));
        plan.push_back(std::move(helper));
    }

    auto finishing = std::make_unique<taskGroup>(kStageFinishing);
    // With attributes chosen the kthelper stage is in the plan, and this step is left out.
    if (options.quarantine && !options.xattrs)
        finishing->add(step(pcore::ResetStep::quarantine, "* Clearing Quarantine..."));
    if (options.group)
        finishing->add(step(pcore::ResetStep::group, "* Resetting Group..."));
    // Always the last step. The runner adds the item after "--", so a name that starts with "-" is
    // not taken as an option.
    finishing->add(task("touch", {QStringLiteral("/usr/bin/touch"), QStringLiteral("-a"), QStringLiteral("-c"),
                                  QStringLiteral("-h"), QStringLiteral("--")},
                        "* Touching the file to cause the OS to update meta data..."));
    plan.push_back(std::move(finishing));
    return plan;
}
