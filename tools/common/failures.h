// The tools' failure lines and exit status: 0 done, 1 refused for lack of
// rights (the window retries those with administrator rights), 2 any other
// failure. A run that met both ends as its Failures were made to say (lack
// of rights by default). An item that vanished is no failure, and a folder
// still changing when the walk ended is a note. Names in the lines are
// escaped so that none can start a line of its own. Safe to call from several
// threads.
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/escaped_text.h"
#include "platform_core/tree_rules.h"
#include "platform_core/tree_walk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <string>

namespace tools {

enum Outcome { Ok = 0, NoRights = 1, Failed = 2 };

// Why an operand that is not the item its caller holds is left unchanged.
constexpr const char *kNotHeldReason = "not the item that was checked (its name leads elsewhere now); nothing was changed";

// What to add to the reason of a change refused (EPERM) on the item held as
// `fd`: the lock that refuses it and the command that frees it; empty when
// no lock is on it now.
inline std::string lockNote(int fd, int error)
{
    pcore::Examined now;
    if (error != EPERM || pcore::examine(fd, "", false, now) != 0)
        return {};
    const bool immutable = (now.attributesMask & STATX_ATTR_IMMUTABLE) && (now.attributes & STATX_ATTR_IMMUTABLE);
    const bool appendOnly = (now.attributesMask & STATX_ATTR_APPEND) && (now.attributes & STATX_ATTR_APPEND);
    if (immutable && appendOnly)
        return " (it is immutable and append-only; `chattr -i -a` would free it)";
    if (immutable)
        return " (it is immutable; `chattr -i` would free it)";
    if (appendOnly)
        return " (it is append-only; `chattr -a` would free it)";
    return {};
}

class Failures {
public:
    // The status of a run that met both a lack of rights and another failure:
    // lack of rights where the window's retry with administrator rights
    // follows, so that the retry comes; the other failure where a status of 2
    // is to say that something no rights mend went wrong.
    enum class BothEndAs { NoRights, Failed };

    explicit Failures(const char *tool, BothEndAs both = BothEndAs::NoRights) : m_tool(tool), m_both(both) {}

    void fail(const pcore::BytePath &path, int error) { report(path, std::strerror(error), error); }
    // The same, with the line's reason in the tool's own words.
    void fail(const pcore::BytePath &path, int error, const std::string &reason)
    {
        report(path, reason.c_str(), error);
    }
    // A change refused on the item held as `heldFd`; a lock on it is named.
    void failHeld(const pcore::BytePath &path, int heldFd, int error)
    {
        report(path, (std::strerror(error) + lockNote(heldFd, error)).c_str(), error);
    }
    // A walked folder that kept changing after the walk, through every new
    // listing: everything it held at its last listing was done, so it is a
    // note on standard error, not a failure.
    void changed(const pcore::BytePath &path)
    {
        const std::lock_guard lock(m_lock);
        std::fprintf(stderr, "%s: %s: note: still changing when the walk ended; all it held at its last listing was done\n",
                     m_tool, pcore::escapedText(path.bytes()).c_str());
    }
    // The operand is no longer the item its caller holds (its name was
    // swapped or it was replaced): nothing of it was changed.
    void notHeld(const pcore::BytePath &path)
    {
        report(path, kNotHeldReason, ESTALE);
    }
    // An item named on the command line that the tool does not change, and
    // why ("a symbolic link"): a line on standard error, not a failure.
    void leftAlone(const pcore::BytePath &path, const char *why)
    {
        const std::lock_guard lock(m_lock);
        std::fprintf(stderr, "%s: %s: %s, left alone\n", m_tool, pcore::escapedText(path.bytes()).c_str(),
                     why);
    }
    // Writes the count of "Left alone:" lines not written, and answers the exit status.
    int finish() const
    {
        const std::string rest = pcore::leftAloneRest();
        if (!rest.empty())
            std::printf("%s\n", rest.c_str());
        std::fflush(stdout);
        const std::lock_guard lock(m_lock);
        return m_worst;
    }

private:
    void report(const pcore::BytePath &path, const char *reason, int error)
    {
        const std::lock_guard lock(m_lock);
        std::fprintf(stderr, "%s: %s: %s\n", m_tool, pcore::escapedText(path.bytes()).c_str(), reason);
        const int outcome = (error == EPERM || error == EACCES) ? NoRights : Failed;
        const int winner = m_both == BothEndAs::NoRights ? NoRights : Failed;
        if (outcome == winner || m_worst == Ok)
            m_worst = outcome;
    }

    mutable std::mutex m_lock;
    const char *m_tool;
    const BothEndAs m_both;
    int m_worst = Ok;
};

} // namespace tools
