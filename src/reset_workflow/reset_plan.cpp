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

    std::vector<std::unique_ptr<taskGroup>> plan;

    auto ownership = std::make_unique<taskGroup>(QVariant(kStageOwnership));
    if (options.owner)
        ownership->add(task("owner", QStringLiteral("/usr/bin/chown -R -P +%1 --").arg(context.uid),
                            "* Resetting Owners..."));
    if (options.acls)
        ownership->add(task("acls", tool("clearacl") + QStringLiteral(" -R --"),
                            "* Clearing Access Control Lists..."));
    ownership->add(task("locks", tool("chflags") + QStringLiteral(" -R -P -- nouchg"), "* Removing file locks..."));
    plan.push_back(std::move(ownership));

    if (options.permissions || options.xattrs) {
        auto helper = std::make_unique<taskGroup>(QVariant(kStageHelper));
        helper->add(task("directoryWalker", tool("kthelper") + QLatin1Char(' ') + QString::number(helperFlags(options)),
                         "* Digging into the contents..."));
        plan.push_back(std::move(helper));
    }

    auto finishing = std::make_unique<taskGroup>(QVariant(kStageFinishing));
    if (options.quarantine && !options.xattrs)
        finishing->add(task("Quarantine", tool("xattr") + QStringLiteral(" -r -s -d -- com.apple.quarantine"),
                            "* Clearing Quarantine..."));
    if (options.group)
        finishing->add(task("group", QStringLiteral("/usr/bin/chgrp -R -P +%1 --").arg(context.gid),
                            "* Resetting Group..."));
    finishing->add(task("touch", QStringLiteral("/usr/bin/touch -a -c -h --"),
                        "* Touching the file to cause the OS to update meta data..."));
    plan.push_back(std::move(finishing));
    return plan;
}
