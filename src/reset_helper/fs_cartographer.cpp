#include "reset_helper/fs_cartographer.h"

#include "reset_helper/batch_workers.h"
#include "reset_helper/console_app.h"
#include "platform_core/held_folder.h"
#include "platform_core/private_names.h"
#include "platform_core/stamp_clock.h"
#include "platform_core/tree_rules.h"
#include "platform_core/tree_walk.h"
#include "reset_helper/ticks.h"
#include "utilities/number_format.h"
#include "utilities/types.h"

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

struct ZBFSCartographerv6::Entry {
    itemTypeValues kind = itemTypeValues::regularFile;
    bool secret = false;       // its first page holds a private key
    gid_t group = 0;           // as held
    bool typeUnread = false;   // its first bytes could not be read: no kind to give it a mode by
    bool vanished = false;     // gone since its folder was listed
    bool notRead = false;      // the tree rules leave it alone as held: its kind is its name's
    int readError = 0;         // why its content could not be read; 0: it could not be opened
    int openError = 0;         // why it could not be opened
};

// The first bytes of open files. With `defer`, a file whose first page is
// not in memory is not waited for: the disk is asked for that page (and no
// more) at once, and finish() reads it, so a slow disk serves the reads of
// a whole part together instead of one after another. Descriptors read go
// to spent().
class ZBFSCartographerv6::HeadReads {
public:
    explicit HeadReads(bool defer) : m_defer(defer) {}
    ~HeadReads() { finish(); }
    HeadReads(const HeadReads &) = delete;
    HeadReads &operator=(const HeadReads &) = delete;

    SpentDescriptors &spent() { return m_spent; }
    // Gives `e` the kind the first bytes of the regular file open as `fd`
    // (taken) and `byName` make, of `size` bytes; now, or with `defer` and
    // unless `now`, in finish().
    void read(int fd, const TypeVerdict &byName, Entry &e, off_t size, bool now);
    void finish();

private:
    // One page serves both the program test and the private key test.
    static constexpr std::size_t headBytes = pcore::firstPageBytes;
    void readWaiting(int fd, const TypeVerdict &byName, Entry &e, off_t size);
    struct Waiting {
        int fd;
        TypeVerdict byName;
        Entry *e;
        off_t size;
    };
    bool m_defer;
    SpentDescriptors m_spent;
    std::vector<Waiting> m_waiting;
};

// A link with a private name (or inside a private folder), whose target in
// the tree is kept private too.
struct ZBFSCartographerv6::PrivateLink {
    std::int64_t folder;   // the row of the link's folder
    std::string target;
};

// A file whose row waits for its first bytes.
struct ZBFSCartographerv6::TypeRead {
    std::size_t row;   // in m_pending
    std::int64_t folder;
    std::string name;
    TypeVerdict byName;
    bool privateFile;
    Entry result;
};

// A few threads that read files' first bytes, each reaching the files'
// folders with descriptors of its own: together with this thread while it
// waits (run), or while it goes on walking (begin, finish).
class ZBFSCartographerv6::TypeReaders {
public:
    // As many helpers as threads change a batch: the walk's own thread
    // lists beside them, and reads only while it waits.
    explicit TypeReaders(const MappedFolders &folders)
        : m_folders(folders), m_workers(pcore::changingThreads() + 1),
          m_reaches(static_cast<std::size_t>(m_workers.size()))
    {
    }
    ~TypeReaders()
    {
        m_workers.finish();
        // A reach lets its descriptors go in the thread that opened them.
        m_workers.letGo(m_reaches);
    }
    TypeReaders(const TypeReaders &) = delete;
    TypeReaders &operator=(const TypeReaders &) = delete;

    // Runs read(i, reach, heads) for each i below `count` and returns when
    // all are done; `folderOf(i)` orders the closing of descriptors done with.
    template <typename Read, typename FolderOf>
    void run(std::size_t count, const Read &read, const FolderOf &folderOf)
    {
        m_parts = std::make_unique<JobParts>(count, partFiles);
        if (m_parts->count() == 1)
            return readParts(0, read, folderOf);
        m_workers.each([&](int worker) { readParts(worker, read, folderOf); });
    }
    // The same on the other threads only, while the caller goes on; in
    // finish() it takes the parts nobody has begun, then waits.
    template <typename Read, typename FolderOf>
    void begin(std::size_t count, Read read, FolderOf folderOf)
    {
        m_parts = std::make_unique<JobParts>(count, partFiles);
        m_begun = [this, read, folderOf](int worker) { readParts(worker, read, folderOf); };
        m_workers.start(m_begun);
    }
    void finish()
    {
        if (m_begun)
            m_begun(0);
        m_begun = nullptr;
        m_workers.finish();
    }

private:
    // A part smaller than this is not worth waking a thread.
    static constexpr std::size_t partFiles = 128;
    // Takes parts until none is left.
    template <typename Read, typename FolderOf>
    void readParts(int worker, const Read &read, const FolderOf &folderOf)
    {
        std::unique_ptr<FolderReach> &reach = m_reaches[static_cast<std::size_t>(worker)];
        if (!reach)
            reach = std::make_unique<FolderReach>(m_folders, static_cast<int>(m_reaches.size()));
        for (std::size_t part, first, end; m_parts->take(part, first, end);) {
            HeadReads heads(true);
            forEachByFolder(first, end, heads.spent(), folderOf, [&](std::size_t i) { read(i, *reach, heads); });
        }
    }

    const MappedFolders &m_folders;
    BatchWorkers m_workers;
    std::vector<std::unique_ptr<FolderReach>> m_reaches;
    std::unique_ptr<JobParts> m_parts;         // of the job running
    std::function<void(int worker)> m_begun;   // what begin() started
};

namespace {

const char *const privateFolderValues = "folders and programs 700, files 600";

// Reads up to `want` bytes from the start; false with errno set on a read error.
bool readHead(int fd, unsigned char *buf, size_t want, size_t &got)
{
    got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, buf + got, want - got, static_cast<off_t>(got));
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
    return true;
}

// The line naming a file whose first bytes could not be read, with the
// system's reason.
std::string unreadLine(int readError, int openError, const std::string &path)
{
    if (readError == 0)
        return "Unable to determine file type for " + path + ". Code " + std::to_string(openError) + " message \"" +
               std::strerror(openError) + "\".";
    return "Unable to read contents of file (" + std::to_string(readError) + ") \"" + path + "\".";
}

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

// The octal text of a mode's permission bits.
std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What a private entry keeps: its private mode, or the mode Debian gives it
// where it shares it with a system group (platform_core/private_names.h).
std::string fileValues(const std::string &path, itemTypeValues kind, gid_t group)
{
    const char *const value = permissionsFor(kind, true);
    struct stat st {};
    st.st_mode = S_IFREG;
    st.st_gid = group;
    const auto privateMode = static_cast<mode_t>(std::strtoul(value, nullptr, 8));
    const std::optional<mode_t> shared = pcore::sharedSystemMode(path, st, privateMode);
    return shared ? octal(*shared) : value;
}

std::string folderValues(const std::string &path, const struct stat &st)
{
    const std::optional<mode_t> shared = pcore::sharedSystemMode(path, st, 0700);
    const pcore::SystemSecret *secret = pcore::systemSecretAt(path);
    if (!shared || !secret)
        return privateFolderValues;
    std::string values = octal(*shared) + ", inside it ";
    if (secret->sharedFileMode != 0)
        values += "files of group " + std::string(secret->group) + " " + octal(secret->sharedFileMode) + ", other ";
    return values + privateFolderValues;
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

} // namespace

ZBFSCartographerv6::ZBFSCartographerv6() : m_database(std::make_unique<Database>())
{
    // The table lives and dies with the process: nothing to roll back.
    m_database->execute("PRAGMA journal_mode=OFF;");
    m_database->execute("PRAGMA page_size=16384;");
    if (m_database->isOpen() &&
        m_database->execute("CREATE TABLE files ( id INTEGER PRIMARY KEY, name TEXT, "
                            "itemType INTEGER, depth INTEGER, permissions INTEGER, folder INTEGER );")) {
        m_insert = m_database->prepare("INSERT INTO files (id, name, itemType, depth, permissions, folder) "
                                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
        // Rows go in a few dozen at a time: one statement's run costs more
        // than a row.
        std::string many = "INSERT INTO files (id, name, itemType, depth, permissions, folder) VALUES ";
        for (std::size_t i = 0; i < rowsPerInsert; ++i)
            many += i == 0 ? "(?,?,?,?,?,?)" : ",(?,?,?,?,?,?)";
        many += ";";
        m_insertMany = m_database->prepare(many.c_str());
    }
}

ZBFSCartographerv6::~ZBFSCartographerv6() = default;

bool ZBFSCartographerv6::read(const std::string &path)
{
    std::string name;
    const int fd = pcore::openHoldingFolder(pcore::BytePath(path), name);
    if (fd < 0)
        return false;
    read(fd, name, path);
    return true;
}

void ZBFSCartographerv6::read(int folderFd, const std::string &name, const std::string &path)
{
    const std::int64_t anchor = m_folders.holdAnchor(folderFd, name, path);
    startedRead();
    lastUpdateItem = currentTicks();
    // The item is matched by where it really is; what it holds, by its path
    // inside it.
    const std::string realFolder = pcore::realPathOf(folderFd).bytes();
    m_operandPath = realFolder == "/" ? "/" + name : realFolder + "/" + name;
    m_keepPrivate = pcore::isInPrivateFolder(realFolder);
    if (m_keepPrivate)
        keptPrivate(path, privateFolderValues);
    m_database->execute("BEGIN;");
    struct stat st {};
    m_device = fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_dev : 0;
    // The reset's rules: a file they leave alone (several names) needs no kind from its bytes.
    static const uid_t resetFor = getuid();
    m_guard.emplace(pcore::TreeRules{resetFor, true, pcore::hardLinksProtected()}, m_device);
    m_folderRows.assign(1, anchor);
    m_outerPrivate.clear();
    m_inReceipt = isInsideReceipt(path);
    m_outerReceipt.clear();
    m_depthBelow = 0;
    m_round = firstRound;
    walkInto(folderFd, name, path);
    storeRows();
    keepFoundPrivate();
    // Its threads end with the read: the next item's anchor is not in their tables.
    m_readers.reset();
    m_database->execute("COMMIT;");
    completedRead();
}

// Maps the item `name` of the open folder and what it holds, its rows inside
// the folder row on top of m_folderRows.
void ZBFSCartographerv6::walkInto(int folderFd, const std::string &name, const std::string &path)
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
        if (error == ENOENT || (error == ESTALE && !(m_depthBelow == 0 && folder.bytes() == path)))
            return;
        // The folder being walked, whose contents could not be read.
        if (MappedFolders::Folder *walked = m_folders.find(m_folderRows.back()))
            walked->listed = false;
        readTypes();
        Error("Can't map contents of \"" + folder.bytes() + "\".");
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
    pcore::walk(folderFd, name, pcore::BytePath(path), how);
}

// What a folder due for another look holds that was not mapped.
struct ZBFSCartographerv6::Relisting {
    std::int64_t id;
    bool moved = false;    // its ctime says it may have changed
    bool listed = false;   // and it was listed again
    pcore::RecordedCtime changed;    // its ctime before that listing
    std::vector<std::uint64_t> keys;   // of each entry it holds now
    std::vector<std::string> added;    // names not mapped in it, in byte order
};

std::vector<std::int64_t> ZBFSCartographerv6::remap(const std::vector<std::int64_t> &due, bool lastRound)
{
    // The folders are looked at on the reader threads, each reached again
    // from its held item, a few thousand at a time; what is new in them is
    // then mapped here, in row order, which is the tree's order.
    constexpr std::size_t foldersPerRound = 4096;
    std::vector<std::int64_t> moved;
    FolderReach reach(m_folders);
    m_database->execute("BEGIN;");
    std::vector<Relisting> found;
    for (std::size_t from = 0; from < due.size(); from += foldersPerRound) {
        found.assign(std::min(foldersPerRound, due.size() - from), Relisting{});
        for (std::size_t i = 0; i < found.size(); ++i)
            found[i].id = due[from + i];
        collectReads();
        readers().run(
            found.size(),
            [&](std::size_t i, FolderReach &own, HeadReads &heads) { lookAgain(found[i], own, heads.spent()); },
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
    m_database->execute("COMMIT;");
    return moved;
}

// Runs on a reader thread: whether the folder may have changed since it was
// recorded, and if so, what it holds now.
void ZBFSCartographerv6::lookAgain(Relisting &folder, FolderReach &reach, SpentDescriptors &spent) const
{
    int error = 0;
    // The clock first: the status is read after it.
    const struct timespec readFrom = pcore::stampClockNow();
    struct stat st {};
    const int fd = reach.open(folder.id, error, &st);
    const MappedFolders::Folder *recorded = m_folders.find(folder.id);
    // A folder gone from its place is not the tree's now (or is new where it went).
    if (fd < 0 || !recorded || !MappedFolders::mayHaveChanged(*recorded, st))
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
    if (folder.keys == recorded->keys)
        return;
    std::vector<std::uint64_t> known = recorded->keys;
    std::sort(known.begin(), known.end());
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!std::binary_search(known.begin(), known.end(), folder.keys[i]))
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
        Statement depthQuery = m_database->prepare("SELECT depth FROM files WHERE id = ?1;");
        depthQuery.bind(1, found.id);
        if (!depthQuery.step())
            return;
        const std::int64_t depth = depthQuery.integer(0);
        depthQuery = Statement();
        const MappedFolders::Folder *folder = m_folders.find(found.id);
        if (!folder)
            return;
        const std::string path = m_folders.pathOf(folder->parent, folder->name);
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
            m_folderRows.assign(1, found.id);
            m_outerPrivate.clear();
            m_keepPrivate = keptPrivate;
            m_inReceipt = isInsideReceipt(path + "/");
            m_outerReceipt.clear();
            m_device = device;
            m_depthBelow = depth + 2;
            walkInto(fd, name, path + "/" + name);
        }
        // What it held at its last listing was mapped and reset; only what came
        // in after that was not reached.
        if (unreached) {
            readTypes();
            note("Note: \"" + path + "\" kept changing during the reset; everything it held at its last listing was reset.");
            return;
        }
    }
    if (MappedFolders::Folder *again = m_folders.find(found.id)) {
        again->changed = found.changed;
        again->keys = std::move(found.keys);
    }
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
        Error("\"" + item.path.bytes() +
              "\" is not the item that was checked (its name leads elsewhere now); nothing was changed.");
    return m_notHeld;
}

// The path a private name is matched on: where the item really is, and for
// what is inside it, its path there.
std::string_view ZBFSCartographerv6::matchedPath(const pcore::WalkItem &item) const
{
    return item.isOperand && m_depthBelow == 0 ? std::string_view(m_operandPath) : std::string_view(item.path.bytes());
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
            return leftAlone(pcore::leftAloneLine(pcore::LeftAlone::mountPoint, item.path));
        }
        if (tooDeep(item)) {
            noteReceipt(addRow(item.name, itemTypeValues::folder, depth, m_folderRows.back(), m_keepPrivate),
                        item.path.bytes());
            readTypes();
            return Error("Can't map contents of \"" + shortened(item.path.bytes()) +
                         "\": its path is too long to map (" +
                         TAV2020::formatNumber(static_cast<double>(item.path.size()), "###,###,###,###") + " bytes, " +
                         TAV2020::formatNumber(static_cast<double>(item.depth), "###,###,###,###") +
                         " folders below the item).");
        }
        m_outerPrivate.push_back(m_keepPrivate);
        if (!m_keepPrivate && pcore::isPrivateFolderPath(matchedPath(item))) {
            m_keepPrivate = true;
            readTypes();
            keptPrivate(item.path.bytes(), folderValues(std::string(matchedPath(item)), item.st));
        } else if (!m_keepPrivate && item.error == 0 && pcore::isHomeFolder(item.st)) {
            readTypes();
            keptPrivate(item.path.bytes(), "a home folder, opened no wider than it was: " +
                                               octal(pcore::homeFolderMode(item.st.st_mode)));
        }
        const std::int64_t parent = m_folderRows.back();
        const std::int64_t id = addRow(item.name, itemTypeValues::folder, depth, parent, m_keepPrivate);
        noteReceipt(id, item.path.bytes());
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
    const bool privateFile = !m_keepPrivate && !link && pcore::isPrivateFilePath(matchedPath(item));
    // The execute bits a file arrived with never decide (a copy from a FAT
    // drive has them all), nor does the name of a program: its first bytes
    // do, and the name's type only for the rest.
    TypeVerdict byName{itemTypeValues::alias, false};
    if (!link)
        byName = verdictForType(TAV2020::UTIForEntry(item.name, TAV2020::EntryKind::file, false));
    const std::int64_t id = addRow(item.name, byName.kind, item.isOperand && m_depthBelow == 0 ? 0 : depth,
                                   m_folderRows.back(), m_keepPrivate || privateFile);
    noteReceipt(id, item.path.bytes());
    if (link)
        notePrivateLink(item);
    m_folders.setRowInode(id, item.examined ? item.st.st_ino : item.listedInode);
    // Only regular files are opened: special files stay as they are; and
    // none when no mode is reset.
    if (link || (mode != 0 && !S_ISREG(mode)) || (!readsFirstBytes && S_ISREG(mode))) {
        if (privateFile) {
            readTypes();
            keptPrivate(item.path.bytes(), fileValues(std::string(matchedPath(item)), byName.kind, item.st.st_gid));
        }
        return;
    }
    m_reads.push_back({m_pending.size() - 1, m_folderRows.back(), item.name, byName, privateFile, {}});
    if (m_reads.size() >= m_round) {
        sendReads();
        m_round = std::min(2 * m_round, longestRound);
    }
}

// The reader threads, started with the first work of a read or remap (after
// its item's folder is held, which their descriptor tables then hold too).
ZBFSCartographerv6::TypeReaders &ZBFSCartographerv6::readers()
{
    if (!m_readers)
        m_readers = std::make_unique<TypeReaders>(m_folders);
    return *m_readers;
}

// The queued reads go to the reader threads while the walk goes on; those
// sent before are done first.
void ZBFSCartographerv6::sendReads()
{
    collectReads();
    // The rows typed already go in; the rest wait for their reads.
    const std::size_t typed = m_reads.front().row;
    insertRows(typed);
    for (TypeRead &read : m_reads)
        read.row -= typed;
    m_inFlight = std::move(m_reads);
    m_reads.clear();
    m_reading = true;
    readers().begin(
        m_inFlight.size(),
        [this](std::size_t i, FolderReach &reach, HeadReads &heads) { readType(m_inFlight[i], reach, heads); },
        [this](std::size_t i) { return m_inFlight[i].folder; });
}

void ZBFSCartographerv6::collectReads()
{
    if (!m_reading)
        return;
    m_readers->finish();
    m_reading = false;
    applyReads(m_inFlight);
    m_inFlight.clear();
}

void ZBFSCartographerv6::readTypes()
{
    collectReads();
    if (m_reads.empty())
        return;
    readers().run(
        m_reads.size(),
        [this](std::size_t i, FolderReach &reach, HeadReads &heads) { readType(m_reads[i], reach, heads); },
        [this](std::size_t i) { return m_reads[i].folder; });
    applyReads(m_reads);
    m_reads.clear();
}

// Gives the rows of the files read their kinds, and says what is to be said
// of them, in row order.
void ZBFSCartographerv6::applyReads(std::vector<TypeRead> &reads)
{
    for (TypeRead &read : reads) {
        PendingRow &row = m_pending[read.row];
        const Entry &e = read.result;
        if (e.typeUnread && !e.vanished) {
            ++m_unread;
            Error(unreadLine(e.readError, e.openError, m_folders.pathOf(row.folder, row.name)));
        }
        // Gone, or of a type not known: it gets no row, so no mode.
        if (e.vanished || e.typeUnread) {
            row.dropped = true;
            ++m_dropped;
            std::erase_if(m_receipts, [&](const Receipt &receipt) { return receipt.id == row.id; });
            continue;
        }
        row.kind = e.kind;
        // A private key is private whatever its name.
        const bool secret = e.secret && !row.kept;
        row.kept = row.kept || e.secret;
        row.permissions = std::atoi(permissionsFor(e.kind, row.kept));
        if (e.notRead)
            m_folders.setKindByNameOnly(row.id);
        if (read.privateFile || secret) {
            const std::string path = m_folders.pathOf(row.folder, row.name);
            keptPrivate(path, fileValues(path, e.kind, e.group) +
                                  (read.privateFile ? "" : ", holds a private key"));
        }
    }
}

// Runs on a reader thread: the file is held first without opening anything
// (reached from its folder, found again from the held item); only a regular
// file is then opened, through the held descriptor.
void ZBFSCartographerv6::readType(TypeRead &read, FolderReach &reach, HeadReads &heads) const
{
    Entry &e = read.result;
    e.kind = read.byName.kind;
    int error = 0;
    const int folderFd = reach.open(read.folder, error);
    // Its folder is no longer where it was mapped: neither is the file.
    if (folderFd < 0 && (error == ENOENT || error == ESTALE)) {
        e.vanished = true;
        return;
    }
    const int heldFd = folderFd < 0 ? -1 : openEntry(folderFd, read.name.c_str());
    if (heldFd < 0 && folderFd >= 0 && errno == ENOENT) {
        e.vanished = true;
        return;
    }
    if (folderFd < 0)
        errno = error;
    readKind(heldFd, read.byName, e, heads, m_guard ? &*m_guard : nullptr);
    heads.spent().add(heldFd);
}

// Sets `e`'s kind from the first bytes of the file held as `heldFd` (-1: it
// could not be held, errno says why) and the type its name gives; what is
// not a regular file keeps the kind its name gave, and so does a file that
// `leftAloneBy` leaves alone as it is held now (several names) at a mode no
// reset gives: no byte of it changes what is done or said of it. A file of the running user's own that
// its owner may not read is made owner-readable for the read, and its mode
// put back (the reset then gives it its mode); one whose bytes cannot be
// read is named.
void ZBFSCartographerv6::readKind(int heldFd, const TypeVerdict &byName, Entry &e, HeadReads &heads,
                                  const pcore::TreeGuard *leftAloneBy)
{
    struct stat held {};
    if (heldFd >= 0 && fstat(heldFd, &held) == 0 && !S_ISREG(held.st_mode))
        return;
    if (heldFd >= 0 && leftAloneBy && S_ISREG(held.st_mode) && leftAloneBy->mayHaveNamesOutside(held) &&
        !isResetMode(held.st_mode)) {
        e.notRead = true;
        return;
    }
    e.group = held.st_gid;
    // An empty file has no first bytes to read.
    if (heldFd >= 0 && held.st_size == 0 && S_ISREG(held.st_mode)) {
        e.kind = kindForFile(byName, nullptr, 0);
        return;
    }
    int fd = heldFd >= 0 ? pcore::reopenHeld(heldFd, held) : -1;
    static const uid_t self = geteuid();
    bool lent = false;
    if (fd < 0 && errno == EACCES && self != 0 && held.st_uid == self && !(held.st_mode & S_IRUSR) &&
        pcore::changeModeHeld(heldFd, (held.st_mode & 07777) | S_IRUSR) == 0) {
        lent = true;
        fd = pcore::reopenHeld(heldFd, held);
    }
    e.typeUnread = true;
    if (fd < 0) {
        e.openError = errno;
        e.readError = errno == EIO ? EIO : 0;
    } else {
        heads.read(fd, byName, e, held.st_size, lent);
    }
    // The read was lent: the mode is the reset's to give (a file left alone keeps its own).
    if (lent)
        pcore::changeModeHeld(heldFd, held.st_mode & 07777);
}

void ZBFSCartographerv6::HeadReads::read(int fd, const TypeVerdict &byName, Entry &e, off_t size, bool now)
{
    if (m_defer && !now) {
        // From memory only: no disk read starts, none is waited for.
        unsigned char head[headBytes];
        const auto wanted = static_cast<ssize_t>(std::min<off_t>(size, static_cast<off_t>(headBytes)));
        iovec part{head, static_cast<std::size_t>(wanted)};
        const ssize_t got = preadv2(fd, &part, 1, 0, RWF_NOWAIT);
        if (got >= wanted) {
            const FileKind found = fileKindFor(byName, head, static_cast<std::size_t>(got));
            e.kind = found.kind;
            e.secret = found.secret;
            e.typeUnread = false;
            m_spent.add(fd);
            return;
        }
        // Not in memory (or a filesystem that cannot tell): its first page
        // is asked for now, and read with the part's others.
        if (got >= 0 || errno == EAGAIN) {
            posix_fadvise(fd, 0, static_cast<off_t>(headBytes), POSIX_FADV_WILLNEED);
            m_waiting.push_back({fd, byName, &e, size});
            return;
        }
    }
    readWaiting(fd, byName, e, size);
}

void ZBFSCartographerv6::HeadReads::readWaiting(int fd, const TypeVerdict &byName, Entry &e, off_t size)
{
    unsigned char head[headBytes];
    size_t got = 0;
    if (readHead(fd, head, static_cast<size_t>(std::min<off_t>(size, static_cast<off_t>(headBytes))), got)) {
        const FileKind found = fileKindFor(byName, head, got);
        e.kind = found.kind;
        e.secret = found.secret;
        e.typeUnread = false;
    } else {
        e.readError = errno;
    }
    m_spent.add(fd);
}

void ZBFSCartographerv6::HeadReads::finish()
{
    for (const Waiting &w : m_waiting)
        readWaiting(w.fd, w.byName, *w.e, w.size);
    m_waiting.clear();
}

// A marker met in a folder not yet private (PG_VERSION) makes it private
// with all it holds, its rows made before included (keepFoundPrivate).
void ZBFSCartographerv6::noteMarker(const pcore::WalkItem &item)
{
    const std::int64_t folder = m_folderRows.back();
    if (m_keepPrivate || MappedFolders::isAnchor(folder) || S_ISDIR(item.st.st_mode) || S_ISLNK(item.st.st_mode))
        return;
    const std::string_view path = item.path.bytes();
    const std::size_t slash = path.rfind('/');
    if (pcore::marksPrivateFolder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash),
                                  item.name))
        m_foundPrivate.push_back(folder);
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
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlinkat(item.folderFd, item.name, target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        return;
    target.resize(static_cast<std::size_t>(n));
    m_privateLinks.push_back({folder, std::move(target)});
}

// The row a private link leads to, walking the mapped folders from the
// link's own, one name at a time ("." and ".." as the folders are; a name
// that is no mapped folder ends the way, unless it is the last): a folder
// or a file of the tree, never one reached through another link or outside
// the mapped item. None for a folder that holds the link itself.
std::optional<std::int64_t> ZBFSCartographerv6::linkTarget(const PrivateLink &link, const FolderChildren &children)
{
    std::string_view target = link.target;
    std::int64_t at = link.folder;
    if (!target.empty() && target.front() == '/') {
        // From the mapped item's folder, as its path shows it or where it really is.
        std::int64_t top = at;
        for (const MappedFolders::Folder *f = m_folders.find(top); f && !MappedFolders::isAnchor(f->parent);
             f = m_folders.find(top))
            top = f->parent;
        const MappedFolders::Folder *item = m_folders.find(top);
        if (!item)
            return std::nullopt;
        const std::string real = pcore::realPathOf(m_folders.anchorFd(item->parent)).bytes();
        bool inside = false;
        for (const std::string &base : {m_folders.pathOf(item->parent, item->name),
                                        real.empty() ? std::string() : real == "/" ? "/" + item->name
                                                                                   : real + "/" + item->name}) {
            if (!base.empty() && target.substr(0, base.size()) == base &&
                (target.size() == base.size() || target[base.size()] == '/')) {
                target.remove_prefix(base.size());
                inside = true;
                break;
            }
        }
        if (!inside)
            return std::nullopt;
        at = top;
    }
    while (!target.empty()) {
        const std::size_t slash = target.find('/');
        const std::string_view name = target.substr(0, slash);
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
        if (name.empty() || name == ".")
            continue;
        const MappedFolders::Folder *folder = m_folders.find(at);
        if (!folder)
            return std::nullopt;
        if (name == "..") {
            if (MappedFolders::isAnchor(folder->parent))
                return std::nullopt;
            at = folder->parent;
            continue;
        }
        const auto child = children.find({at, std::string(name)});
        if (child != children.end()) {
            at = child->second;
            continue;
        }
        if (target.find_first_not_of('/') != std::string_view::npos)
            return std::nullopt;
        // The last name, a file of that folder.
        Statement row = m_database->prepare("SELECT id FROM files WHERE folder = ?1 AND name = ?2;");
        row.bind(1, at);
        row.bind(2, name);
        return row.step() ? std::optional<std::int64_t>(row.integer(0)) : std::nullopt;
    }
    for (std::int64_t up = link.folder; !MappedFolders::isAnchor(up);) {
        if (up == at)
            return std::nullopt;
        const MappedFolders::Folder *folder = m_folders.find(up);
        if (!folder)
            break;
        up = folder->parent;
    }
    return at;
}

// Gives the private values to what turned out private once its rows were
// made: a folder that holds a marker, with everything inside it, and what a
// private link leads to. Each is named once.
void ZBFSCartographerv6::keepFoundPrivate()
{
    if (m_foundPrivate.empty() && m_privateLinks.empty())
        return;
    std::vector<std::int64_t> found = std::move(m_foundPrivate);
    m_foundPrivate.clear();
    std::vector<PrivateLink> links = std::move(m_privateLinks);
    m_privateLinks.clear();
    m_database->execute("CREATE INDEX IF NOT EXISTS files_by_folder ON files (folder, name);");
    if (!links.empty()) {
        FolderChildren children;
        for (const MappedFolders::Folder &folder : m_folders.all())
            children.emplace(std::make_pair(folder.parent, folder.name), folder.id);
        for (const PrivateLink &link : links)
            if (const std::optional<std::int64_t> target = linkTarget(link, children))
                found.push_back(*target);
    }
    Statement update = m_database->prepare(
        "UPDATE files SET permissions = CASE WHEN itemType = ?3 THEN ?4 ELSE ?5 END "
        "WHERE (folder = ?1 OR id = ?2) AND permissions IN (?6, ?7);");
    update.bind(3, static_cast<std::int64_t>(itemTypeValues::regularFile));
    update.bind(4, std::atoi(permissionsFor(itemTypeValues::regularFile, true)));
    update.bind(5, std::atoi(permissionsFor(itemTypeValues::folder, true)));
    update.bind(6, std::atoi(permissionsFor(itemTypeValues::regularFile)));
    update.bind(7, std::atoi(permissionsFor(itemTypeValues::folder)));
    const auto give = [&](std::int64_t folder, std::int64_t id) {
        update.reset();
        update.bind(1, folder);
        update.bind(2, id);
        update.step();
    };
    for (const std::int64_t id : found) {
        if (MappedFolders::Folder *folder = m_folders.find(id)) {
            if (folder->keptPrivate)
                continue;
            // The folders inside it follow it in id order.
            std::set<std::int64_t> inside{id};
            for (const MappedFolders::Folder &below : m_folders.all())
                if (below.id > id && inside.count(below.parent) != 0)
                    inside.insert(below.id);
            for (const std::int64_t x : inside) {
                m_folders.find(x)->keptPrivate = true;
                give(x, id);
            }
            keptPrivate(m_folders.pathOf(folder->parent, folder->name), privateFolderValues);
            continue;
        }
        Statement row = m_database->prepare("SELECT name, itemType, folder, permissions FROM files WHERE id = ?1;");
        row.bind(1, id);
        if (!row.step() || row.integer(3) != std::atoi(permissionsFor(static_cast<itemTypeValues>(row.integer(1)))))
            continue;
        const auto kind = static_cast<itemTypeValues>(row.integer(1));
        if (kind == itemTypeValues::alias)
            continue;
        give(std::numeric_limits<std::int64_t>::min(), id);
        keptPrivate(m_folders.pathOf(row.integer(2), row.text(0)), permissionsFor(kind, true));
    }
}

std::optional<FileKind> ZBFSCartographerv6::kindNow(int heldFd, const std::string &name)
{
    struct stat held {};
    if (fstat(heldFd, &held) != 0)
        return std::nullopt;
    if (S_ISLNK(held.st_mode))
        return FileKind{itemTypeValues::alias, false};
    Entry e;
    const TypeVerdict verdict = verdictForType(TAV2020::UTIForEntry(name.c_str(), TAV2020::EntryKind::file, false));
    e.kind = verdict.kind;
    // The file the caller holds is read, never one found again by its name.
    if (S_ISREG(held.st_mode)) {
        HeadReads heads(false);
        readKind(heldFd, verdict, e, heads, nullptr);
    }
    if (e.typeUnread)
        return std::nullopt;
    return FileKind{e.kind, e.secret};
}

std::int64_t ZBFSCartographerv6::addRow(std::string_view name, itemTypeValues kind, std::int64_t depth,
                                       std::int64_t folder, bool keptPrivate)
{
    if (!m_insert.valid())
        throw std::runtime_error("Database Error: " + m_database->lastError());
    m_pending.push_back({count, std::string(name), kind, depth,
                         static_cast<std::int64_t>(std::atoi(permissionsFor(kind, keptPrivate))), folder, keptPrivate,
                         false});
    // Rows whose types are still to be read wait for their reads, and so
    // does this one: a file's read is queued once its row is made.
    if (m_reads.empty() && !m_reading && m_pending.size() > rowsPerInsert)
        insertRows(m_pending.size() - 1);
    return count++;
}

void ZBFSCartographerv6::storeRows()
{
    readTypes();
    insertRows(m_pending.size());
}

void ZBFSCartographerv6::insertRows(std::size_t end)
{
    const auto last = m_pending.begin() + static_cast<std::ptrdiff_t>(end);
    const auto stored = static_cast<std::size_t>(
        std::remove_if(m_pending.begin(), last, [](const PendingRow &row) { return row.dropped; }) -
        m_pending.begin());
    for (std::size_t from = 0; from < stored;) {
        const bool whole = stored - from >= rowsPerInsert && m_insertMany.valid();
        Statement &insert = whole ? m_insertMany : m_insert;
        const std::size_t n = whole ? rowsPerInsert : 1;
        insert.reset();
        for (std::size_t i = 0; i < n; ++i) {
            const PendingRow &row = m_pending[from + i];
            const int at = static_cast<int>(i) * 6;
            insert.bind(at + 1, row.id);
            insert.bindStatic(at + 2, row.name);
            insert.bind(at + 3, static_cast<std::int64_t>(row.kind));
            insert.bind(at + 4, row.depth);
            insert.bind(at + 5, row.permissions);
            insert.bind(at + 6, row.folder);
        }
        insert.step();
        if (insert.failed()) {
            m_pending.clear();
            throw std::runtime_error("Database Error: " + m_database->lastError());
        }
        from += n;
    }
    m_pending.erase(m_pending.begin(), last);
}

void ZBFSCartographerv6::noteReceipt(std::int64_t id, const std::string &path)
{
    if (m_inReceipt || isReceiptPath(path))
        m_receipts.push_back({id, path});
}

void ZBFSCartographerv6::testProgress()
{
    if (currentTicks() - lastUpdateItem > 120) {
        updateProgress();
        lastUpdateItem = currentTicks();
    }
}

void ktScanner::updateProgress()
{
    m_app.updateStatus("Scanned " + TAV2020::formatNumber(static_cast<double>(count),
                                                          "###,###,###,###,###,###,###") + "...");
}

void ktScanner::Error(const std::string &message)
{
    m_app.reportError(message);
}

void ktScanner::keptPrivate(const std::string &path, const std::string &values)
{
    if (modesAsked)
        m_app.print("Kept private: " + path + " (" + values + ")");
}

void ktScanner::note(const std::string &line)
{
    m_app.print(line);
}

void ktScanner::leftAlone(const std::string &line)
{
    m_app.reportLeftAlone(line);
}
