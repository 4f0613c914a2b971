// chownwalk: gives files and folders an owner, a group or both.
//
//   chownwalk [--held DEVICE:INODE] [-R] [-o uid] [-g gid] [-u uid] [--] file...
//
// -o and -g take numeric ids; -R descends into folders. The walk works from
// open folder descriptors, never goes through a symbolic link and changes a
// link itself. Each item is changed through a descriptor of it, checked to be
// the item that was examined. The walk keeps the tree rules of the platform
// core: it stays on the item's filesystem, leaves devices and every non-folder
// with more than one name alone (unless user `uid` of -u, whom the reset is
// for, owns it and the kernel protects hard links; by default the user
// running it), and names what it leaves alone on standard output. With
// --held, the file must be the item the caller holds (common/operand_guard.h).
// Exit status: 0 done, 1 refused for lack of rights, 2 any other failure.
#include "common/failures.h"
#include "common/operand_guard.h"
#include "common/tool_walk.h"
#include "platform_core/held_folder.h"
#include "platform_core/tree_walk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

tools::Failures failures("chownwalk");

int usage()
{
    std::fprintf(stderr, "usage: chownwalk [--held DEVICE:INODE] [-R] [-o uid] [-g gid] [-u uid] [--] file ...\n");
    return tools::Failed;
}

struct Change {
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
};

// Whether the item as examined has another owner or group than asked.
bool differs(const struct stat &st, const Change &to)
{
    return (to.owner != static_cast<uid_t>(-1) && st.st_uid != to.owner) ||
           (to.group != static_cast<gid_t>(-1) && st.st_gid != to.group);
}

void change(const pcore::WalkItem &item, const Change &to)
{
    if (!differs(item.st, to))
        return;
    pcore::HeldItem held;
    if (pcore::hold(item, held) != pcore::Hold::held)
        return;
    const bool ownerDiffersNow = to.owner != static_cast<uid_t>(-1) && held.st.st_uid != to.owner;
    const bool groupDiffersNow = to.group != static_cast<gid_t>(-1) && held.st.st_gid != to.group;
    if ((ownerDiffersNow || groupDiffersNow) &&
        fchownat(held.fd.get(), "", ownerDiffersNow ? to.owner : static_cast<uid_t>(-1),
                 groupDiffersNow ? to.group : static_cast<gid_t>(-1), AT_EMPTY_PATH) != 0) {
        const int error = errno;
        failures.failHeld(item.path, held.fd.get(), error);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Change to;
    tools::WalkOptions options;
    tools::OperandGuard guard;
    if (!guard.take(argc, argv))
        return usage();
    int c;
    while ((c = getopt(argc, argv, "+Ro:g:u:")) != -1) {
        const auto taken = options.take(c, optarg);
        if (taken == tools::WalkOptions::Taken)
            continue;
        uid_t id = 0;
        if (taken == tools::WalkOptions::Malformed || (c != 'o' && c != 'g') || !pcore::parseUserId(optarg, id))
            return usage();
        if (c == 'o')
            to.owner = id;
        else
            to.group = static_cast<gid_t>(id);
    }
    if (optind >= argc || (to.owner == static_cast<uid_t>(-1) && to.group == static_cast<gid_t>(-1)))
        return usage();
    pcore::Walk how = tools::changingWalk(options.recursive, options.resetFor, failures);
    how.rules.keepDevices = true;
    how.holds = [&to](const pcore::WalkItem &item) { return differs(item.st, to); };
    how.visit = [&to](const pcore::WalkItem &item) { change(item, to); };
    tools::walkOperands(how, guard, failures, argv + optind, argv + argc);
    return failures.finish();
}
