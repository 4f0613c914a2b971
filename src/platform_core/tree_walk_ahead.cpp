// The walk's runs of a folder's files held ahead of their visits, their
// names proved together with one wait.
#include "platform_core/held_folder.h"
#include "platform_core/name_proofs.h"
#include "platform_core/tree_walker.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <vector>

namespace pcore {

using namespace walking;

// Examines and visits a run of the listed non-folders `names` of the open
// folder that `at` names, from `first` on: those their visits will hold
// (Walk::holds) are held first, all of them, and their names proved with
// one wait. Answers how many entries it took, 0 when the first is a folder.
std::size_t Walker::meetRun(int folderFd, BytePath &at, std::vector<Entry> &names, std::size_t first, int depth)
{
    // Held at once by one thread, at most: a few open files each.
    constexpr std::size_t mostAhead = 128;
    struct Met {
        Examined seen;
        int error = 0;
        bool ahead = false;
        HeldAhead held;
    };
    std::vector<Met> run;
    for (std::size_t i = first; i < names.size() && run.size() < mostAhead && names[i].type != DT_DIR; ++i) {
        Met met;
        met.error = examine(folderFd, names[i].name.c_str(), false, met.seen);
        // Now a folder: walked as one, after the run.
        if (met.error == 0 && S_ISDIR(met.seen.st.st_mode))
            break;
        if (met.error != 0)
            met.seen.st.st_mode = modeFromType(names[i].type);
        run.push_back(std::move(met));
    }
    const std::size_t folderLength = at.size();
    std::size_t wanted = 0;
    for (std::size_t k = 0; k < run.size(); ++k) {
        Met &met = run[k];
        const struct stat &st = met.seen.st;
        if (met.error != 0 || m_guard.isMountPoint(st, met.seen.mountRoot) || m_guard.keepsDevice(st))
            continue;
        const std::string &name = names[first + k].name;
        at.append(name);
        met.ahead = m_how.holds(WalkItem{folderFd, name.c_str(), at, st, false, met.seen, false, depth, 0, true, this,
                                         names[first + k].inode, nullptr});
        at.truncate(folderLength);
        wanted += met.ahead;
    }
    if (wanted > 0) {
        // Begun before any count is read, proved after the last.
        NameProofs proofs(folderFd, wanted);
        for (std::size_t k = 0; k < run.size(); ++k) {
            Met &met = run[k];
            if (!met.ahead)
                continue;
            const struct stat &st = met.seen.st;
            HeldItem &held = met.held.held;
            held.fd.reset(openChecked(folderFd, names[first + k].name.c_str(), O_PATH, st.st_dev, st.st_ino, false,
                                      held.st));
            if (!held.fd.valid()) {
                met.held.error = errno;
                // Out of descriptors: its visit holds it alone, after some are let go.
                met.ahead = errno != EMFILE && errno != ENFILE;
                continue;
            }
            met.held.names =
                m_guard.checkNames(folderFd, names[first + k].name.c_str(), false, held.st, held.fd.get(), &proofs);
        }
        proofs.prove();
        for (Met &met : run)
            if (met.ahead && met.held.held.fd.valid())
                met.held.names = TreeGuard::settled(met.held.names, proofs);
    }
    for (std::size_t k = 0; k < run.size(); ++k) {
        Met &met = run[k];
        Entry &child = names[first + k];
        at.append(child.name);
        if (met.error != 0 && (met.error == ENOENT || !m_how.visitUnexamined)) {
            // Gone since the listing: nothing of the tree is missed.
            if (met.error != ENOENT)
                failed(at, met.error);
        } else {
            Folder none;
            meet(folderFd, child.name, at, met.seen, false, false, depth, met.error, met.error == 0, child.inode, none,
                 met.ahead ? &met.held : nullptr);
        }
        at.truncate(folderLength);
        std::string().swap(child.name);
        met.held.held.fd.reset();
    }
    return run.size();
}

} // namespace pcore
