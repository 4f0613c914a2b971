// chflags: sets or clears the immutable and append-only attributes of files
// and folders.
//
//   chflags [--held DEVICE:INODE] [-R [-H | -L | -P]] [-u uid] flags file...
//
// flags is a comma-separated list of uchg, schg (immutable), uappnd, sappnd
// (append-only) and their "no" forms. Only regular files and folders are
// changed; a link named as a file is followed where -H or -L asks for it, a
// link inside a folder never is, and special files are never opened. The walk
// keeps the tree rules of the platform core (nothing on another filesystem,
// no non-folder with more than one name unless user `uid`, whom the reset is
// for, owns it and the kernel protects hard links; by default the user
// running it) and names what it leaves alone. Exit status: 0 when everything
// is as asked, 1 when a change failed for lack of rights, 2 for any other
// failure.
#include "chflags/arguments.h"
#include "common/failures.h"
#include "platform_core/escaped_text.h"
#include "common/tool_walk.h"
#include "common/operand_guard.h"
#include "platform_core/held_folder.h"
#include "platform_core/tree_walk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using chflagstool::Change;
using chflagstool::Follow;
using chflagstool::Options;

tools::Failures failures("chflags");

void fail(const pcore::BytePath &path, int error)
{
    failures.fail(path, error);
}

void usage()
{
    std::fprintf(stderr, "usage: chflags [--held DEVICE:INODE] [-R [-H | -L | -P]] [-u uid] flags file ...\n");
}

// The flags we manage as they stand now, read without opening the item when the
// file system reports them through statx. Returns -1 when unknown.
int currentFlags(const pcore::Examined &seen)
{
    const unsigned wanted = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if ((seen.attributesMask & wanted) != wanted)
        return -1;
    int flags = 0;
    if (seen.attributes & STATX_ATTR_IMMUTABLE)
        flags |= FS_IMMUTABLE_FL;
    if (seen.attributes & STATX_ATTR_APPEND)
        flags |= FS_APPEND_FL;
    return flags;
}

// Whether the item as examined may need the change: a regular file or a
// folder whose flags are not known to be as asked.
bool mayChange(const pcore::WalkItem &item, const Change &change)
{
    const mode_t type = item.st.st_mode & S_IFMT;
    if (type != S_IFREG && type != S_IFDIR)
        return false;
    const int known = currentFlags(item.seen);
    return known < 0 || ((known | change.set) & ~change.clear) != known;
}

// Applies the change to the item the walk reached.
void applyTo(const pcore::WalkItem &item, const Change &change)
{
    const pcore::BytePath &path = item.path;
    const int managed = FS_IMMUTABLE_FL | FS_APPEND_FL;
    if (!mayChange(item, change))
        return;

    // O_PATH opens nothing; the item is reopened for the ioctl only once it is
    // known to be the same regular file or folder that statx saw.
    pcore::HeldItem held;
    if (pcore::hold(item, held) != pcore::Hold::held)
        return;
    int fd = pcore::reopenHeld(held.fd.get(), held.st);
    if (fd < 0)
        return fail(path, errno);

    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        int e = errno;
        close(fd);
        // A file system without these flags already has them all cleared.
        if ((e == ENOTTY || e == EOPNOTSUPP || e == EINVAL) && change.set == 0)
            return;
        return fail(path, e);
    }
    int wanted = (flags | change.set) & ~change.clear;
    if ((wanted & managed) == (flags & managed)) {
        close(fd);
        return;
    }
    // An immutable inode refuses every other flag change: lift the immutable
    // bit for the change and set it again afterwards.
    bool staysImmutable = (flags & FS_IMMUTABLE_FL) && (wanted & FS_IMMUTABLE_FL);
    int step = staysImmutable ? (wanted & ~FS_IMMUTABLE_FL) : wanted;
    int rc = ioctl(fd, FS_IOC_SETFLAGS, &step);
    if (rc == 0 && staysImmutable && (rc = ioctl(fd, FS_IOC_SETFLAGS, &wanted)) != 0) {
        int e = errno;
        ioctl(fd, FS_IOC_SETFLAGS, &flags); // never leave it unlocked by mistake
        errno = e;
    }
    int e = errno;
    close(fd);
    if (rc != 0)
        fail(path, e);
}

} // namespace

int main(int argc, char **argv)
{
    tools::OperandGuard guard;
    if (!guard.take(argc, argv)) {
        usage();
        return tools::Failed;
    }
    Options opt;
    opt.resetFor = getuid();
    const std::string why = chflagstool::readArguments(std::vector<std::string_view>(argv + 1, argv + argc), opt);
    if (why == "usage") {
        usage();
        return tools::Failed;
    }
    if (!why.empty()) {
        std::fprintf(stderr, "chflags: %s\n", why.c_str());
        if (why.rfind("invalid flag: ", 0) != 0)
            usage();
        return tools::Failed;
    }
    pcore::Walk how = tools::changingWalk(opt.recursive, opt.resetFor, failures);
    // Inside a folder a link is never followed, -L or not.
    how.followOperands = opt.follow != Follow::None;
    how.holds = [&](const pcore::WalkItem &item) { return mayChange(item, opt.change); };
    how.visit = [&](const pcore::WalkItem &item) {
        const mode_t type = item.st.st_mode & S_IFMT;
        if (type == S_IFREG || type == S_IFDIR)
            applyTo(item, opt.change);
        else if (item.isOperand)
            failures.leftAlone(item.path, type == S_IFLNK ? "a symbolic link" : "not a regular file or folder");
    };
    tools::walkOperands(how, guard, failures, opt.files.begin(), opt.files.end());
    return failures.finish();
}
