/*
 * Keeps the folders lent their owner's access, sorted by id, and gives each its mode back when the
 * run is done, unless the permission step already gave it one.
 */
#include "reset_helper/lent_folders.h"

#include "platform_core/owner_lend.h"

#include <algorithm>
#include <cerrno>

void LentFolders::add(std::int64_t id, mode_t before, mode_t lent)
{
    m_folders.push_back({id, before, lent, false});
}

void LentFolders::modeGiven(std::int64_t id)
{
    // The binary search relies on add being called in increasing id order; an id never added is
    // ignored.
    const auto it = std::lower_bound(m_folders.begin(), m_folders.end(), id,
                                     [](const Lent &folder, std::int64_t wanted) { return folder.id < wanted; });
    if (it != m_folders.end() && it->id == id)
        it->given = true;
}

void LentFolders::putBack(const MappedFolders &folders,
                          const std::function<void(std::int64_t id, mode_t before, int error)> &failed)
{
    if (m_folders.empty())
        return;
    FolderReach reach(folders);
    // Going backwards visits the deepest folders first, reached through parents that are still
    // lent.
    for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) {
        if (it->given)
            continue;
        int error = 0;
        const int fd = reach.open(it->id, error);
        if (fd >= 0)
            error = pcore::putBackLent(fd, it->before, it->lent);
        // A folder gone or replaced (ENOENT, ESTALE) is no longer the tree's, so it is not
        // reported.
        if (error != 0 && error != ENOENT && error != ESTALE)
            failed(it->id, it->before, error);
    }
    m_folders.clear();
}
