// The one walk of a tree: from open folder descriptors, one name at a time,
// never through a symbolic link, each folder before its contents, no folder
// twice. Items are named to the visitor by their folder's descriptor and
// their name there, so a name swapped for a link meanwhile is never followed.
// A walk that changes things keeps the tree rules (tree_rules.h): it visits
// nothing that is not the tree's, and names what it leaves alone.
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/tree_rules.h"

#include <functional>
#include <string>
#include <sys/stat.h>

namespace pcore {

struct WalkItem {
    int folderFd;               // the folder that holds the item
    const char *name;           // the item's name in it
    const BytePath &path;       // the path for messages
    const struct stat &st;      // the item as just examined
    bool follow;                // an operand whose link the caller asked to follow
    const Examined &seen;       // the same, with its statx attributes
    bool isOperand;             // the item the operand names, not one inside it
};

struct Walk {
    bool recursive = false;
    bool followOperands = false;   // the operands' own links; inside, a walk never follows one
    bool keepRules = false;        // the walk changes things: the tree rules apply
    TreeRules rules;
    std::function<void(const WalkItem &)> visit;
    std::function<void(const BytePath &path, int error)> fail;
    // Told what is left alone; without it the line goes to standard output.
    std::function<void(LeftAlone why, const BytePath &path)> leftAlone;
};

// Visits the item the operand names (its folder opened as the path names it)
// and, with recursive, everything inside it. Items with names outside the
// tree are told when the walk of the operand ends.
void walk(const BytePath &operand, const Walk &how);

} // namespace pcore
