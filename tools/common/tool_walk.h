// The walk every tool runs over its operands, set up in one place: what a
// walk that changes items keeps, what one that only reads them keeps, and
// the run over the operands under the held item's guard.
#pragma once

#include "common/failures.h"
#include "common/operand_guard.h"
#include "platform_core/held_folder.h"
#include "platform_core/tree_walk.h"

#include <functional>
#include <sys/types.h>
#include <unistd.h>

namespace tools {

// The options of a walk that every changing tool takes: -R (into folders)
// and -u USER (the user whose tree rules hold; the caller's own by default).
struct WalkOptions {
    bool recursive = false;
    uid_t resetFor = getuid();

    enum Answer { Taken, Malformed, NotOurs };
    // Takes the option `c` of getopt, with its argument, when it is -R or -u.
    Answer take(int c, const char *argument)
    {
        if (c == 'R')
            recursive = true;
        else if (c != 'u')
            return NotOurs;
        else if (!pcore::parseUserId(argument, resetFor))
            return Malformed;
        return Taken;
    }
};

// A walk that only reads what it visits: on one thread, so that what the
// visits write comes in the walk's order, with no tree rules (it changes
// nothing) and no folder lent; it tells `failures` of what it cannot
// examine or read and of a folder still changing when it ended. The caller
// adds visit.
inline pcore::Walk readingWalk(bool recursive, Failures &failures)
{
    pcore::Walk how;
    how.recursive = recursive;
    how.threads = 1;
    how.fail = [&failures](const pcore::BytePath &path, int error) { failures.fail(path, error); };
    how.changed = [&failures](const pcore::BytePath &path) { failures.changed(path); };
    return how;
}

// A walk that changes what it visits: the reading walk that keeps the tree
// rules for the user `resetFor`, runs on the changing threads (so the
// caller's visit must be safe on several at once), and walks a tree of the
// user's own that shuts its owner out all the same. The caller adds visit.
inline pcore::Walk changingWalk(bool recursive, uid_t resetFor, Failures &failures)
{
    pcore::Walk how = readingWalk(recursive, failures);
    how.keepRules = true;
    how.threads = pcore::changingThreads();
    how.rules.resetFor = resetFor;
    how.reachOwn = true;
    return how;
}

// Walks each operand of [first, last) in turn, with as many open files as
// the system lets the tool have; with a held item, visits and enters nothing
// unless the operand is that item, and counts one that is not a failure.
template <typename Operand>
void walkOperands(pcore::Walk how, OperandGuard &guard, Failures &failures, Operand first, Operand last)
{
    pcore::raiseOpenFileLimit();
    guard.apply(how, [&failures](const pcore::BytePath &path) { failures.notHeld(path); });
    for (; first != last; ++first)
        pcore::walk(pcore::BytePath(*first), how);
}

} // namespace tools
