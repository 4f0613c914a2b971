// The guard that admits a tool's operand only when it is the item its caller
// holds, given as "--held DEVICE:INODE" before the tool's other arguments
// (platform_core/reset_commands.h): the operand must be that very item, by
// device and inode, when the walk examines it, or nothing is changed, not
// the operand and nothing inside it. The guard holds no descriptor: the walk
// holds each item it changes (pcore::HeldItem), through a descriptor checked
// against what it examined, and enters a folder only as examined, so the one
// check at the operand covers the whole run.
#pragma once

#include "platform_core/reset_commands.h"
#include "platform_core/tree_walk.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tools {

class OperandGuard {
public:
    // Takes "--held DEVICE:INODE" off the front of the arguments (argv[0]
    // stays first); false when it is there but malformed.
    bool take(int &argc, char **&argv)
    {
        if (argc < 2 || std::string_view(argv[1]) != pcore::kHeldOption)
            return true;
        if (argc < 3)
            return false;
        m_held = pcore::parseHeldArgument(argv[2]);
        if (!m_held)
            return false;
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
        return true;
    }

    // Lets the walk visit and enter nothing unless its operand is the held
    // item; an operand that is not is told to `refuse`. Without "--held",
    // leaves the walk as it is.
    void apply(pcore::Walk &how, std::function<void(const pcore::BytePath &)> refuse)
    {
        if (!m_held)
            return;
        auto state = std::make_shared<std::atomic<bool>>(false);
        const auto admitted = [held = *m_held, state, refuse](const pcore::WalkItem &item) {
            if (!item.isOperand)
                return state->load();
            const bool same = item.examined && item.error == 0 && item.st.st_dev == held.device &&
                              item.st.st_ino == held.inode;
            if (!same && item.examined && item.error == 0)
                refuse(item.path);
            state->store(same);
            return same;
        };
        const auto visit = how.visit;
        how.visit = [admitted, visit](const pcore::WalkItem &item) {
            if (admitted(item) && visit)
                visit(item);
        };
        const auto enters = how.enters;
        how.enters = [state, enters](const pcore::WalkItem &item) {
            return state->load() && (!enters || enters(item));
        };
    }

private:
    std::optional<pcore::HeldIdentity> m_held;
};

} // namespace tools
