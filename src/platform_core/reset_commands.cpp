/*
 * Maps each reset step to its plan ID, whether the administrator retry may run it, and its tool's
 * argument list. It also turns a held item's device and inode into the single DEVICE:INODE
 * argument and reads that argument back. resetCommand takes its words from resetCommandWords and,
 * when an item is held, puts the --held option right after the tool's name.
 */
#include "platform_core/reset_commands.h"

#include <charconv>

namespace pcore {

namespace {

struct Row {
    ResetStep step;
    const char *id;
    bool retried;
};

// resetStepNamed compares step IDs byte for byte, so "Quarantine" is accepted only with its
// capital.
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
    // A step missing from the table reads as the first row.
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

std::string heldArgument(HeldIdentity held)
{
    return std::to_string(static_cast<unsigned long long>(held.device)) + ':' +
           std::to_string(static_cast<unsigned long long>(held.inode));
}

// "2049:131" reads as device 2049, inode 131. A sign, a space, an empty side, trailing bytes, a
// value too large for unsigned long long, or an inode of zero each give nothing.
std::optional<HeldIdentity> parseHeldArgument(std::string_view text)
{
    const auto number = [](std::string_view digits, unsigned long long &value) {
        if (digits.empty() || digits.front() < '0' || digits.front() > '9')
            return false;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return error == std::errc() && end == digits.data() + digits.size();
    };
    const std::size_t colon = text.find(':');
    unsigned long long device = 0, inode = 0;
    if (colon == std::string_view::npos || !number(text.substr(0, colon), device) ||
        !number(text.substr(colon + 1), inode) || inode == 0)
        return std::nullopt;
    return HeldIdentity{static_cast<dev_t>(device), static_cast<ino_t>(inode)};
}

static std::vector<std::string> resetCommandWords(ResetStep step, unsigned uid, unsigned gid)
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

std::vector<std::string> resetCommand(ResetStep step, unsigned uid, unsigned gid, std::optional<HeldIdentity> held)
{
    std::vector<std::string> command = resetCommandWords(step, uid, gid);
    // With uid 1000, the acls step and held {2049, 131}, the result is clearacl --held 2049:131 -R
    // -u 1000 --, and the item is still to be appended.
    if (held && !command.empty())
        command.insert(command.begin() + 1, {kHeldOption, heldArgument(*held)});
    return command;
}

} // namespace pcore
