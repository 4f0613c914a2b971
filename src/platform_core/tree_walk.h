// The one walk of a tree: from open folder descriptors, one name at a time,
// never through a symbolic link, each folder before its contents, no folder
// twice. Items are named to the visitor by their folder's descriptor and
// their name there, so a name swapped for a link meanwhile is never followed.
// A walk that changes things keeps the tree rules (tree_rules.h): it visits
// nothing that is not the tree's, changes an item only through a descriptor
// held and checked for the change (hold), and names what it leaves alone.
// An item that vanishes during the walk is no failure; nor, inside a walk
// that lists its changed folders again, is one replaced (what replaced it is
// new there, and walked then). The operand replaced is. No walk recurses on
// the call stack, and it keeps only a few folders open on its way down: a
// folder left is opened again through its held child's ".." (or down from a
// held ancestor), checked by device and inode.
// When the walk ends, every walked folder whose ctime moved since its
// listing began (or may have, on a kernel that stamps ctimes at its clock
// tick: see stamp_clock.h) is listed again and what is new in it is walked
// with the same rules, for a few rounds; a folder still changing after the last round
// is told to `changed` (everything it held at its last listing was walked).
// With reachOwn, a folder that the running user (not root) owns but may not
// list is lent its owner's read and search through a descriptor of that very
// folder before it is listed, and given its mode back when the walk ends
// (see Walk::reachOwn and owner_lend.h).
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/held_folder.h"
#include "platform_core/held_item.h"
#include "platform_core/tree_rules.h"
#include "platform_core/tree_walk_listing.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

namespace pcore {

// Threads for work that changes a large tree, on this machine: one a CPU, up
// to eight (past that the filesystem's shared journal and folder locks gain
// little).
int changingThreads();

class Walker;
struct HeldAhead;

struct WalkItem {
    int folderFd;               // the folder that holds the item
    const char *name;           // the item's name in it
    const BytePath &path;       // the path for messages
    const struct stat &st;      // the item as just examined
    bool follow;                // an operand whose link the caller asked to follow
    const Examined &seen;       // the same, with its statx attributes
    bool isOperand;             // the item the operand names, not one inside it
    int depth;                  // 0 for the operand, 1 for what its folder holds, ...
    int error;                  // why it could not be examined (with visitUnexamined), else 0
    bool examined;              // false: `st` holds only the type its folder's listing gives
    Walker *walker;             // the walk, for hold
    ino_t listedInode;          // the inode its folder's listing gave (0 for the operand)
    HeldAhead *ahead;           // held with its folder's others before its visit, as Walk::holds
                                // answered for it, or null
};

enum class Hold { held, leftAlone, failed };

// Holds the item for a change: opens it without following a link (unless
// the caller asked to follow the operand's), checks that it is the item
// examined and reads its status from the descriptor, now. With the tree
// rules, an item that may have names outside the tree is named and left
// alone, and one whose name no longer leads to it after its count was read
// is taken as replaced (TreeGuard::checkNames). An item gone (ENOENT) is
// nothing to change, nor is one replaced (ESTALE) inside a walk that lists
// its changed folders again; otherwise a replaced one is told to the walk's
// `fail`. Every change of a walk goes through the held descriptor. An item
// held ahead with the others of its folder (Walk::holds) is given as it was
// held then, its name proved with theirs.
Hold hold(const WalkItem &item, HeldItem &out);

struct Walk {
    bool recursive = false;
    bool followOperands = false;   // the operands' own links; inside, a walk never follows one
    bool keepRules = false;        // the walk changes things: the tree rules apply
    TreeRules rules;
    bool sortNames = false;        // a folder's contents in byte order of their names
    // Folders walked at once, at most (and no more than the machine runs at
    // once). Above 1, `visit` and `enters` are called from several threads at
    // a time, and a folder's contents may be visited before those of a folder
    // listed earlier; each folder is still visited before its contents.
    // Ignored with sortNames or `left`.
    int threads = 1;
    // An item that cannot be examined is visited all the same, its type as the
    // listing gives it (0 when unknown) and its error in `error`; a folder
    // among them is not entered (its contents fail).
    bool visitUnexamined = false;
    // Inside the operand, a non-folder whose type the folder's listing gives
    // is not examined (see WalkItem::examined); only without keepRules.
    bool typesFromListing = false;
    std::function<void(const WalkItem &)> visit;
    // With keepRules: asked of each non-folder of a folder before its visit
    // whether the visit will hold it. The walk then holds those of a run of
    // a folder's entries together before it visits them, and the proofs that
    // their names are their only ones (name_proofs.h) take one wait for all;
    // hold gives each its own. One its visit holds all the same is held then,
    // alone. Without it, each visit holds alone.
    std::function<bool(const WalkItem &)> holds;
    // Asked after a folder's visit whether to walk its contents; without it, yes.
    std::function<bool(const WalkItem &)> enters;
    // Told when the contents of a folder it entered are done (or could not be read).
    std::function<void(const WalkItem &)> left;
    // An item that cannot be examined, or a folder whose contents cannot be
    // read (one call at a time, also with threads).
    std::function<void(const BytePath &path, int error)> fail;
    // Told what is left alone (one call at a time; `names` is the link count of
    // one with several names); without it the line goes to standard output,
    // the first LeftAloneCount::max of the process.
    std::function<void(LeftAlone why, const BytePath &path, nlink_t names)> leftAlone;
    // Walked folders whose contents changed during the walk are listed again
    // when it ends, and what is new in them is walked (see above).
    bool recheck = true;
    // Told of a walked folder that kept changing through every round: what
    // came into it after its last listing was not reached, everything it held
    // then was (one call at a time); without it, `fail` with EAGAIN.
    std::function<void(const BytePath &path)> changed;
    // A folder that the running user owns but may not open and list (a tree
    // of one's own that shuts its owner out): the walk lends the owner read
    // and search (no other bit) through a descriptor of the folder examined,
    // walks it, and puts its mode back when the whole walk ends, while it is
    // still the mode lent.
    bool reachOwn = false;
    // With reachOwn, told of each folder lent read and search (after its
    // visit, before its listing), with its mode before and the mode lent; the
    // caller then gives the mode back (putBackLent), not the walk.
    std::function<void(const WalkItem &folder, mode_t before, mode_t lent)> lent;
};

// Visits the item the operand names (its folder opened as the path names it)
// and, with recursive, everything inside it.
void walk(const BytePath &operand, const Walk &how);
// The same for the item `name` in the open folder `folderFd` (which stays
// the caller's); `path` names it in messages.
void walk(int folderFd, const std::string &name, const BytePath &path, const Walk &how);

// The line counting the "Left alone:" lines this process did not write
// (LeftAloneCount::restLine); empty when it wrote them all.
std::string leftAloneRest();

} // namespace pcore
