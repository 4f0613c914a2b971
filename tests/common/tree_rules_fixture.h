// Fixtures for the tree rules: everything a reset could change about one
// item, a tree that shares a file with the outside through a hard link, and
// running a program in a private mount namespace with bind mounts made
// inside the tree.
#pragma once

#include "common/fixture.h"

#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tmtest {

struct ItemState {
    unsigned mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string acl;         // system.posix_acl_access, "<none>" when absent
    std::string attribute;   // user.tm, "<none>" when absent
    int flags = -1;          // FS_IOC_GETFLAGS of a regular file or folder, -1 otherwise
    bool operator==(const ItemState &o) const
    {
        return mode == o.mode && uid == o.uid && gid == o.gid && acl == o.acl && attribute == o.attribute &&
               flags == o.flags;
    }
};
std::ostream &operator<<(std::ostream &out, const ItemState &s);

ItemState itemState(const std::string &path);

// Gives the item an access list for uid 65534 and the attribute user.tm.
void markItem(const std::string &path);

// Sets the immutable attribute (root, on a file system that has it).
bool lockItem(const std::string &path);

// <dir>/outside (0600, marked) and <dir>/tree holding in.txt (0600, marked)
// and link, a second name of outside.
struct LinkedTree {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    const std::string outside = dir / "outside";
    const std::string inside = tree + "/in.txt";
    const std::string link = tree + "/link";
    LinkedTree();
};

// <dir>/tree (0700) holding the block node disk, the character node tty and
// the FIFO pipe, each 0600 (root only: ok() tells whether the nodes were made).
struct DeviceTree {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    const std::string disk = tree + "/disk";
    const std::string tty = tree + "/tty";
    const std::string pipe = tree + "/pipe";
    DeviceTree();
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// The line a program writes for what it leaves alone.
std::string leftAloneLine(const std::string &path, const char *reason);
inline const char *kTwoNames = "has 2 names; the others may be outside the folder.";
inline const char *kMountPoint = "is another filesystem's mount point.";
inline const char *kSameFilesystemMount = "is a mount point of the same filesystem.";
inline const char *kDevice = "is a device.";

// Sets /proc/sys/fs/protected_hardlinks for the object's life where this
// process may; ok() tells whether it could.
class ProtectedHardlinks {
public:
    explicit ProtectedHardlinks(int value);
    ~ProtectedHardlinks();
    bool ok() const { return m_ok; }

private:
    std::string m_before;
    bool m_ok = false;
};

// Whether this process may make a private mount namespace and mount in it.
bool canBindMount();

// <dir>/tree holding the folders mnt and tmp and file.txt; beside it the
// folder elsewhere (0700) with inner.txt, and one.txt (0600), each marked.
// run() binds elsewhere onto tree/mnt and one.txt onto tree/file.txt (mounts
// of the same filesystem) and mounts a tmpfs on tree/tmp in a private mount
// namespace and runs argv there; exit status 99 when that failed.
struct BoundTree {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    const std::vector<std::string> bound = {dir / "elsewhere", dir / "elsewhere/inner.txt", dir / "one.txt"};
    BoundTree();
    ProgramResult run(const std::vector<std::string> &argv) const;
    std::vector<ItemState> boundNow() const;
};

inline const char *kOpenOverlay = "is on an overlay that others may change outside its mount.";

// An overlay mounted in a private mount namespace, its layers in <dir>/box:
// lower and upper each hold the folder tree (lower/tree holding lower.txt,
// upper/tree holding own.txt), work, and merged, where it is mounted; the
// layer others write (`open`) holds link.txt, a second name of
// <dir>/box/outside, 0600 and marked (upper/tree when none does). With
// `open` upper, the box is 0755 and the upper folder belongs to uid 65534,
// who may change it outside the mount; with `open` lower, the lower folder
// does, and the upper and work folders are root's and closed; otherwise the
// box is 0700 and only root reaches the layers. run() mounts it and, when
// a layer is open, plays the attack first: merged/tree listed and held open
// by another process, which then removes link.txt from that layer (the
// outside file has one name again, and the overlay still shows it), then
// runs argv (whose last argument is `tree`, merged/tree); exit status 99
// when the mount or the attack failed.
struct OverlayTree {
    enum class Open { none, upper, lower };
    explicit OverlayTree(Open open);
    ScratchDir dir;
    const std::string box = dir / "box";
    const std::string outside = box + "/outside";
    const std::string upper = box + "/upper/tree";
    const std::string tree = box + "/merged/tree";
    ProgramResult run(const std::vector<std::string> &argv) const;

private:
    Open m_open;
};

// Whether this process may mount an overlay in a private mount namespace.
bool canMountOverlay();

} // namespace tmtest
