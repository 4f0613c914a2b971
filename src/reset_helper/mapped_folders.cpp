/*
 * Keeps the mapper's record of every folder row, sorted by id, together with the descriptors of
 * the folders that hold the mapped items, and reaches any recorded folder again by descriptor.
 * MappedFolders turns rows into paths by walking parents up to a held item, keeps inodes and kind
 * flags per row, collects per folder the entries to renew, and rechecks a folder's ctime after the
 * reset writes to it. FolderReach keeps a chain of open descriptors from a held item down to the
 * folder last opened. A new request reuses the longest shared part of the chain, reopens only the
 * rest by name and checks each by device and inode. Folders left behind stay open up to a limit
 * taken from the descriptor limit, and a folder that failed once fails at once afterwards.
 */
#include "reset_helper/mapped_folders.h"

#include "platform_core/held_folder.h"
#include "platform_core/stamp_clock.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Only the held items' folder descriptors are closed here; FolderReach skips anchor steps whenever
// it closes its own.
MappedFolders::~MappedFolders()
{
    for (const Anchor &anchor : m_anchors)
        ::close(anchor.fd);
}

std::int64_t MappedFolders::holdAnchor(int fd, std::string_view name, const pcore::BytePath &path)
{
    m_anchors.push_back({fd, std::string(name), path});
    // Anchor ids count down from -1: the first held folder is -1, the second -2, and index -id-1
    // finds it again in m_anchors.
    return -static_cast<std::int64_t>(m_anchors.size());
}

int MappedFolders::anchorFd(std::int64_t id) const
{
    // Ids beyond the held folders give -1 rather than reading outside the vector.
    if (!isAnchor(id) || -id > static_cast<std::int64_t>(m_anchors.size()))
        return -1;
    return m_anchors[static_cast<std::size_t>(-id - 1)].fd;
}

const std::string &MappedFolders::anchorName(std::int64_t id) const
{
    static const std::string none;
    if (!isAnchor(id) || -id > static_cast<std::int64_t>(m_anchors.size()))
        return none;
    return m_anchors[static_cast<std::size_t>(-id - 1)].name;
}

void MappedFolders::addFolder(std::int64_t id, std::int64_t parent, const struct stat &st, std::string_view name,
                              bool keptPrivate)
{
    // Racy when examined within one time-stamp step of its ctime.
    const pcore::RecordedCtime changed{st.st_ctim, pcore::mayHideChanges(st.st_ctim, pcore::stampClockNow())};
    Folder folder{id, parent, st.st_dev, st.st_ino, std::string(name), keptPrivate, st.st_uid, changed, true, {}};
    // Adding takes the lock exclusively while find takes it shared, so other threads may look rows
    // up while rows are added; rows must arrive in increasing id order for find's binary search.
    const std::unique_lock lock(m_adding);
    m_folders.push_back(std::move(folder));
}

pcore::BytePath MappedFolders::pathOf(std::int64_t folder, std::string_view name) const
{
    // The names from the row up to its mapped item, which knows its path.
    std::vector<std::string_view> names{name};
    std::int64_t at = folder;
    // Walks parents up to the held item; a missing row stops the walk, and the path is built from
    // the names taken so far.
    while (!isAnchor(at)) {
        const Folder *f = find(at);
        if (!f)
            break;
        names.push_back(f->name);
        at = f->parent;
    }
    std::string path;
    if (isAnchor(at) && -at <= static_cast<std::int64_t>(m_anchors.size()))
        path = m_anchors[static_cast<std::size_t>(-at - 1)].path.bytes();
    // The last name taken is the mapped item's own, which its path ends with.
    names.pop_back();
    // With a held path /a/b, a folder d under b and the name c, names holds c, d, b; after the pop
    // this builds /a/b/d/c.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        // A slash is added only where the path does not already end in one, so a held path of /
        // gives /d and not //d.
        if (path.empty() || path.back() != '/')
            path += '/';
        path += *it;
    }
    return pcore::BytePath(std::move(path));
}

const MappedFolders::Folder *MappedFolders::find(std::int64_t id) const
{
    const std::shared_lock lock(m_adding);
    const auto it = std::lower_bound(m_folders.begin(), m_folders.end(), id,
                                     [](const Folder &f, std::int64_t wanted) { return f.id < wanted; });
    return it != m_folders.end() && it->id == id ? &*it : nullptr;
}

MappedFolders::Folder *MappedFolders::find(std::int64_t id)
{
    // The non-const lookup reuses the const one, under the same shared lock.
    return const_cast<Folder *>(std::as_const(*this).find(id));
}

void MappedFolders::setRowInode(std::int64_t id, ino_t inode)
{
    if (id < 0)
        return;
    // The table grows to fit the highest id set; rows never set read back as inode 0.
    if (m_rowInodes.size() <= static_cast<std::size_t>(id))
        m_rowInodes.resize(static_cast<std::size_t>(id) + 1, 0);
    m_rowInodes[static_cast<std::size_t>(id)] = inode;
}

ino_t MappedFolders::rowInode(std::int64_t id) const
{
    return id >= 0 && static_cast<std::size_t>(id) < m_rowInodes.size() ? m_rowInodes[static_cast<std::size_t>(id)] : 0;
}

void MappedFolders::setKindByNameOnly(std::int64_t id)
{
    if (id < 0)
        return;
    if (m_byNameOnly.size() <= static_cast<std::size_t>(id))
        m_byNameOnly.resize(static_cast<std::size_t>(id) + 1, false);
    m_byNameOnly[static_cast<std::size_t>(id)] = true;
}

bool MappedFolders::kindByNameOnly(std::int64_t id) const
{
    return id >= 0 && static_cast<std::size_t>(id) < m_byNameOnly.size() && m_byNameOnly[static_cast<std::size_t>(id)];
}

void MappedFolders::renew(std::int64_t id, std::string_view name) const
{
    const std::lock_guard lock(m_renewing);
    // Names pile up per folder under their own mutex, apart from the adding lock, so threads may
    // report renewals while others read rows.
    m_renewed[id].emplace_back(name);
}

std::vector<std::string> MappedFolders::takeRenewed(std::int64_t id) const
{
    const std::lock_guard lock(m_renewing);
    const auto it = m_renewed.find(id);
    if (it == m_renewed.end())
        return {};
    // Moving the names out and erasing the entry hands each renewal over once; a second call for
    // the same folder gets nothing until more are reported.
    std::vector<std::string> names = std::move(it->second);
    m_renewed.erase(it);
    return names;
}

std::vector<std::int64_t> MappedFolders::renewedFolders() const
{
    const std::lock_guard lock(m_renewing);
    std::vector<std::int64_t> ids;
    for (const auto &[id, names] : m_renewed)
        ids.push_back(id);
    return ids;
}

void MappedFolders::settle(std::int64_t id, const struct timespec &before, int fd) const
{
    const Folder *folder = find(id);
    struct stat now {};
    // The clock is read before the status, so it is no later than the fstat that follows.
    const struct timespec readFrom = pcore::stampClockNow();
    // Only a folder whose record still holds the ctime seen before the reset's change is checked;
    // an unknown one, or one recorded anew, is left as it is.
    if (folder && pcore::sameTime(folder->changed.ctime, before) && ::fstat(fd, &now) == 0) {
        // Nothing was written to it: its record stands.
        if (pcore::sameTime(now.st_ctim, before))
            return;
        // A change right after the reset's own, within its clock step, may
        // leave this ctime as it is (unless the filesystem stamps every
        // change): the folder is then listed again all the same.
        folder->changed = pcore::recordCtime(fd, now, readFrom);
    }
}

bool MappedFolders::mayHaveChanged(const Folder &folder, const struct stat &now)
{
    // A folder that was never listed has nothing to compare with, so it never counts as changed.
    return folder.listed && pcore::mayHaveChangedSince(folder.changed, now.st_ctim);
}

FolderReach::FolderReach(const MappedFolders &folders, int sharers) : m_folders(folders)
{
    // Half of what is left of this process's descriptors, the rest for the
    // chain of a deep tree and everything else.
    struct rlimit files {};
    // With a limit of 10240 and four sharers, each reach keeps (10240 - 512) / 2 / 4 = 1216
    // folders open; an unlimited limit, or one of 512 or less, leaves m_keepLimit as it was
    // initialized.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur > 512)
        m_keepLimit = static_cast<std::size_t>(files.rlim_cur - 512) / 2 / static_cast<std::size_t>(std::max(1, sharers));
}

FolderReach::~FolderReach()
{
    // Popping first moves the chain's descriptors into the kept set, up to the limit, so the loop
    // after it closes them all together.
    popTo(0);
    for (const auto &[id, kept] : m_kept)
        ::close(kept.fd);
}

void FolderReach::leaveOpen()
{
    // Forgets the descriptors without closing them, so the destructor closes none of them.
    m_chain.clear();
    m_kept.clear();
}

namespace {

// Folders of the chain kept open below the deepest; those above are let go.
constexpr std::size_t keptLevels = 32;

} // namespace

void FolderReach::push(std::int64_t id, int fd, const struct stat *status, bool listable)
{
    Step &step = m_chain.emplace_back(Step{id, fd, listable});
    if (status) {
        step.statusRead = true;
        step.status = *status;
    }
    // Once the chain is deeper than keptLevels + 1, the step keptLevels below the top is closed:
    // pushing the 34th step closes index 1. The step stays with fd -1 so that restore can open it
    // again; anchors are never closed here.
    if (m_chain.size() > keptLevels + 1) {
        Step &above = m_chain[m_chain.size() - 1 - keptLevels];
        if (!MappedFolders::isAnchor(above.id) && above.fd >= 0) {
            ::close(above.fd);
            above.fd = -1;
        }
    }
}

// Opens again the chain's folder `at` that was let go: through the ".." of
// its child still open (`childFd`), else down from the nearest one open.
bool FolderReach::restore(std::size_t at, int childFd, int &error)
{
    if (m_chain[at].fd >= 0)
        return true;
    const MappedFolders::Folder *folder = m_folders.find(m_chain[at].id);
    if (!folder) {
        error = ENOENT;
        return false;
    }
    struct stat st {};
    if (childFd >= 0) {
        // Going up through the open child's .. needs no name lookup, but the result is taken only
        // if its device and inode match the record; an O_PATH descriptor cannot be listed.
        const int fd = ::openat(childFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == folder->device && st.st_ino == folder->inode) {
            m_chain[at].fd = fd;
            m_chain[at].listable = false;
            m_chain[at].statusRead = true;
            m_chain[at].status = st;
            return true;
        }
        if (fd >= 0)
            ::close(fd);
    }
    // Otherwise finds the nearest open folder above and reopens every let-go step by name, from
    // there down to at; at index 0 nothing lies above, so it fails with ENOENT.
    std::size_t from = at;
    while (from > 0 && m_chain[from - 1].fd < 0)
        --from;
    for (; from <= at; ++from) {
        const MappedFolders::Folder *down = m_folders.find(m_chain[from].id);
        bool listable = false;
        const int fd = down && from > 0 ? reopen(m_chain[from - 1].fd, *down, error, st, listable) : -1;
        if (fd < 0) {
            if (!down || from == 0)
                error = ENOENT;
            return false;
        }
        m_chain[from].fd = fd;
        m_chain[from].listable = listable;
        m_chain[from].statusRead = true;
        m_chain[from].status = st;
    }
    return true;
}

void FolderReach::popTo(std::size_t size)
{
    while (m_chain.size() > size) {
        const Step step = m_chain.back();
        m_chain.pop_back();
        // Anchor descriptors belong to MappedFolders, and closed steps have nothing to keep.
        if (MappedFolders::isAnchor(step.id) || step.fd < 0)
            continue;
        // Up to m_keepLimit popped folders stay open for a later reopen to take; the rest are
        // closed.
        if (m_kept.size() < m_keepLimit)
            m_kept.emplace(step.id, Kept{step.fd, step.listable});
        else
            ::close(step.fd);
    }
}

int FolderReach::reopen(int parentFd, const MappedFolders::Folder &folder, int &error, struct stat &st,
                        bool &listable)
{
    // A kept descriptor is reused only if the name still names a folder with the recorded device
    // and inode; otherwise it is closed and the folder is opened afresh.
    const auto kept = m_kept.find(folder.id);
    if (kept != m_kept.end()) {
        const Kept held = kept->second;
        m_kept.erase(kept);
        if (::fstatat(parentFd, folder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == folder.device && st.st_ino == folder.inode) {
            listable = held.listable;
            return held.fd;
        }
        ::close(held.fd);
    }
    // Readable where the kernel lets it be read without touching its access
    // time, so that it can be listed as it is; else a path descriptor, whose
    // open tells why the folder cannot be reached.
    const int keepAtime = pcore::noAtimeFlag(folder.owner);
    int fd = keepAtime ? ::openat(parentFd, folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | keepAtime | O_CLOEXEC)
                       : -1;
    listable = fd >= 0;
    if (fd < 0)
        fd = ::openat(parentFd, folder.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        // Another kind of entry in its place, not a link: new there.
        struct stat other {};
        // A symbolic link keeps ENOTDIR; any other kind of entry under the name becomes ESTALE,
        // the same as a replaced folder.
        if (error == ENOTDIR && ::fstatat(parentFd, folder.name.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISLNK(other.st_mode))
            error = ESTALE;
        return -1;
    }
    // A folder opened by name may be another one moved into the place, so a device or inode that
    // differs from the record makes it ESTALE.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != folder.device || st.st_ino != folder.inode) {
        ::close(fd);
        error = ESTALE;
        return -1;
    }
    return fd;
}

void FolderReach::adopt(std::int64_t id, int fd, const struct stat *status, bool listable)
{
    const MappedFolders::Folder *folder = m_folders.find(id);
    const bool failed = std::binary_search(m_failed.begin(), m_failed.end(), std::pair<std::int64_t, int>{id, 0},
                                           [](const auto &a, const auto &b) { return a.first < b.first; });
    // The descriptor is always consumed. It is closed unless it extends the chain directly below
    // its open parent, and it is never used for a folder that failed before.
    if (fd < 0 || !folder || failed || m_chain.empty() || m_chain.back().id != folder->parent ||
        m_chain.back().fd < 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (const auto kept = m_kept.find(id); kept != m_kept.end()) {
        ::close(kept->second.fd);
        m_kept.erase(kept);
    }
    push(id, fd, status, listable);
}

int FolderReach::fail(std::int64_t id, int error, int &out)
{
    const auto it = std::lower_bound(m_failed.begin(), m_failed.end(), id,
                                     [](const auto &f, std::int64_t wanted) { return f.first < wanted; });
    // Only the first error for a folder is recorded; later failures leave it as it is.
    if (it == m_failed.end() || it->first != id)
        m_failed.insert(it, {id, error});
    out = error;
    return -1;
}

const struct stat *FolderReach::statusRead() const
{
    return !m_chain.empty() && m_chain.back().statusRead ? &m_chain.back().status : nullptr;
}

bool FolderReach::listable() const
{
    return !m_chain.empty() && m_chain.back().listable;
}

int FolderReach::open(std::int64_t id, int &error, struct stat *now)
{
    error = 0;
    // The status read on the way, else read now.
    const auto answer = [&](int fd, const struct stat *read) {
        if (now && read)
            *now = *read;
        else if (now && ::fstat(fd, now) != 0) {
            error = errno;
            return -1;
        }
        return fd;
    };
    // The chain already ends at the folder; the descriptor returned stays the reach's.
    if (!m_chain.empty() && m_chain.back().id == id && m_chain.back().fd >= 0)
        return answer(m_chain.back().fd, nullptr);

    // Walk up from the folder to one that is open already (the chain is sorted
    // by id: a folder's row always comes after its own folder's row).
    std::vector<const MappedFolders::Folder *> down;
    std::int64_t at = id;
    std::size_t keep = 0;
    // With the chain -1, 5, 9 and folder 12 under 7 under 5, the walk gathers 12 and 7 and stops
    // at 5 with keep 2; 9 is popped, then 7 and 12 are reopened below 5.
    for (;;) {
        const auto inChain = std::lower_bound(m_chain.begin(), m_chain.end(), at,
                                              [](const Step &s, std::int64_t wanted) { return s.id < wanted; });
        if (inChain != m_chain.end() && inChain->id == at) {
            keep = static_cast<std::size_t>(inChain - m_chain.begin()) + 1;
            break;
        }
        const auto failed = std::lower_bound(m_failed.begin(), m_failed.end(), at,
                                             [](const auto &f, std::int64_t wanted) { return f.first < wanted; });
        // A folder below one that failed fails at once with that error, which is then recorded for
        // it too.
        if (failed != m_failed.end() && failed->first == at)
            return fail(id, failed->second, error);
        if (MappedFolders::isAnchor(at)) {
            const int fd = m_folders.anchorFd(at);
            if (fd < 0)
                return fail(id, EBADF, error);
            // Reaching the held item means no open step is shared, so the chain restarts from it.
            popTo(0);
            push(at, fd);
            keep = 1;
            break;
        }
        const MappedFolders::Folder *folder = m_folders.find(at);
        if (!folder)
            return fail(id, ENOENT, error);
        down.push_back(folder);
        at = folder->parent;
    }
    // The folder to go down from may have been let go: its child in the chain
    // opens it again.
    if (m_chain[keep - 1].fd < 0) {
        // The step just below, if still in the chain, is the child whose .. restore tries first.
        const int child = keep < m_chain.size() ? m_chain[keep].fd : -1;
        int reason = 0;
        if (!restore(keep - 1, child, reason))
            return fail(id, reason, error);
    }
    popTo(keep);

    struct stat st {};
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
        const MappedFolders::Folder &folder = **it;
        int reason = 0;
        bool listable = false;
        const int fd = reopen(m_chain.back().fd, folder, reason, st, listable);
        // The failure is recorded for the folder that could not be opened, so later requests for
        // anything below it fail during the walk.
        if (fd < 0)
            return fail(folder.id, reason, error);
        push(folder.id, fd, &st, listable);
    }
    // When folders were opened, the status read by the last reopen is handed back; otherwise
    // answer reads it anew.
    return answer(m_chain.back().fd, down.empty() ? nullptr : &st);
}
