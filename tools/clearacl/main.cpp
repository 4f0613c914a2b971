// clearacl: removes the access control lists of files and folders: every
// extended entry of the access list (the owner, group and others entries stay,
// as the file's mode, the group's limited by the list's mask, so that nobody
// gains what the list withheld) and a folder's default list.
//
//   clearacl [--held DEVICE:INODE] [-R] [-u uid] [--] file...
//
// -R descends into folders. The walk works from open folder descriptors and
// never goes through a symbolic link; links themselves have no lists (one
// named on the command line is named as left alone on standard error). It keeps
// the tree rules of the platform core (nothing on another filesystem, no
// non-folder with more than one name unless user `uid`, whom the reset is
// for, owns it and the kernel protects hard links; by default the user
// running it) and names what it leaves alone. Each
// list is read and written through a descriptor of the item, checked to be
// the item that was examined. With --held, the file must be the item the
// caller holds (common/operand_guard.h). Exit status: 0 done, 1 refused for lack of
// rights, 2 any other failure.
#include "common/failures.h"
#include "common/tool_walk.h"
#include "common/operand_guard.h"
#include "platform_core/extended_attributes.h"
#include "platform_core/held_folder.h"
#include "platform_core/tree_walk.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

tools::Failures failures("clearacl");

void fail(const pcore::BytePath &path, int error)
{
    failures.fail(path, error);
}

// True when the item has the list, without following a link; errno is set
// when that cannot be told.
bool hasList(const pcore::WalkItem &item, const char *attribute, bool &known)
{
    const int has = pcore::xattr::hasAttributeAt(item.folderFd, item.name, attribute);
    known = has >= 0;
    return has == 1;
}

// The access list reduced to its owner, group and others entries, as a
// mode that gives nobody more than the list did: the group bits are the
// group entry's as the mask limited them.
bool baseMode(acl_t acl, mode_t &mode)
{
    mode = 0;
    mode_t mask = S_IRWXG;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t permset;
        if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &permset) != 0)
            return false;
        const mode_t bits = (acl_get_perm(permset, ACL_READ) == 1 ? 4 : 0) |
                            (acl_get_perm(permset, ACL_WRITE) == 1 ? 2 : 0) |
                            (acl_get_perm(permset, ACL_EXECUTE) == 1 ? 1 : 0);
        if (tag == ACL_USER_OBJ)
            mode |= bits << 6;
        else if (tag == ACL_GROUP_OBJ)
            mode |= bits << 3;
        else if (tag == ACL_OTHER)
            mode |= bits;
        else if (tag == ACL_MASK)
            mask = bits << 3;
    }
    mode = (mode & ~S_IRWXG) | (mode & mask);
    return true;
}

int stripAccessList(const pcore::BytePath &item)
{
    acl_t acl = acl_get_file(item.c_str(), ACL_TYPE_ACCESS);
    if (!acl)
        return errno;
    int error = 0;
    mode_t mode = 0;
    if (acl_equiv_mode(acl, nullptr) == 1) {
        if (!baseMode(acl, mode)) {
            error = errno;
        } else if (acl_t base = acl_from_mode(mode)) {
            if (acl_set_file(item.c_str(), ACL_TYPE_ACCESS, base) != 0)
                error = errno;
            acl_free(base);
        } else {
            error = errno;
        }
    }
    acl_free(acl);
    return error;
}

// Whether the item is known to hold a list to clear: the walk holds those
// ahead (a list that cannot be looked at is told by the visit).
bool holdsList(const pcore::WalkItem &item)
{
    if (S_ISLNK(item.st.st_mode))
        return false;
    bool known = true;
    return hasList(item, "system.posix_acl_access", known) ||
           (S_ISDIR(item.st.st_mode) && hasList(item, "system.posix_acl_default", known));
}

void clear(const pcore::WalkItem &item)
{
    if (S_ISLNK(item.st.st_mode)) {
        // Links hold no lists; one named on the command line is told.
        if (item.isOperand)
            failures.leftAlone(item.path, "a symbolic link");
        return;
    }
    // A file held ahead was found with its list when the walk asked (holdsList).
    bool access = item.ahead != nullptr, defaults = false;
    if (!item.ahead) {
        bool accessKnown = true, defaultKnown = true;
        // Gone since it was listed: nothing to clear.
        access = hasList(item, "system.posix_acl_access", accessKnown);
        if (!accessKnown)
            return errno == ENOENT ? void() : fail(item.path, errno);
        defaults = S_ISDIR(item.st.st_mode) && hasList(item, "system.posix_acl_default", defaultKnown);
        if (!defaultKnown)
            return errno == ENOENT ? void() : fail(item.path, errno);
        if (!access && !defaults)
            return;
    }

    // The lists are changed through a descriptor of the very item examined;
    // its /proc name is a link to that inode.
    pcore::HeldItem held;
    if (pcore::hold(item, held) != pcore::Hold::held)
        return;
    const pcore::BytePath heldPath = pcore::pathAt(held.fd.get());
    int error = access ? stripAccessList(heldPath) : 0;
    if (error == 0 && defaults && acl_delete_def_file(heldPath.c_str()) != 0)
        error = errno;
    if (error != 0)
        failures.failHeld(item.path, held.fd.get(), error);
}

int usage()
{
    std::fprintf(stderr, "usage: clearacl [--held DEVICE:INODE] [-R] [-u uid] [--] file ...\n");
    return tools::Failed;
}

} // namespace

int main(int argc, char **argv)
{
    tools::OperandGuard guard;
    if (!guard.take(argc, argv))
        return usage();
    tools::WalkOptions options;
    int c;
    while ((c = getopt(argc, argv, "+Ru:")) != -1) {
        if (options.take(c, optarg) != tools::WalkOptions::Taken)
            return usage();
    }
    if (optind >= argc)
        return usage();
    pcore::Walk how = tools::changingWalk(options.recursive, options.resetFor, failures);
    how.holds = holdsList;
    how.visit = clear;
    tools::walkOperands(how, guard, failures, argv + optind, argv + argc);
    return failures.finish();
}
