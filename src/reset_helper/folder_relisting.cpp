#include "reset_helper/folder_relisting.h"

#include "platform_core/escaped_text.h"
#include "reset_helper/entry_changes.h"
#include "reset_helper/fs_cartographer.h"
#include "reset_helper/mapped_folders.h"
#include "reset_helper/type_readers.h"
#include "platform_core/held_folder.h"
#include "platform_core/tree_walk.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

std::vector<std::int64_t> ZBFSCartographerv6::remap(const std::vector<std::int64_t> &due, bool lastRound)
{
    // The folders are looked at on the reader threads, each reached again
    // from its held item, a few thousand at a time; what is new in them is
    // then mapped here, in row order, which is the tree's order.
    constexpr std::size_t foldersPerRound = 4096;
    std::vector<std::int64_t> moved;
    FolderReach reach(m_folders);
    database().execute("BEGIN;");
    std::vector<Relisting> found;
    for (std::size_t from = 0; from < due.size(); from += foldersPerRound) {
        found.assign(std::min(foldersPerRound, due.size() - from), Relisting{});
        for (std::size_t i = 0; i < found.size(); ++i)
            found[i].id = due[from + i];
        collectReads();
        readers().run(
            found.size(),
            [&](std::size_t i, FolderReach &own, HeadReads &heads) { lookAgain(m_folders, found[i], own, heads.spent()); },
            [&](std::size_t i) { return found[i].id; });
        for (Relisting &folder : found) {
            if (!folder.moved)
                continue;
            moved.push_back(folder.id);
            if (folder.listed)
                relist(folder, reach, lastRound);
        }
    }
    storeRows();
    keepFoundPrivate();
    m_readers.reset();
    database().execute("COMMIT;");
    return moved;
}

void lookAgain(const MappedFolders &folders, Relisting &folder, FolderReach &reach, SpentDescriptors &spent)
{
    int error = 0;
    // The clock first: the status is read after it.
    const struct timespec readFrom = pcore::stampClockNow();
    struct stat st {};
    const int fd = reach.open(folder.id, error, &st);
    const MappedFolders::Folder *recorded = folders.find(folder.id);
    // Entries the reset found as another kind than mapped are new, whatever
    // their keys say.
    std::vector<std::string> renewed = folders.takeRenewed(folder.id);
    std::sort(renewed.begin(), renewed.end());
    // A folder gone from its place is not the tree's now (or is new where it went).
    if (fd < 0 || !recorded || (!MappedFolders::mayHaveChanged(*recorded, st) && renewed.empty()))
        return;
    folder.moved = true;
    const int listing = pcore::reopenHeld(fd, st);
    if (listing < 0)
        return;
    // The ctime read before the listing: a change during it shows next time.
    folder.changed = pcore::recordCtime(fd, st, readFrom);
    std::vector<pcore::ListedEntry> names;
    pcore::listFolder(listing, names);
    spent.add(listing);
    std::sort(names.begin(), names.end(),
              [](const pcore::ListedEntry &a, const pcore::ListedEntry &b) { return a.name < b.name; });
    folder.keys.reserve(names.size());
    for (const pcore::ListedEntry &entry : names)
        folder.keys.push_back(pcore::entryKey(entry.name, entry.inode));
    folder.listed = true;
    // Mapped in the same order: most folders hold just what they held.
    if (folder.keys == recorded->keys && renewed.empty())
        return;
    std::vector<std::uint64_t> known = recorded->keys;
    std::sort(known.begin(), known.end());
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!std::binary_search(known.begin(), known.end(), folder.keys[i]) ||
            std::binary_search(renewed.begin(), renewed.end(), names[i].name))
            folder.added.push_back(std::move(names[i].name));
}

// Maps what is new in a folder whose contents changed since it was mapped.
void ZBFSCartographerv6::relist(Relisting &found, FolderReach &reach, bool lastRound)
{
    if (!found.added.empty()) {
        int error = 0;
        const int fd = reach.open(found.id, error);
        if (fd < 0)
            return;
        storeRows();
        Statement depthQuery = database().prepare("SELECT depth FROM files WHERE id = ?1;");
        depthQuery.bind(1, found.id);
        if (!depthQuery.step())
            return;
        const std::int64_t depth = depthQuery.integer(0);
        depthQuery = Statement();
        const MappedFolders::Folder *folder = m_folders.find(found.id);
        if (!folder)
            return;
        const pcore::BytePath path = m_folders.pathOf(folder->parent, folder->name);
        // The folder's record moves as folders are added: what is needed is copied.
        const bool keptPrivate = folder->keptPrivate;
        const dev_t device = folder->device;
        bool unreached = false;
        for (const std::string &name : found.added) {
            if (lastRound) {
                struct stat st {};
                unreached = unreached || fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
                continue;
            }
            walkAdded(fd, name, found.id, path, keptPrivate, device, depth);
        }
        // What it held at its last listing was mapped and reset; only what came
        // in after that was not reached.
        if (unreached) {
            readTypes();
            note("Note: \"" + pcore::escapedText(path.bytes()) + "\" kept changing during the reset; everything it held at its last listing was reset.");
            return;
        }
    }
    if (MappedFolders::Folder *again = m_folders.find(found.id)) {
        again->changed = found.changed;
        again->keys = std::move(found.keys);
    }
}
