// The command lines of a reset's steps that run one of the package's tools,
// in one table for the window's plan and for the administrator retry, so that
// a retry runs exactly what the window would have run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pcore {

// The item a reset holds, by device and inode. Its tools take it as
// "--held DEVICE:INODE" before their other arguments and change nothing
// unless the item they are given is that one (a name looked up again may
// lead elsewhere by then).
struct HeldIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const HeldIdentity &, const HeldIdentity &) = default;
};
constexpr const char *kHeldOption = "--held";
std::string heldArgument(HeldIdentity held);
std::optional<HeldIdentity> parseHeldArgument(std::string_view text);

enum class ResetStep { owner, acls, locks, quarantine, group };

// The step's ID in the window's plan and on adminretry's command line.
const char *resetStepId(ResetStep step);
std::optional<ResetStep> resetStepNamed(std::string_view id);

// Whether the administrator retry may run the step again (the owner,
// access-list and lock steps, which lack rights as an ordinary user).
bool retriedAsAdministrator(ResetStep step);

// The tool (a file name in the helper folder) first, then its arguments up to
// the item, which follows them as one last argument. `uid` is the reset's user
// (the tree rules' -u and the new owner), `gid` the new group; `held`, when
// given, the item the tool must find at that argument.
std::vector<std::string> resetCommand(ResetStep step, unsigned uid, unsigned gid,
                                      std::optional<HeldIdentity> held = std::nullopt);

} // namespace pcore
