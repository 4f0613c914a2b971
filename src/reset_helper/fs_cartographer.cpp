#include "reset_helper/fs_cartographer.h"
#include "reset_helper/fs_cartographer_reads.h"

#include "platform_core/escaped_text.h"
#include "platform_core/held_folder.h"
#include "platform_core/plain_file.h"
#include "platform_core/private_names.h"
#include "platform_core/secret_content.h"
#include "platform_core/set_id_programs.h"
#include "platform_core/tree_rules.h"
#include "platform_core/tree_walk.h"
#include "reset_helper/ticks.h"
#include "utilities/number_format.h"
#include "utilities/types.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A long path as its first and last names, for one line.
std::string shortened(const std::string &path)
{
    constexpr std::size_t kept = 80;
    if (path.size() <= 2 * kept + 3)
        return path;
    // Never inside a UTF-8 sequence.
    std::size_t head = kept, tail = path.size() - kept;
    while (head > 0 && (static_cast<unsigned char>(path[head]) & 0xC0) == 0x80)
        --head;
    while (tail < path.size() && (static_cast<unsigned char>(path[tail]) & 0xC0) == 0x80)
        ++tail;
    return path.substr(0, head) + "..." + path.substr(tail);
}

// An App Store receipt: a "_MASReceipt" inside a folder "Contents".
bool isReceiptPath(std::string_view path)
{
    constexpr std::string_view receipt = "/Contents/_MASReceipt";
    return path.size() >= receipt.size() && path.substr(path.size() - receipt.size()) == receipt;
}

bool isInsideReceipt(std::string_view path)
{
    return path.find("/Contents/_MASReceipt/") != std::string_view::npos;
}

// Whether the folder holds a marker that makes it private (MariaDB's in
// var/lib/mysql): asked of a service's folder before its line, so that the
// marker's rule names it and what it holds, not the rule of a service's own.
bool holdsMarker(const pcore::WalkItem &item)
{
    const pcore::UniqueFd folder(openat(item.folderFd, item.name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {};
    if (!folder.valid() || fstat(folder.get(), &held) != 0 || !pcore::sameInode(held, item.st))
        return false;
    for (const std::string_view marker : pcore::markerTable()) {
        const std::string name(marker);
        struct stat st {};
        if (fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
            !S_ISLNK(st.st_mode) && (st.st_uid == 0 || st.st_uid == item.st.st_uid) &&
            pcore::marksPrivateFolderAt(folder.get(), marker))
            return true;
    }
    return false;
}

} // namespace

ZBFSCartographerv6::ZBFSCartographerv6()
    : m_workers(std::make_unique<BatchWorkers>(TypeReaders::readerThreads())),
      m_held(std::make_unique<HeldFiles>(TypeReaders::readerThreads()))
{
}

ZBFSCartographerv6::~ZBFSCartographerv6() = default;

bool ZBFSCartographerv6::read(const pcore::BytePath &path)
{
    std::string name;
    const int fd = pcore::openHoldingFolder(path, name);
    if (fd < 0)
        return false;
    read(fd, name, path);
    return true;
}

void ZBFSCartographerv6::read(int folderFd, const std::string &name, const pcore::BytePath &path)
{
    const std::int64_t anchor = m_folders.holdAnchor(folderFd, name, path);
    renewWorkers();
    startedRead();
    lastUpdateItem = currentTicks();
    // The item is matched by where it really is; what it holds, by its path
    // inside it.
    const std::string realFolder = pcore::realPathOf(folderFd).bytes();
    m_operandPath = pcore::BytePath(realFolder) / name;
    const bool homeData = !pcore::isInPrivateFolder(realFolder) && pcore::isInHomeData(realFolder);
    m_keepPrivate = homeData || pcore::isInPrivateFolder(realFolder);
    if (m_keepPrivate)
        keptPrivate(path, withReason(privateFolderValues, homeData ? pcore::homeDataReason : pcore::insideReason));
    database().execute("BEGIN;");
    struct stat st {};
    m_device = fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_dev : 0;
    m_held->holdOn(m_device);
    // The reset's rules: a file they leave alone (several names) needs no kind from its bytes.
    m_guard.emplace(pcore::stepRules(getuid(), true), m_device);
    m_folderRows.assign(1, anchor);
    m_outerPrivate.clear();
    m_inReceipt = isInsideReceipt(path.bytes());
    m_outerReceipt.clear();
    m_depthBelow = 0;
    m_round = firstRound;
    // Room for the longest rounds and the rows they keep waiting, made once.
    m_reads.reserve(longestRound);
    m_inFlight.reserve(longestRound);
    m_rows.reserve(2 * longestRound + RowStore::rowsPerInsert);
    walkInto(folderFd, name, path);
    storeRows();
    keepFoundPrivate();
    // Its threads end with the read: the next item's anchor is not in their tables.
    m_readers.reset();
    database().execute("COMMIT;");
    completedRead();
}

// Maps the item `name` of the open folder and what it holds, its rows inside
// the folder row on top of m_folderRows.
void ZBFSCartographerv6::walkInto(int folderFd, const std::string &name, const pcore::BytePath &path)
{
    pcore::Walk how;
    how.recursive = true;
    how.sortNames = true;
    how.visitUnexamined = true;
    how.typesFromListing = true;
    how.visit = [this](const pcore::WalkItem &item) {
        if (!refusedAsNotHeld(item))
            visit(item);
    };
    how.enters = [this](const pcore::WalkItem &item) {
        return !(item.isOperand && m_depthBelow == 0 && m_notHeld) && !leftOut(item) && !tooDeep(item);
    };
    how.left = [this](const pcore::WalkItem &) {
        m_folderRows.pop_back();
        m_keepPrivate = m_outerPrivate.back();
        m_outerPrivate.pop_back();
        m_inReceipt = m_outerReceipt.back();
        m_outerReceipt.pop_back();
        testProgress();
    };
    how.fail = [this, &path](const pcore::BytePath &folder, int error) {
        // A folder gone since its listing (or another in its place, which the
        // listing again finds new) took its contents with it: nothing of the
        // tree is missed. The mapped item itself replaced is refused.
        if (error == ENOENT || (error == ESTALE && !(m_depthBelow == 0 && folder == path)))
            return;
        // The folder being walked, whose contents could not be read.
        if (MappedFolders::Folder *walked = m_folders.find(m_folderRows.back()))
            walked->listed = false;
        readTypes();
        Error("Can't map contents of \"" + pcore::escapedText(folder.bytes()) + "\".");
    };
    // A folder of the user's own that shuts its owner out is lent its
    // owner's read and search before it is listed, so one run reaches all
    // of it, and keeps them until the run is done (lentFolders).
    how.reachOwn = true;
    how.lent = [this](const pcore::WalkItem &, mode_t before, mode_t lent) {
        m_lent.add(m_folderRows.back(), before, lent);
    };
    // The folders that change are listed again once the reset is done.
    how.recheck = false;
    pcore::walk(folderFd, name, path, how);
}

void ZBFSCartographerv6::walkAdded(int folderFd, const std::string &name, std::int64_t folder,
                                   const pcore::BytePath &folderPath, bool keptPrivate, dev_t device, std::int64_t depth)
{
    m_folderRows.assign(1, folder);
    m_outerPrivate.clear();
    m_keepPrivate = keptPrivate;
    m_inReceipt = isInsideReceipt(folderPath.bytes() + "/");
    m_outerReceipt.clear();
    m_device = device;
    m_depthBelow = depth + 2;
    walkInto(folderFd, name, folderPath / name);
}

// The item read() maps, as the walk examined it, is checked against `held`
// before anything of it is mapped or changed (a folder that shuts its owner
// out is opened only when entered).
bool ZBFSCartographerv6::refusedAsNotHeld(const pcore::WalkItem &item)
{
    if (!item.isOperand || m_depthBelow != 0 || !held)
        return false;
    m_notHeld = !item.examined || item.error != 0 || item.st.st_dev != held->device || item.st.st_ino != held->inode;
    if (m_notHeld)
        Error("\"" + pcore::escapedText(item.path.bytes()) +
              "\" is not the item that was checked (its name leads elsewhere now); nothing was changed.");
    return m_notHeld;
}

// Whether the item is a home's own data: a dot-name at a home's top, no link.
bool ZBFSCartographerv6::isHomeData(const pcore::WalkItem &item) const
{
    if (item.error != 0 || S_ISLNK(item.st.st_mode) || !pcore::isHomeDataName(item.name))
        return false;
    const std::string_view path = matchedPath(item);
    const std::size_t cut = path.rfind('/');
    return pcore::isHomeAt(item.folderFd, cut == std::string_view::npos ? std::string_view() : path.substr(0, cut));
}

// The path a private name is matched on: where the item really is, and for
// what is inside it, its path there.
std::string_view ZBFSCartographerv6::matchedPath(const pcore::WalkItem &item) const
{
    return item.isOperand && m_depthBelow == 0 ? std::string_view(m_operandPath.bytes()) : std::string_view(item.path.bytes());
}

// Below the mapped item, another filesystem is left alone.
bool ZBFSCartographerv6::leftOut(const pcore::WalkItem &item) const
{
    return item.error == 0 && (!item.isOperand || m_depthBelow != 0) && S_ISDIR(item.st.st_mode) &&
           pcore::TreeGuard({}, m_device).isMountPoint(item.st, item.seen.mountRoot);
}

// Each line names a whole path: a folder whose path is this long is mapped
// but not what it holds, or a tree 100,000 folders deep would need gigabytes.
bool ZBFSCartographerv6::tooDeep(const pcore::WalkItem &item) const
{
    constexpr std::size_t longestMappedFolder = 16 * 1024;
    return S_ISDIR(item.st.st_mode) && item.path.size() > longestMappedFolder;
}

// A folder's row comes before its contents, which are a level deeper; the
// mapped folder's own row is at depth -1, a mapped non-folder's at 0.
void ZBFSCartographerv6::visit(const pcore::WalkItem &item)
{
    // An entry added during the reset and gone again before it could be
    // examined was never the tree's for long: nothing to map.
    if (item.isOperand && m_depthBelow != 0 && item.error == ENOENT)
        return;
    const std::int64_t depth = item.depth - 1 + m_depthBelow;
    if (!item.isOperand)
        if (MappedFolders::Folder *folder = m_folders.find(m_folderRows.back()))
            folder->keys.push_back(pcore::entryKey(item.name, item.listedInode));
    if (!item.isOperand || m_depthBelow != 0)
        noteMarker(item);
    if (S_ISDIR(item.st.st_mode)) {
        // Lines come out in row order: the files queued before say theirs first.
        if (leftOut(item)) {
            readTypes();
            return leftAlone(pcore::leftAloneLine(pcore::TreeGuard({}, m_device).mountKind(item.st), item.path));
        }
        if (tooDeep(item)) {
            noteReceipt(addRow(item.name, itemTypeValues::folder, depth, m_folderRows.back(), m_keepPrivate),
                        item.path);
            readTypes();
            return Error("Can't map contents of \"" + pcore::escapedText(shortened(item.path.bytes())) +
                         "\": its path is too long to map (" +
                         TAV2020::formatNumber(static_cast<double>(item.path.size()), "###,###,###,###") + " bytes, " +
                         TAV2020::formatNumber(static_cast<double>(item.depth), "###,###,###,###") +
                         " folders below the item).");
        }
        m_outerPrivate.push_back(m_keepPrivate);
        const auto path = [&] { return pcore::BytePath(std::string(matchedPath(item))); };
        bool named = false;
        if (!m_keepPrivate && isHomeData(item)) {
            m_keepPrivate = named = true;
            readTypes();
            keptPrivate(item.path, withReason(folderValues(path(), item.st), pcore::homeDataReason));
        } else if (!m_keepPrivate && pcore::isPrivateFolderPath(matchedPath(item))) {
            m_keepPrivate = named = true;
            readTypes();
            keptPrivate(item.path, withReason(folderValues(path(), item.st), pcore::privatePathReason(path().bytes())));
        } else if (!m_keepPrivate && item.error == 0 && pcore::isHomeFolder(item.st)) {
            named = true;
            readTypes();
            keptPrivate(item.path, homeFolderValues(item.st));
        }
        ResetMode mode = resetModeFor(itemTypeValues::folder, m_keepPrivate, item.st, item.name, path);
        const bool serviceFolder = !named && !m_keepPrivate && item.error == 0 &&
                                   (pcore::isSystemId(item.st.st_uid) || pcore::isSystemGroup(item.st.st_gid)) &&
                                   pcore::isInServiceDataPlace(path().bytes());
        if (serviceFolder && holdsMarker(item)) {
            // A service's data folder that its marker keeps private (a
            // PostgreSQL cluster): so from here, what it holds included,
            // whatever mode it came with.
            m_keepPrivate = named = true;
            readTypes();
            keptPrivate(item.path, withReason(folderValues(path(), item.st), pcore::markerReason));
            mode = resetModeFor(itemTypeValues::folder, true, item.st, item.name, path);
        } else if (mode.byService && !named) {
            readTypes();
            keptPrivate(item.path, serviceValues(mode.mode, item.st.st_uid, item.st.st_gid));
        } else if (m_keepPrivate && !named && (mode.mode & S_ISGID)) {
            // Inside a private folder, one that keeps its set-group-ID bit
            // is named with the mode it ends with.
            readTypes();
            keptPrivate(item.path, withReason(octalMode(mode.mode), pcore::insideReason));
        }
        const std::int64_t parent = m_folderRows.back();
        const std::int64_t id =
            addRow(item.name, itemTypeValues::folder, depth, parent, m_keepPrivate, mode.mode);
        noteReceipt(id, item.path);
        m_outerReceipt.push_back(m_inReceipt);
        m_inReceipt = m_inReceipt || isReceiptPath(item.path.bytes());
        if (item.error == 0)
            m_folders.addFolder(id, parent, item.st, item.name, m_keepPrivate);
        m_folderRows.push_back(id);
        return;
    }
    addFile(item, depth);
    if (item.isOperand)
        testProgress();
}

// A non-folder's row; a regular file (or one whose type the listing did not
// give) gets its kind once its first bytes are read (readTypes).
void ZBFSCartographerv6::addFile(const pcore::WalkItem &item, std::int64_t depth)
{
    const mode_t mode = item.st.st_mode;
    const bool link = S_ISLNK(mode);
    const bool homeData = !m_keepPrivate && !link && isHomeData(item);
    const bool privateFile = homeData || (!m_keepPrivate && !link && pcore::isPrivateFilePath(matchedPath(item)));
    const std::string_view why = homeData      ? pcore::homeDataReason
                                 : privateFile ? pcore::privatePathReason(matchedPath(item))
                                               : std::string_view();
    // The execute bits a file arrived with never decide (a copy from a FAT
    // drive has them all), nor does the name of a program: its first bytes
    // do, and the name's type only for the rest.
    TypeVerdict byName{itemTypeValues::alias, false};
    if (!link)
        byName = verdictForType(TAV2020::UTIForEntry(item.name, TAV2020::EntryKind::file, false));
    // A password in text is a secret in a configuration place; no secret
    // counts in what a package ships below usr/.
    byName.secrets = !link && !m_keepPrivate && !privateFile && pcore::contentCountsAt(matchedPath(item));
    byName.credentials = byName.secrets && pcore::isInConfigPlace(matchedPath(item));
    const std::int64_t id = addRow(item.name, byName.kind, item.isOperand && m_depthBelow == 0 ? 0 : depth,
                                   m_folderRows.back(), m_keepPrivate || privateFile);
    noteReceipt(id, item.path);
    if (link)
        notePrivateLink(item);
    const ino_t listed = item.examined ? item.st.st_ino : item.listedInode;
    m_folders.setRowInode(id, listed);
    // Only regular files are opened: special files stay as they are; and
    // none when no mode is reset.
    if (link || (mode != 0 && !S_ISREG(mode)) || (!readsFirstBytes && S_ISREG(mode))) {
        if (privateFile) {
            readTypes();
            keptPrivate(item.path,
                        withReason(fileValues(pcore::BytePath(std::string(matchedPath(item))), byName.kind, item.st.st_gid), why));
        }
        return;
    }
    m_reads.push_back({m_rows.waiting() - 1, m_folderRows.back(), item.name, byName, privateFile, why, {}});
    m_reads.back().result.listed = listed;
    if (m_reads.size() >= m_round) {
        sendReads();
        m_round = std::min(2 * m_round, longestRound);
    } else if (m_reading && m_reads.size() >= soonestRound && m_readers->begunDone()) {
        sendReads();
    }
}

// A marker met in a folder not yet private (PG_VERSION) makes it private
// with all it holds, its rows made before included (keepFoundPrivate); only
// where the marker's owner owns the folder, or is root: a member of a group
// that shares a folder cannot make a colleague's work private with it.
void ZBFSCartographerv6::noteMarker(const pcore::WalkItem &item)
{
    const std::int64_t folder = m_folderRows.back();
    if (m_keepPrivate || MappedFolders::isAnchor(folder) || S_ISDIR(item.st.st_mode) || S_ISLNK(item.st.st_mode) ||
        !pcore::marksPrivateFolder(item.name))
        return;
    struct stat marker {}, holder {};
    if (fstatat(item.folderFd, item.name, &marker, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(marker.st_mode) ||
        fstat(item.folderFd, &holder) != 0)
        return;
    if ((marker.st_uid == 0 || marker.st_uid == holder.st_uid) && pcore::marksPrivateFolderAt(item.folderFd, item.name))
        m_foundPrivate.addMarkedFolder(folder);
}

// A link that is private by its name, or lies in a private folder: where it
// leads inside the tree is kept private as if it had that name.
void ZBFSCartographerv6::notePrivateLink(const pcore::WalkItem &item)
{
    const std::int64_t folder = m_folderRows.back();
    if (item.error != 0 || MappedFolders::isAnchor(folder))
        return;
    const std::string_view matched = matchedPath(item);
    if (!m_keepPrivate && !pcore::isPrivateFolderPath(matched) && !pcore::isPrivateFilePath(matched))
        return;
    // Its owner decides, when it is resolved, whether it counts.
    struct stat link {};
    if (fstatat(item.folderFd, item.name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
        return;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlinkat(item.folderFd, item.name, target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        return;
    target.resize(static_cast<std::size_t>(n));
    m_foundPrivate.addLink(folder, std::move(target), link.st_uid);
}

void ZBFSCartographerv6::keepFoundPrivate()
{
    m_foundPrivate.keep(database(), m_folders,
                        [this](const pcore::BytePath &path, const std::string &values) {
                            keptPrivate(path, values);
                        });
}

std::int64_t ZBFSCartographerv6::addRow(std::string_view name, itemTypeValues kind, std::int64_t depth,
                                       std::int64_t folder, bool keptPrivate, std::optional<mode_t> mode)
{
    m_rows.add({count, std::string(name), kind, depth, mode ? *mode : permissionsFor(kind, keptPrivate), folder,
                keptPrivate, false});
    // Rows whose types are still to be read wait for their reads, and so
    // does this one: a file's read is queued once its row is made.
    if (m_reads.empty() && !m_reading && m_rows.waiting() > RowStore::rowsPerInsert)
        m_rows.insert(m_rows.waiting() - 1);
    return count++;
}

void ZBFSCartographerv6::storeRows()
{
    readTypes();
    m_rows.insert(m_rows.waiting());
}

void ZBFSCartographerv6::noteReceipt(std::int64_t id, const pcore::BytePath &path)
{
    if (m_inReceipt || isReceiptPath(path.bytes()))
        m_receipts.push_back({id, path});
}

void ZBFSCartographerv6::testProgress()
{
    if (currentTicks() - lastUpdateItem > 120) {
        updateProgress();
        lastUpdateItem = currentTicks();
    }
}
