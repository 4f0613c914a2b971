#include "reset_helper/reset_engine.h"

#include "platform_core/escaped_text.h"
#include "reset_helper/batch_workers.h"
#include "reset_helper/console_app.h"
#include "reset_helper/entry_changes.h"
#include "reset_helper/private_values.h"
#include "platform_core/held_folder.h"
#include "platform_core/private_names.h"
#include "platform_core/secret_content.h"
#include "platform_core/tree_walk.h"
#include "utilities/number_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string parentOf(const std::string &path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool isPrivateValue(std::string_view value)
{
    return givesOthersNothing(std::atoll(std::string(value).c_str()));
}

} // namespace

resetEnginev2021r5::resetEnginev2021r5(kthelper::App &app) : m_app(app) {}

void resetEnginev2021r5::setMainItem(const std::string &path)
{
    mmainItem = path;
    mparentPath = parentOf(path);
}

void resetEnginev2021r5::run()
{
    exitStatus = exitStatusValues::inProgress;
    std::vector<Command> commands;
    if (resetPermissions)
        commands.push_back({"* Resetting the permissions...", Change::permissions});
    if (clearXattrs)
        commands.push_back({"* Clearing Extra Attributes...", Change::attributes});
    const std::vector<CommandPair> escalation;

    if (database && !commands.empty()) {
        // Without the mapper's folders no row can be reached again.
        static const MappedFolders none;
        const MappedFolders &mapped = folders ? *folders : none;
        m_hardLinksProtected = pcore::hardLinksProtected();
        m_privateInodes.clear();
        // Each worker reaches folders with descriptors of its own table, and
        // lets them go in its own thread.
        std::unique_ptr<BatchWorkers> ownWorkers;
        if (!this->workers)
            ownWorkers = std::make_unique<BatchWorkers>(pcore::changingThreads());
        BatchWorkers &workers = this->workers ? *this->workers : *ownWorkers;
        Reaches reaches(static_cast<std::size_t>(workers.size()));
        // One scan counts the rows of every value.
        const std::optional<std::map<std::int64_t, std::int64_t>> counts = countRows();
        // The private values first, so that what must stay private is never
        // left open longest; they are named only when the tree has them.
        m_atOtherMode = 0;
        for (const std::string &value : valuesInTurn(counts)) {
            std::optional<std::int64_t> count;
            if (counts) {
                const auto it = counts->find(std::atoll(value.c_str()));
                count = it == counts->end() ? 0 : it->second;
            }
            resetValue(value.c_str(), count, commands, mapped, workers, reaches);
        }
        workers.letGo(reaches);
        m_privateInodes.clear();
        // What the tree rules kept from its mode is not reset: the run says so.
        if (m_atOtherMode > 0)
            handleError(m_atOtherMode == 1
                            ? std::string("1 item left alone is not at the mode the reset gives (see the \"Left alone:\" "
                                          "lines).")
                            : std::to_string(m_atOtherMode) +
                                  " items left alone are not at the modes the reset gives (see the \"Left alone:\" "
                                  "lines).");
    }

    const bool ok = runMainCommands(escalation);
    if (ok && exitStatus == exitStatusValues::inProgress)
        exitStatus = exitStatusValues::succeeded;
}

std::optional<std::map<std::int64_t, std::int64_t>> resetEnginev2021r5::countRows()
{
    // One scan counts the usual values; only the few rows of other values
    // (set-group-ID folders, group-shared and Debian's modes) are grouped,
    // which sorts them.
    Statement counter = database->prepare(
        "SELECT TOTAL(permissions = 700), TOTAL(permissions = 600), TOTAL(permissions = 755), "
        "TOTAL(permissions = 644), TOTAL(permissions NOT IN (700, 600, 755, 644)) FROM files WHERE id >= ?1;");
    counter.bind(1, firstRow);
    std::map<std::int64_t, std::int64_t> counts;
    std::int64_t others = 0;
    if (counter.valid() && counter.step()) {
        int column = 0;
        for (const std::int64_t value : {700, 600, 755, 644})
            counts[value] = counter.integer(column++);
        others = counter.integer(column);
    }
    if (!counter.valid() || counter.failed())
        return std::nullopt;
    if (others == 0)
        return counts;
    Statement grouped = database->prepare("SELECT permissions, COUNT(*) FROM files WHERE id >= ?1 AND permissions "
                                          "NOT IN (700, 600, 755, 644) GROUP BY permissions;");
    grouped.bind(1, firstRow);
    while (grouped.valid() && grouped.step())
        counts[grouped.integer(0)] = grouped.integer(1);
    if (!grouped.valid() || grouped.failed())
        return std::nullopt;
    return counts;
}

std::vector<std::string> resetEnginev2021r5::valuesInTurn(const std::optional<std::map<std::int64_t, std::int64_t>> &counts)
{
    // 700 and 600, then the other values that give others nothing, then
    // 755 and 644 (named also when no row has them), then the rest.
    std::vector<std::string> values{"700", "600"};
    const auto others = [&](bool nothing) {
        if (counts)
            for (const auto &[value, count] : *counts)
                if (givesOthersNothing(value) == nothing && value != 700 && value != 600 && value != 755 &&
                    value != 644)
                    values.push_back(std::to_string(value));
    };
    others(true);
    values.insert(values.end(), {"755", "644"});
    others(false);
    return values;
}

void resetEnginev2021r5::resetValue(const char *value, std::optional<std::int64_t> counted,
                                    const std::vector<Command> &commands, const MappedFolders &mapped,
                                    BatchWorkers &workers, Reaches &reaches)
{
    if (!counted) {
        handleError("Database Error");
        return;
    }
    const std::int64_t count = *counted;
    if (count == 0 && isPrivateValue(value))
        return;
    if (count == 0) {
        m_app.print(std::string("-- Reset Engine found No files for permissions \"") + value + "\".");
        return;
    }
    m_app.print("-- Reset Engine found " + TAV2020::formatNumber(static_cast<double>(count), "###,###,###,###") +
                (count == 1 ? " item" : " items") + " which should have the permissions " + value);

    // Pages follow the id, so every row is read once and a short page ends the value.
    Statement page = database->prepare("SELECT id, name, itemType, folder FROM files "
                                       "WHERE files.permissions = ?1 AND id > ?2 ORDER BY id LIMIT 1000;");
    std::int64_t lastId = firstRow - 1;
    // The next page into `rows`: false when it could not be read.
    const auto readPage = [&](std::vector<Row> &rows) {
        rows.clear();
        page.reset();
        page.bind(1, static_cast<std::int64_t>(std::atoi(value)));
        page.bind(2, lastId);
        while (static_cast<int>(rows.size()) < maxBatchRows && page.step()) {
            lastId = page.integer(0);
            rows.push_back({lastId, page.text(1), static_cast<itemTypeValues>(page.integer(2)), page.integer(3)});
        }
        const bool failed = page.failed();
        page.reset();
        return !failed && page.valid();
    };
    std::int64_t offset = 0;
    std::vector<Row> rows, next;
    bool read = readPage(rows);
    for (;;) {
        if (!read) {
            handleError("Database Error");
            return;
        }
        if (rows.empty())
            return;

        const auto n = static_cast<std::int64_t>(rows.size());
        std::string suffix;
        if (count > maxBatchRows) {
            suffix = " (from " + TAV2020::formatNumber(static_cast<double>(offset), "###,###,###,###,###") +
                     " to " + TAV2020::formatNumber(static_cast<double>(offset + n), "###,###,###,###,###") + ")";
        }
        offset += n;

        // Every row gets all the chosen changes at once; the lines come out in
        // command order, each caption before the failures of its command.
        m_app.print(commands.front().caption + suffix);
        // The next page is read while the other workers change this one.
        bool nextRead = true;
        const Outcome done = changeRows(value, rows, commands, mapped, workers, reaches, [&] {
            if (offset < count)
                nextRead = readPage(next);
        });
        // Only the lines written are made: a tree of many linked files
        // leaves most of them unnamed.
        for (const LeftAloneRow &left : done.leftAlone)
            m_app.reportLeftAlone([&] {
                return pcore::leftAloneLine(left.why, pcore::BytePath(mapped.pathOf(left.row->folder, left.row->name)),
                                            left.names);
            });
        m_atOtherMode += done.atOtherMode;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (i > 0)
                m_app.print(commands[i].caption + suffix);
            reportFailures(value, commands[i], done.failures[i], mapped);
        }
        if (offset >= count)
            return;
        rows.swap(next);
        read = nextRead;
    }
}

resetEnginev2021r5::Outcome resetEnginev2021r5::changeRows(const char *value, const std::vector<Row> &rows,
                                                           const std::vector<Command> &commands,
                                                           const MappedFolders &mapped, BatchWorkers &workers,
                                                           Reaches &reaches, const std::function<void()> &meanwhile)
{
    // A file held by a worker is changed there; the other rows in parts
    // small enough that a worker done early takes another. A worker left
    // with nothing to do takes held rows of another too, reaching them by
    // name as if never held (their descriptors stay where they are, closed
    // with the rest their holders hold).
    const auto count = static_cast<std::size_t>(workers.size());
    std::vector<std::vector<std::size_t>> heldBy(count);
    std::vector<std::size_t> anyWorker;
    bool heldByHelpers = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int holder = heldFiles && this->workers ? heldFiles->holder(rows[i].id) : -1;
        if (holder >= 0 && static_cast<std::size_t>(holder) < count) {
            heldBy[static_cast<std::size_t>(holder)].push_back(i);
            heldByHelpers = heldByHelpers || holder != 0;
        } else {
            anyWorker.push_back(i);
        }
    }
    constexpr std::size_t partRows = 64, heldRun = 16;
    JobParts parts(anyWorker.size(), partRows);
    OwnedRuns held(std::move(heldBy), heldRun);
    std::vector<Outcome> outcomes(count, Outcome{std::vector<std::vector<Failure>>(commands.size()), {}});
    const auto changeParts = [&](int w) {
        const auto worker = static_cast<std::size_t>(w);
        // A worker's reach is made in its thread, with its descriptors.
        std::unique_ptr<FolderReach> &reach = reaches[worker];
        if (!reach)
            reach = std::make_unique<FolderReach>(mapped, static_cast<int>(reaches.size()));
        Outcome &out = outcomes[worker];
        SpentDescriptors spent;
        const auto changeHeld = [&](int holder, std::size_t first, std::size_t end) {
            spent.closeAll();
            const std::vector<std::size_t> &list = held.owned(holder);
            forEachByFolder(
                first, end, spent, [&](std::size_t k) { return rows[list[k]].folder; },
                [&](std::size_t k) {
                    changeRow(value, rows[list[k]], holder == w, commands, mapped, *reach, spent, out);
                });
        };
        for (std::size_t first, end; held.takeOwn(w, first, end);)
            changeHeld(w, first, end);
        for (std::size_t part, first, end; parts.take(part, first, end);) {
            spent.closeAll();
            forEachByFolder(
                first, end, spent, [&](std::size_t k) { return rows[anyWorker[k]].folder; },
                [&](std::size_t k) {
                    changeRow(value, rows[anyWorker[k]], false, commands, mapped, *reach, spent, out);
                });
        }
        int holder = 0;
        for (std::size_t first, end; held.takeOther(w, holder, first, end);)
            changeHeld(holder, first, end);
    };
    if (parts.count() == 1 && !heldByHelpers) {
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

    // The lines come out in row order, whoever changed the rows.
    Outcome all = std::move(outcomes.front());
    for (std::size_t worker = 1; worker < outcomes.size(); ++worker) {
        Outcome &more = outcomes[worker];
        all.leftAlone.insert(all.leftAlone.end(), more.leftAlone.begin(), more.leftAlone.end());
        all.atOtherMode += more.atOtherMode;
        for (std::size_t i = 0; i < commands.size(); ++i)
            all.failures[i].insert(all.failures[i].end(), more.failures[i].begin(), more.failures[i].end());
    }
    const auto inRowOrder = [](const auto &a, const auto &b) { return std::less<const Row *>()(a.row, b.row); };
    std::stable_sort(all.leftAlone.begin(), all.leftAlone.end(), inRowOrder);
    for (std::vector<Failure> &failures : all.failures)
        std::stable_sort(failures.begin(), failures.end(), inRowOrder);
    return all;
}

void resetEnginev2021r5::changeRow(const char *value, const Row &row, bool held,
                                   const std::vector<Command> &commands, const MappedFolders &mapped,
                                   FolderReach &reach, SpentDescriptors &spent, Outcome &out)
{
    // What the readers held for the row is let go in this thread, once done with.
    HeldEntry heldFile(held ? heldFiles->take(row.id) : -1, spent);
    // A link never gets a mode and cannot hold user attributes.
    if (row.kind == itemTypeValues::alias)
        return;
    auto failAll = [&](int error, std::string reason) {
        for (auto &list : out.failures)
            list.push_back({&row, error, reason, {}});
    };

    int error = 0;
    const int folderFd = reach.open(row.folder, error);
    // Its folder vanished since it was mapped, or another stands in its
    // place (new there, and mapped when the folders are listed again): its
    // contents went with it. Only the mapped item replaced is left alone.
    if (folderFd < 0 && (error == ENOENT || (error == ESTALE && !itemReplaced(row.folder, mapped, reach))))
        return;
    if (folderFd < 0)
        return failAll(error, error == ESTALE ? "One of its folders is no longer the one mapped, left alone" : "");
    const std::string &name = row.name;
    pcore::Examined seen;
    // The file read is still held: one status read through its name says
    // whether the name still leads to it, and what it is now. One whose
    // name leads elsewhere or nowhere by now is reached as if never held.
    std::optional<pcore::NameCheck> checked;
    if (heldFile.valid()) {
        pcore::NameCheck names;
        const pcore::HeldIdentity identity{heldFiles->device(), mapped.rowInode(row.id)};
        if (const int failed =
                treeGuard(identity.device).checkHeld(folderFd, name.c_str(), heldFile.get(), identity, seen, names))
            return failAll(failed, "");
        if (names.verdict != pcore::NameCheck::notUnderName)
            checked = names;
    }
    // The entry is held from here on: what is examined is what is changed.
    HeldEntry entry(checked ? heldFile.release() : openEntry(folderFd, name.c_str()), spent);
    if (!checked) {
        // Gone since it was mapped: nothing of the tree is left unchanged.
        if (!entry.valid() && errno == ENOENT)
            return;
        if (!entry.valid())
            return failAll(errno, "");
        if (const int failed = pcore::examine(entry.get(), "", false, seen))
            return failAll(failed, "");
    }
    const struct stat &now = seen.st;
    const bool isFolderRow = row.kind == itemTypeValues::folder;
    if (S_ISLNK(now.st_mode))
        return failAll(ESTALE, "Now a symbolic link, left alone");
    if (S_ISDIR(now.st_mode) != isFolderRow)
        return failAll(ESTALE, isFolderRow ? "No longer a folder, left alone" : "Now a folder, left alone");
    if (isFolderRow) {
        const MappedFolders::Folder *recorded = mapped.find(row.id);
        if (recorded && (recorded->device != now.st_dev || recorded->inode != now.st_ino)) {
            // The mapped folder vanished; the one in its place is new there.
            if (!MappedFolders::isAnchor(row.folder))
                return;
            return failAll(ESTALE, "Another folder than the one mapped, left alone");
        }
    }

    if (!keepsTreeRules(row, folderFd, entry.get(), seen, value, mapped, out, checked ? &*checked : nullptr))
        return;

    // The held item exchanged for another since it was mapped is not changed.
    if (operandHeld && MappedFolders::isAnchor(row.folder) && mapped.rowInode(row.id) != now.st_ino && !isFolderRow)
        return failAll(ESTALE, "Another item than the one checked, left alone");
    // Replaced since it was mapped, or not read then: it gets the mode of what it is now.
    const char *wanted = value;
    itemTypeValues classifiedKind = row.kind;
    if (const ino_t mappedInode = mapped.rowInode(row.id);
        !isFolderRow && classifyNow &&
        ((mappedInode != 0 && mappedInode != now.st_ino) || mapped.kindByNameOnly(row.id))) {
        const std::optional<FileKind> kind = classifyNow(entry.get(), name);
        if (!kind)
            return failAll(EACCES, "Its first bytes could not be read, left alone");
        classifiedKind = kind->kind;
        wanted = permissionsFor(kind->kind, isPrivateValue(value) || pcore::keptForContent(kind->secret, name));
    }

    // The value is the mode the mapper worked out for the entry as it was
    // then; one replaced since gets the mode of what it is now.
    const auto valueMode = static_cast<mode_t>(std::strtoul(value, nullptr, 8));
    auto mode = valueMode;
    if (wanted != value)
        mode = resetModeFor(row.kind == itemTypeValues::folder ? row.kind : classifiedKind, isPrivateValue(wanted), now,
                            name, [&] { return mapped.pathOf(row.folder, row.name); })
                   .mode;
    // A home folder is never opened wider than it was.
    if (isFolderRow && !isPrivateValue(wanted) && pcore::isHomeFolder(now))
        mode = pcore::homeFolderMode(now.st_mode) | (mode & S_ISGID);
    const bool modeChanges = keepsPrivate(wanted, now);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].change == Change::permissions && !modeChanges)
            continue;
        const int result = commands[i].change == Change::permissions
                               ? setModeOf(entry.get(), mode, now)
                               : clearUserAttributesOf(entry.get(), folderFd, name.c_str());
        if (result != 0)
            out.failures[i].push_back({&row, result, "", mode == valueMode ? std::string() : octal(mode)});
        else if (commands[i].change == Change::permissions && isFolderRow && lentFolders)
            lentFolders->modeGiven(row.id);
    }
    // The folder's own change is no change to its contents.
    if (isFolderRow) {
        mapped.settle(row.id, now.st_ctim, entry.get());
        // The rows it holds are reached through the descriptor held and
        // checked for it here, not opened and checked again.
        reach.adopt(row.id, entry.release());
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
    static const uid_t resetFor = getuid();
    return pcore::TreeGuard({resetFor, true, m_hardLinksProtected}, device);
}

bool resetEnginev2021r5::keepsTreeRules(const Row &row, int folderFd, int heldFd, const pcore::Examined &now,
                                        const char *value, const MappedFolders &mapped, Outcome &out,
                                        const pcore::NameCheck *checked)
{
    // The mapper enters no mount point; one it could not open, or one that is
    // not a folder, is seen here. The guard's device is the entry's own.
    const pcore::TreeGuard guard = treeGuard(now.st.st_dev);
    std::optional<pcore::LeftAlone> why;
    pcore::NameCheck names;
    if (now.mountRoot && !MappedFolders::isAnchor(row.folder))
        why = pcore::LeftAlone::mountPoint;
    else if (guard.keepsDevice(now.st))
        why = pcore::LeftAlone::device;
    else if ((names = checked ? *checked : guard.checkNames(folderFd, row.name.c_str(), false, now.st)).verdict ==
             pcore::NameCheck::severalNames)
        why = pcore::LeftAlone::severalNames;
    // Its name leads elsewhere since it was held: what stands there now is
    // new in its folder, mapped again after this run; the item checked is not.
    if (names.verdict == pcore::NameCheck::notUnderName) {
        if (MappedFolders::isAnchor(row.folder) || (names.error != ENOENT && names.error != ESTALE))
            for (auto &list : out.failures)
                list.push_back({&row, names.error, "No longer under its name, left alone", {}});
        return false;
    }
    if (!why)
        return true;
    out.leftAlone.push_back({&row, *why, *why == pcore::LeftAlone::severalNames ? names.names : now.st.st_nlink});
    // A device keeps its mode by the rules; a file with several names would
    // have changed. One mapped at a mode no reset gives was not read: its
    // bytes decide only if it came to such a mode since.
    if (*why == pcore::LeftAlone::severalNames && resetPermissions) {
        const char *wanted = value;
        if (mapped.kindByNameOnly(row.id) && classifyNow && isResetMode(now.st.st_mode)) {
            const std::optional<FileKind> kind = classifyNow(heldFd, row.name);
            wanted = kind ? permissionsFor(kind->kind,
                                           isPrivateValue(value) || pcore::keptForContent(kind->secret, row.name))
                          : nullptr;
        }
        if (!wanted || (now.st.st_mode & 07777) != static_cast<mode_t>(std::strtoul(wanted, nullptr, 8)))
            ++out.atOtherMode;
    }
    return false;
}

bool resetEnginev2021r5::keepsPrivate(const char *value, const struct stat &now)
{
    // The private values come first, so another name of the same inode met
    // later (a second hard link outside the private folder) finds it here.
    // Only their rows add to the set: the others only read it, no lock needed.
    const std::pair<dev_t, ino_t> inode{now.st_dev, now.st_ino};
    if (isPrivateValue(value)) {
        const std::lock_guard lock(m_privateLock);
        m_privateInodes.insert(inode);
        return true;
    }
    return m_privateInodes.empty() || m_privateInodes.count(inode) == 0;
}

void resetEnginev2021r5::reportFailures(const char *value, const Command &command, const std::vector<Failure> &failures,
                                        const MappedFolders &mapped)
{
    if (failures.empty())
        return;
    const bool permissions = command.change == Change::permissions;
    m_app.print(permissions ? std::string("Some items could not be given the permissions ") + value + ":"
                            : std::string("Some items could not have their extra attributes cleared:"));
    for (const Failure &f : failures) {
        const std::string reason = f.reason.empty() ? std::strerror(f.error) : f.reason;
        const std::string what = permissions ? "Failed to reset permissions " + (f.wanted.empty() ? value : f.wanted)
                                             : std::string("Failed to clear extra attributes");
        handleError(what + " on " + pcore::escapedText(mapped.pathOf(f.row->folder, f.row->name)) + ". Code " + std::to_string(f.error) +
                    " message \"" + reason + "\".");
    }
}

void resetEnginev2021r5::handleError(const std::string &message)
{
    // The path in a line is the entry's whole path, never cut down.
    exitStatus = exitStatusValues::failed;
    m_app.reportError(message);
}
