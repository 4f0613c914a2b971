#include "reset_workflow/reset_plan.h"

#include "utilities/shell_path.h"

#include <pwd.h>
#include <unistd.h>

uint loggedInUid()
{
    return static_cast<uint>(::getuid());
}

uint primaryGidOf(uint uid)
{
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return static_cast<uint>(found->pw_gid);
    return static_cast<uint>(::getgid());
}

int helperFlags(const resetOptions &options)
{
    return (options.permissions ? 4 : 0) + (options.xattrs ? 16 : 0);
}

std::vector<std::unique_ptr<taskGroup>> buildResetPlan(const resetOptions &options, const planContext &context)
{
    const QString &path = context.itemShellPath;
    auto tool = [&](const char *name) {
        return TAV2020::shellPath(context.helperFolder + QLatin1Char('/') + QLatin1String(name));
    };
    auto task = [&](const char *id, const QString &command, const char *logMessage) {
        return std::make_unique<taskItem>(QLatin1String(id), command, path, QString::fromUtf8(logMessage));
    };

    // The tools keep the tree rules for this user, also when they run with
    // administrator rights.
    const QString forUser = QStringLiteral(" -u %1").arg(context.uid);

    std::vector<std::unique_ptr<taskGroup>> plan;

    auto ownership = std::make_unique<taskGroup>(QVariant(kStageOwnership));
    if (options.owner)
        ownership->add(task("owner", tool("chownwalk") + QStringLiteral(" -R%1 -o %2 --").arg(forUser).arg(context.uid),
                            "* Resetting Owners..."));
    if (options.acls)
        ownership->add(task("acls", tool("clearacl") + QStringLiteral(" -R%1 --").arg(forUser),
                            "* Clearing Access Control Lists..."));
    ownership->add(task("locks", tool("chflags") + QStringLiteral(" -R -P%1 -- nouchg,nouappnd").arg(forUser), "* Removing file locks..."));
    plan.push_back(std::move(ownership));

    if (options.permissions || options.xattrs) {
        auto helper = std::make_unique<taskGroup>(QVariant(kStageHelper));
        helper->add(task("directoryWalker", tool("kthelper") + QLatin1Char(' ') + QString::number(helperFlags(options)),
                         "* Digging into the contents..."));
        plan.push_back(std::move(helper));
    }

    auto finishing = std::make_unique<taskGroup>(QVariant(kStageFinishing));
    if (options.quarantine && !options.xattrs)
        finishing->add(task("Quarantine", tool("xattr") + QStringLiteral(" -r -s -d%1 -- com.apple.quarantine").arg(forUser),
                            "* Clearing Quarantine..."));
    if (options.group)
        finishing->add(task("group", tool("chownwalk") + QStringLiteral(" -R%1 -g %2 --").arg(forUser).arg(context.gid),
                            "* Resetting Group..."));
    finishing->add(task("touch", QStringLiteral("/usr/bin/touch -a -c -h --"),
                        "* Touching the file to cause the OS to update meta data..."));
    plan.push_back(std::move(finishing));
    return plan;
}
