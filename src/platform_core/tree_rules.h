// What a reset may change: only what belongs to its tree. A walk that changes
// things stays on the item's filesystem (a mount point inside the tree, also a
// bind mount of the same filesystem, is left alone); a non-folder with more
// than one name, as the descriptor held for the change shows it then, is left
// alone entirely, because its other names may be anywhere and no count of the
// names met inside can prove otherwise while others write in the tree (unless
// the reset is for an ordinary user who already owns it and the kernel protects
// hard links), and one name proves that the name in the tree is the one only
// while that name still leads to the held inode after the count was read
// (TreeGuard::checkNames); and, where owners or modes change, block and character devices
// keep theirs. FIFOs and sockets are reset as files. What is left alone is
// named in a "Left alone:" line (the first 1000 of a step, then a count).
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/name_proofs.h"
#include "platform_core/reset_commands.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace pcore {

// Why an item is left alone: the root of a mount of another filesystem (or
// anything on one), the root of a mount of the item's own filesystem (a bind
// mount), a non-folder with several names, a device, a non-folder on an
// overlay whose layers others may change outside the mount (see
// mount_lines.h).
enum class LeftAlone { mountPoint, sameFilesystemMount, severalNames, device, openOverlay };

// The line that names an item left alone, its path escaped for one line, with
// what is known of it (`names`: its link count, for severalNames), e.g.
// Left alone: "/t/disk" is another filesystem's mount point.
// Left alone: "/t/bound" is a mount point of the same filesystem.
// Left alone: "/t/tool" has 2 names; the others may be outside the folder.
// Left alone: "/t/f" is on an overlay that others may change outside its mount.
std::string leftAloneLine(LeftAlone why, const BytePath &path, nlink_t names = 0);

// Counts the "Left alone:" lines of one step: the first `max` are written,
// and at the end one line counts the rest. Safe from several threads.
class LeftAloneCount {
public:
    static constexpr long max = 1000;
    // One more item left alone; true while its line is to be written.
    bool add() { return m_count.fetch_add(1, std::memory_order_relaxed) < max; }
    // "Left alone: <n> more items were not listed." when some were not; else empty.
    std::string restLine() const;

private:
    std::atomic<long> m_count{0};
};

// Whether the kernel protects hard links (fs.protected_hardlinks is 1): then
// only someone who owns a file, or may read and write it, can link it.
bool hardLinksProtected();

struct TreeRules {
    uid_t resetFor = 0;                 // the user the reset is for; 0 is root
    bool keepDevices = false;           // the walk changes owners, groups or modes
    bool hardLinksProtected = false;    // as hardLinksProtected() said when the step began
};

// The rules of a step that begins now: for `resetFor`, keeping devices or
// not, with the kernel's hard-link protection as it is at this moment.
TreeRules stepRules(uid_t resetFor, bool keepDevices);

// An item as examined: its status, whether it is the root of a mount (also a
// bind mount that shares its device number with its folder), and its statx
// attributes (immutable, append-only, ...) where `attributesMask` knows them.
struct Examined {
    struct stat st {};
    bool mountRoot = false;
    std::uint64_t attributes = 0;
    std::uint64_t attributesMask = 0;
};

// Whether a status that statx(2) read shows the root of a mount (also a bind
// mount that shares its device number with its folder); none when the kernel
// does not say (before Linux 5.8).
std::optional<bool> mountRootOf(const struct statx &status);

// The user a reset is for, from the text of a tool's -u option (a decimal
// user id). False for anything else.
bool parseUserId(const char *text, uid_t &uid);

// Examines a name in a folder without mounting anything, and without
// following a link unless `follow`; an empty name examines the descriptor's
// own item. Answers 0 or the error number.
int examine(int folderFd, const char *name, bool follow, Examined &out);

// What TreeGuard::checkNames found: the item may change (inTree); it has
// other names, `names` of them in all (severalNames: left alone and named);
// or its name no longer leads to it (notUnderName, `error` ENOENT when the
// name is gone, ESTALE when another item stands under it, else why it could
// not be looked at or its one name proved): nothing changes on that count.
// Under ENOENT or ESTALE what stands under the name now is another item, for
// a walk that lists its changed folders again; another error is reported.
// A file on an overlay that others may change outside its mount is left
// alone as one with several names is (severalNames, `why` openOverlay): an
// entry the overlay still shows proves nothing of the file's other names.
// A check made with NameProofs may leave the proof of its one name to them
// (`proof`): it is inTree only once TreeGuard::settled says so.
struct NameCheck {
    enum Verdict { inTree, severalNames, notUnderName } verdict = inTree;
    nlink_t names = 1;
    int error = 0;
    LeftAlone why = LeftAlone::severalNames;   // of a severalNames verdict
    long proof = -1;                           // its number in the NameProofs, when one is still to be taken
};

// The rules for one tree, whose item is on `device`.
class TreeGuard {
public:
    TreeGuard(const TreeRules &rules, dev_t device) : m_rules(rules), m_device(device) {}

    // A mount point (or anything on another filesystem) below the item.
    bool isMountPoint(const struct stat &st, bool mountRoot) const { return mountRoot || st.st_dev != m_device; }
    // Which line names such a mount point: one on the item's own device is a
    // mount of the same filesystem.
    LeftAlone mountKind(const struct stat &st) const
    {
        return st.st_dev == m_device ? LeftAlone::sameFilesystemMount : LeftAlone::mountPoint;
    }
    bool keepsDevice(const struct stat &st) const
    {
        return m_rules.keepDevices && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
    }
    // Whether a held non-folder may change, by its names: one with other
    // names, which may be anywhere, may not. `held` is its status read from
    // the descriptor held for the change, at the change; after that read, its
    // name in the held folder (the name it was held by; `follow` for an
    // operand whose link the caller asked to follow) is looked at again
    // without following a link, since one name proves that the name in the
    // tree is that one only while the name still leads to the held inode,
    // with one name still: a writer who linked another's file in and renamed
    // a file of its own over the link leaves the held inode with one name,
    // outside. Only an ordinary user's own file may change whatever its
    // names, where the kernel protects hard links (whoever linked it could
    // already read and write it); for it and for a folder nothing is looked up.
    // `heldFd` is the descriptor opened through that name: one name proves
    // nothing while a rename over the name is under way (name_proofs.h).
    // Once a followed link still leads to the held inode, the item is
    // checked where it is: by its name in the folder that holds it, as a
    // name met in a walk is.
    // With `proofs` begun for `folderFd` before `held` was read, the proof of
    // a name is left to them (NameCheck::proof; settled()), and the folder's
    // status is the one they read.
    NameCheck checkNames(int folderFd, const char *name, bool follow, const struct stat &held, int heldFd,
                         NameProofs *proofs = nullptr) const;
    // The same for a regular file held as `heldFd` since it was read (its
    // identity `held`, from that descriptor), at its change, in one status
    // read through its name in the held folder: when the name still leads to
    // the held inode, that read is the held inode's status at the change
    // (`now`) and its count decides as in checkNames; otherwise the verdict
    // is notUnderName and `now` says nothing. An ordinary user's own file,
    // where the kernel protects hard links, is examined through the
    // descriptor alone. `heldFd` was opened through the name, as for
    // checkNames. Answers 0, or the error of reading the held descriptor's
    // own status. `proofs` as for checkNames, begun before this call.
    int checkHeld(int folderFd, const char *name, int heldFd, const HeldIdentity &held, Examined &now,
                  NameCheck &names, NameProofs *proofs = nullptr) const;
    // A check whose proof was left to `proofs`, once they proved: inTree
    // when its name is proved the file's one name; notUnderName, with why,
    // when not.
    static NameCheck settled(const NameCheck &check, const NameProofs &proofs);
    // The count alone, for what decides nothing of a change (whether to read
    // a file that will be left alone): more than one name, as `held` shows,
    // where the count decides. A change decides by checkNames.
    bool mayHaveNamesOutside(const struct stat &held) const { return countDecides(held) && held.st_nlink > 1; }

private:
    // What the name's status `named` (or `error`, why it could not be read)
    // says of the held inode: whether the name leads to it, and with how
    // many names.
    static NameCheck byName(const HeldIdentity &held, int error, const struct stat &named);
    // checkNames for a held item reached through a followed link, by its
    // name in the folder that holds it now (as the kernel gives its path:
    // ENAMETOOLONG where it gives none).
    NameCheck checkWhereItIs(const struct stat &held, int heldFd) const;
    // Whether a link count decides whether the item may change.
    bool countDecides(const struct stat &held) const
    {
        return !S_ISDIR(held.st_mode) &&
               !(m_rules.resetFor != 0 && held.st_uid == m_rules.resetFor && m_rules.hardLinksProtected);
    }

    TreeRules m_rules;
    dev_t m_device;
};

} // namespace pcore
