// The engine's change of a batch of rows: each row's entry reached
// from its held folder, checked against what was mapped and the tree rules,
// and changed through the descriptor that holds it, on the workers.
#include "reset_helper/reset_engine.h"

#include "reset_helper/batch_workers.h"
#include "reset_helper/entry_changes.h"
#include "reset_helper/private_values.h"
#include "reset_helper/work_units.h"
#include "platform_core/held_folder.h"
#include "platform_core/private_names.h"
#include "platform_core/secret_content.h"
#include "platform_core/tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder mapped inside a folder of its own filesystem, opened readable
// (its access time kept), so that it can be listed as it is when what it
// holds is changed: no mount point when mapped, nothing opening it mounts.
// -1 for another, or where the kernel refuses.
int openListable(int folderFd, std::int64_t id, const char *name, const MappedFolders &mapped)
{
    const MappedFolders::Folder *recorded = mapped.find(id);
    const MappedFolders::Folder *parent = recorded ? mapped.find(recorded->parent) : nullptr;
    if (!parent || parent->device != recorded->device)
        return -1;
    const int keepAtime = pcore::noAtimeFlag(recorded->owner);
    return keepAtime ? openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | keepAtime)
                     : -1;
}

} // namespace

resetEnginev2021r5::Outcome resetEnginev2021r5::changeRows(const std::vector<Row> &rows,
                                                           const std::vector<Command> &commands,
                                                           const MappedFolders &mapped, BatchWorkers &workers,
                                                           Reaches &reaches, const std::function<void()> &meanwhile)
{
    // The rows of a folder go together, so that their names are proved with
    // one wait on it: to the worker that holds most of its files, which
    // changes them there; the others in parts small enough that a worker done
    // early takes another. A worker left with nothing to do takes folders of
    // another's too. A file held by another worker than the one that changes
    // it is reached by its name as if never held (its descriptor stays where
    // it is, closed with the rest its holder holds).
    const auto count = static_cast<std::size_t>(workers.size());
    std::vector<int> holders(rows.size(), -1);
    if (heldFiles && this->workers)
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (const int holder = heldFiles->holder(rows[i].id); holder >= 0 && static_cast<std::size_t>(holder) < count)
                holders[i] = holder;
    std::vector<std::size_t> order;
    const std::vector<workunits::Run> runs = workunits::byFolder(rows, order);
    workunits::WorkUnits work(rows, order, runs, holders, count);
    constexpr std::size_t partRows = 64;
    JobParts parts(work.anyWorker.size(),
                   std::max<std::size_t>(1, partRows * work.anyWorker.size() / std::max<std::size_t>(1, work.anyRows)));
    OwnedRuns held(std::move(work.heldBy), 1);
    std::vector<Outcome> outcomes(count, Outcome{std::vector<std::vector<Failure>>(commands.size()), {}});
    const auto changeParts = [&](int w) {
        const auto worker = static_cast<std::size_t>(w);
        // A worker's reach is made in its thread, with its descriptors.
        std::unique_ptr<FolderReach> &reach = reaches[worker];
        if (!reach)
            reach = std::make_unique<FolderReach>(mapped, static_cast<int>(reaches.size()));
        Outcome &out = outcomes[worker];
        SpentDescriptors spent;
        const auto changeListed = [&](const std::vector<std::size_t> &list, std::size_t first, std::size_t end) {
            for (std::size_t k = first; k < end; ++k) {
                spent.closeAll();
                const workunits::Run &run = work.units[list[k]];
                changeFolderRows(rows, order, run.first, run.end, holders, w, commands, mapped, *reach, spent, out);
            }
        };
        for (std::size_t first, end; held.takeOwn(w, first, end);)
            changeListed(held.owned(w), first, end);
        for (std::size_t part, first, end; parts.take(part, first, end);)
            changeListed(work.anyWorker, first, end);
        int holder = 0;
        for (std::size_t first, end; held.takeOther(w, holder, first, end);)
            changeListed(held.owned(holder), first, end);
    };
    if (parts.count() == 1 && !work.heldByHelpers) {
        meanwhile();
        changeParts(0);
    } else {
        // Without helper threads, start() runs the job here at once; run
        // again, it finds nothing left.
        workers.start(changeParts);
        meanwhile();
        changeParts(0);
        workers.finish();
    }

    return inRowOrder(outcomes);
}

resetEnginev2021r5::Outcome resetEnginev2021r5::inRowOrder(std::vector<Outcome> &outcomes)
{
    // The lines come out in row order, whoever changed the rows.
    Outcome all = std::move(outcomes.front());
    for (std::size_t worker = 1; worker < outcomes.size(); ++worker) {
        Outcome &more = outcomes[worker];
        all.leftAlone.insert(all.leftAlone.end(), more.leftAlone.begin(), more.leftAlone.end());
        all.atOtherMode += more.atOtherMode;
        for (std::size_t i = 0; i < all.failures.size(); ++i)
            all.failures[i].insert(all.failures[i].end(), more.failures[i].begin(), more.failures[i].end());
    }
    const auto byRow = [](const auto &a, const auto &b) { return std::less<const Row *>()(a.row, b.row); };
    std::stable_sort(all.leftAlone.begin(), all.leftAlone.end(), byRow);
    for (std::vector<Failure> &failures : all.failures)
        std::stable_sort(failures.begin(), failures.end(), byRow);
    return all;
}

void resetEnginev2021r5::changeFolderRows(const std::vector<Row> &rows, const std::vector<std::size_t> &list,
                                          std::size_t first, std::size_t end,
                                          const std::vector<int> &holders, int worker,
                                          const std::vector<Command> &commands, const MappedFolders &mapped,
                                          FolderReach &reach, SpentDescriptors &spent, Outcome &out)
{
    // The proofs begin before the count of any of the rows is read.
    int error = 0;
    const int folderFd = reach.open(rows[list[first]].folder, error);
    std::size_t files = 0;
    for (std::size_t k = first; k < end; ++k)
        files += rows[list[k]].kind != itemTypeValues::folder && rows[list[k]].kind != itemTypeValues::alias;
    // A folder's status read as it was reached serves the proofs.
    std::optional<pcore::NameProofs> proofs;
    if (folderFd >= 0 && files > 0)
        proofs.emplace(folderFd, files, reach.statusRead(), reach.listable());
    pcore::NameProofs *const proving = proofs ? &*proofs : nullptr;
    std::vector<RowInHand> inHand;
    inHand.reserve(end - first);
    for (std::size_t k = first; k < end; ++k)
        if (std::optional<RowInHand> taken =
                takeRow(rows[list[k]], holders[list[k]] == worker, mapped, reach, spent, out, proving))
            inHand.push_back(std::move(*taken));
    if (proofs)
        proofs->prove();
    for (RowInHand &row : inHand)
        changeRow(row, commands, mapped, reach, spent, out, proving);
}

std::optional<resetEnginev2021r5::RowInHand> resetEnginev2021r5::takeRow(const Row &row, bool held,
                                                                          const MappedFolders &mapped,
                                                                          FolderReach &reach, SpentDescriptors &spent,
                                                                          Outcome &out, pcore::NameProofs *proofs)
{
    // What the readers held for the row is let go in this thread, once done with.
    SpentOnExit heldFile(held ? heldFiles->take(row.id) : -1, spent);
    // A link never gets a mode and cannot hold user attributes.
    if (row.kind == itemTypeValues::alias)
        return std::nullopt;
    int error = 0;
    const int folderFd = reach.open(row.folder, error);
    // Its folder vanished since it was mapped, or another stands in its
    // place (new there, and mapped when the folders are listed again): its
    // contents went with it. Only the mapped item replaced is left alone.
    if (folderFd < 0 && (error == ENOENT || (error == ESTALE && !itemReplaced(row.folder, mapped, reach))))
        return std::nullopt;
    if (folderFd < 0) {
        failRow(out, row, error, error == ESTALE ? "One of its folders is no longer the one mapped, left alone" : "");
        return std::nullopt;
    }
    const std::string &name = row.name;
    pcore::Examined seen;
    // The file read is still held: one status read through its name says
    // whether the name still leads to it, and what it is now. One whose
    // name leads elsewhere or nowhere by now is reached as if never held.
    std::optional<pcore::NameCheck> checked;
    if (heldFile.valid()) {
        pcore::NameCheck names;
        const pcore::HeldIdentity identity{heldFiles->device(), mapped.rowInode(row.id)};
        if (const int failed = treeGuard(identity.device)
                                   .checkHeld(folderFd, name.c_str(), heldFile.get(), identity, seen, names, proofs)) {
            failRow(out, row, failed, "");
            return std::nullopt;
        }
        if (names.verdict != pcore::NameCheck::notUnderName)
            checked = names;
    }
    // The entry is held from here on: what is examined is what is changed.
    int entryFd = checked ? heldFile.release() : -1;
    const bool listable = !checked && row.kind == itemTypeValues::folder &&
                          (entryFd = openListable(folderFd, row.id, name.c_str(), mapped)) >= 0;
    if (entryFd < 0 && !checked)
        entryFd = openEntry(folderFd, name.c_str());
    SpentOnExit entry(entryFd, spent);
    if (!checked) {
        // Gone since it was mapped: nothing of the tree is left unchanged.
        if (!entry.valid() && errno == ENOENT)
            return std::nullopt;
        const int failed = entry.valid() ? pcore::examine(entry.get(), "", false, seen) : errno;
        if (failed != 0) {
            failRow(out, row, failed, "");
            return std::nullopt;
        }
    }
    if (!stillAsMapped(row, seen.st, mapped, out))
        return std::nullopt;
    // Its names, unless a mount point or a device decides first (as the
    // tree rules check them).
    const pcore::TreeGuard guard = treeGuard(seen.st.st_dev);
    if (!checked && !(seen.mountRoot && !MappedFolders::isAnchor(row.folder)) && !guard.keepsDevice(seen.st))
        checked = guard.checkNames(folderFd, name.c_str(), false, seen.st, entry.get(), proofs);
    return RowInHand{&row, folderFd, entry.release(), seen, checked, listable};
}

void resetEnginev2021r5::changeRow(const RowInHand &taken, const std::vector<Command> &commands,
                                   const MappedFolders &mapped, FolderReach &reach, SpentDescriptors &spent,
                                   Outcome &out, const pcore::NameProofs *proofs)
{
    SpentOnExit entry(taken.entryFd, spent);
    const Row &row = *taken.row;
    const mode_t value = row.value;
    const int folderFd = taken.folderFd;
    const pcore::Examined &seen = taken.seen;
    std::optional<pcore::NameCheck> checked = taken.names;
    if (checked && proofs)
        checked = pcore::TreeGuard::settled(*checked, *proofs);
    const struct stat &now = seen.st;
    const bool isFolderRow = row.kind == itemTypeValues::folder;
    if (!keepsTreeRules(row, folderFd, entry.get(), seen, value, mapped, out, checked ? &*checked : nullptr))
        return;

    // The held item exchanged for another since it was mapped is not changed.
    if (operandHeld && MappedFolders::isAnchor(row.folder) && mapped.rowInode(row.id) != now.st_ino && !isFolderRow)
        return failRow(out, row, ESTALE, "Another item than the one checked, left alone");
    mode_t wanted = value;
    const std::optional<mode_t> mode = modeFor(value, row, entry.get(), now, mapped, wanted);
    if (!mode)
        return failRow(out, row, EACCES, "Its first bytes could not be read, left alone");
    applyCommands(value, wanted, *mode, row, entry.get(), folderFd, now, commands, out);
    // The folder's own change is no change to its contents.
    if (isFolderRow) {
        mapped.settle(row.id, now.st_ctim, entry.get());
        // The rows it holds are reached through the descriptor held and
        // checked for it here, not opened and checked again. Its status as
        // read serves the proofs while it tells that others may rename in
        // it: root's and closed before its change, it is read again.
        const bool othersMayRename = now.st_uid != 0 || (now.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        reach.adopt(row.id, entry.release(), othersMayRename ? &now : nullptr, taken.listable);
    }
}

void resetEnginev2021r5::failRow(Outcome &out, const Row &row, int error, const std::string &reason)
{
    for (auto &list : out.failures)
        list.push_back({&row, error, reason, {}});
}

bool resetEnginev2021r5::stillAsMapped(const Row &row, const struct stat &now, const MappedFolders &mapped,
                                       Outcome &out)
{
    const bool isFolderRow = row.kind == itemTypeValues::folder;
    const char *why = nullptr;
    if (S_ISLNK(now.st_mode)) {
        why = "Now a symbolic link, left alone";
    } else if (S_ISDIR(now.st_mode) != isFolderRow) {
        // Inside the tree, a folder where a file was mapped (or the other way
        // round) came after the mapping: it is new there, and mapped and
        // reset when its folder is listed again, even with the inode of the
        // entry it replaced.
        if (!MappedFolders::isAnchor(row.folder)) {
            mapped.renew(row.folder, row.name);
            return false;
        }
        why = isFolderRow ? "No longer a folder, left alone" : "Now a folder, left alone";
    }
    else if (const MappedFolders::Folder *recorded = isFolderRow ? mapped.find(row.id) : nullptr;
             recorded && (recorded->device != now.st_dev || recorded->inode != now.st_ino)) {
        // The mapped folder vanished; the one in its place is new there.
        if (!MappedFolders::isAnchor(row.folder))
            return false;
        why = "Another folder than the one mapped, left alone";
    }
    if (why)
        failRow(out, row, ESTALE, why);
    return why == nullptr;
}

std::optional<mode_t> resetEnginev2021r5::modeFor(mode_t value, const Row &row, int entryFd,
                                                  const struct stat &now, const MappedFolders &mapped,
                                                  mode_t &wanted)
{
    const bool isFolderRow = row.kind == itemTypeValues::folder;
    // Replaced since it was mapped, or not read then: it gets the mode of what it is now.
    wanted = value;
    bool classified = false;
    itemTypeValues classifiedKind = row.kind;
    if (const ino_t mappedInode = mapped.rowInode(row.id);
        !isFolderRow && classifyNow &&
        ((mappedInode != 0 && mappedInode != now.st_ino) || mapped.kindByNameOnly(row.id))) {
        const std::optional<FileKind> kind = classifyNow(entryFd, row.name);
        if (!kind)
            return std::nullopt;
        classified = true;
        classifiedKind = kind->kind;
        wanted = permissionsFor(kind->kind, givesOthersNothing(value) || pcore::keptForContent(kind->secret, row.name));
    }
    // The value is the mode the mapper worked out for the entry as it was
    // then; one replaced since gets the mode of what it is now.
    mode_t mode = value;
    if (classified)
        mode = resetModeFor(isFolderRow ? row.kind : classifiedKind, givesOthersNothing(wanted), now, row.name,
                            [&] { return mapped.pathOf(row.folder, row.name); })
                   .mode;
    // A home folder is never opened wider than it was.
    if (isFolderRow && !givesOthersNothing(wanted) && pcore::isHomeFolder(now))
        mode = pcore::homeFolderMode(now.st_mode) | (mode & S_ISGID);
    return mode;
}

void resetEnginev2021r5::applyCommands(mode_t value, mode_t wanted, mode_t mode, const Row &row,
                                       int entryFd, int folderFd, const struct stat &now,
                                       const std::vector<Command> &commands, Outcome &out)
{
    const bool isFolderRow = row.kind == itemTypeValues::folder;
    const bool modeChanges = keepsPrivate(wanted, now);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].change == Change::permissions && !modeChanges)
            continue;
        const int result = commands[i].change == Change::permissions
                               ? setModeOf(entryFd, mode, now)
                               : clearUserAttributesOf(entryFd, folderFd, row.name.c_str());
        if (result != 0)
            out.failures[i].push_back({&row, result, "", mode == value ? std::nullopt : std::optional(mode)});
        else if (commands[i].change == Change::permissions && isFolderRow && lentFolders)
            lentFolders->modeGiven(row.id);
    }
}

bool resetEnginev2021r5::itemReplaced(std::int64_t folder, const MappedFolders &mapped, FolderReach &reach)
{
    // The mapped item is the folder whose own folder is its anchor.
    for (const MappedFolders::Folder *f = mapped.find(folder); f && !MappedFolders::isAnchor(f->parent);
         f = mapped.find(folder))
        folder = f->parent;
    int error = 0;
    return reach.open(folder, error) < 0 && error == ESTALE;
}

pcore::TreeGuard resetEnginev2021r5::treeGuard(dev_t device) const
{
    return pcore::TreeGuard(m_rules, device);
}

bool resetEnginev2021r5::keepsTreeRules(const Row &row, int folderFd, int heldFd, const pcore::Examined &now,
                                        mode_t value, const MappedFolders &mapped, Outcome &out,
                                        const pcore::NameCheck *checked)
{
    // The mapper enters no mount point; one it could not open, or one that is
    // not a folder, is seen here. The guard's device is the entry's own.
    const pcore::TreeGuard guard = treeGuard(now.st.st_dev);
    std::optional<pcore::LeftAlone> why;
    pcore::NameCheck names;
    struct stat folder {};
    if (now.mountRoot && !MappedFolders::isAnchor(row.folder))
        why = fstat(folderFd, &folder) == 0 && folder.st_dev == now.st.st_dev ? pcore::LeftAlone::sameFilesystemMount
                                                                              : pcore::LeftAlone::mountPoint;
    else if (guard.keepsDevice(now.st))
        why = pcore::LeftAlone::device;
    else if ((names = checked ? *checked
                              : guard.checkNames(folderFd, row.name.c_str(), false, now.st, heldFd)).verdict ==
             pcore::NameCheck::severalNames)
        why = names.why;
    // Its name leads elsewhere since it was held: what stands there now is
    // new in its folder, mapped again after this run; the item checked is not.
    if (names.verdict == pcore::NameCheck::notUnderName) {
        const bool replaced = names.error == ENOENT || names.error == ESTALE;
        if (MappedFolders::isAnchor(row.folder) || !replaced)
            for (auto &list : out.failures)
                list.push_back({&row, names.error,
                                replaced ? "No longer under its name, left alone" : "Could not be checked, left alone",
                                {}});
        return false;
    }
    if (!why)
        return true;
    out.leftAlone.push_back({&row, *why, *why == pcore::LeftAlone::severalNames ? names.names : now.st.st_nlink});
    // A device keeps its mode by the rules; a file with several names would
    // have changed. One mapped at a mode no reset gives was not read: its
    // bytes decide only if it came to such a mode since.
    if ((*why == pcore::LeftAlone::severalNames || *why == pcore::LeftAlone::openOverlay) && resetPermissions) {
        std::optional<mode_t> wanted = value;
        if (mapped.kindByNameOnly(row.id) && classifyNow && isResetMode(now.st.st_mode)) {
            const std::optional<FileKind> kind = classifyNow(heldFd, row.name);
            wanted = kind ? std::optional(permissionsFor(kind->kind, givesOthersNothing(value) ||
                                                                         pcore::keptForContent(kind->secret, row.name)))
                          : std::nullopt;
        }
        if (!wanted || (now.st.st_mode & 07777) != *wanted)
            ++out.atOtherMode;
    }
    return false;
}

bool resetEnginev2021r5::keepsPrivate(mode_t value, const struct stat &now)
{
    // The private values come first, so another name of the same inode met
    // later (a second hard link outside the private folder) finds it here.
    // Only their rows add to the set: the others only read it, no lock needed.
    const std::pair<dev_t, ino_t> inode{now.st_dev, now.st_ino};
    if (givesOthersNothing(value)) {
        const std::lock_guard lock(m_privateLock);
        m_privateInodes.insert(inode);
        return true;
    }
    return m_privateInodes.empty() || m_privateInodes.count(inode) == 0;
}
