#include "platform_core/reset_commands.h"

namespace pcore {

namespace {

struct Row {
    ResetStep step;
    const char *id;
    bool retried;
};

constexpr Row kRows[] = {
    {ResetStep::owner, "owner", true},
    {ResetStep::acls, "acls", true},
    {ResetStep::locks, "locks", true},
    {ResetStep::quarantine, "Quarantine", false},
    {ResetStep::group, "group", false},
};

const Row &row(ResetStep step)
{
    for (const Row &r : kRows)
        if (r.step == step)
            return r;
    return kRows[0];
}

} // namespace

const char *resetStepId(ResetStep step)
{
    return row(step).id;
}

std::optional<ResetStep> resetStepNamed(std::string_view id)
{
    for (const Row &r : kRows)
        if (id == r.id)
            return r.step;
    return std::nullopt;
}

bool retriedAsAdministrator(ResetStep step)
{
    return row(step).retried;
}

std::vector<std::string> resetCommand(ResetStep step, unsigned uid, unsigned gid)
{
    const std::string user = std::to_string(uid);
    switch (step) {
    case ResetStep::owner:
        return {"chownwalk", "-R", "-u", user, "-o", user, "--"};
    case ResetStep::acls:
        return {"clearacl", "-R", "-u", user, "--"};
    case ResetStep::locks:
        // Both attributes stop owner and mode changes on Linux.
        return {"chflags", "-R", "-P", "-u", user, "--", "nouchg,nouappnd"};
    case ResetStep::quarantine:
        return {"xattr", "-r", "-s", "-d", "-u", user, "--", "com.apple.quarantine"};
    case ResetStep::group:
        return {"chownwalk", "-R", "-u", user, "-g", std::to_string(gid), "--"};
    }
    return {};
}

} // namespace pcore
