// What the helper needs to reach a mapped entry again without following any
// link: the folder that holds each mapped item, opened once and held for the
// whole run, and for every mapped folder the row of its own folder, its name
// and its identity (device and inode). A row then names its folder's row and
// the engine opens that folder again from the held one, one name at a time;
// a row's path is put together from its folders' names only when it is shown.
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/stamp_clock.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

class MappedFolders {
public:
    MappedFolders() = default;
    ~MappedFolders();
    MappedFolders(const MappedFolders &) = delete;
    MappedFolders &operator=(const MappedFolders &) = delete;

    // Holds the open folder of a mapped item named `name` in it, shown as
    // `path` (the descriptor becomes ours), and answers its id, which is
    // negative so that it never meets a row id.
    std::int64_t holdAnchor(int fd, std::string_view name, const pcore::BytePath &path);
    static bool isAnchor(std::int64_t id) { return id < 0; }
    // The held descriptor of an anchor id, -1 for any other id.
    int anchorFd(std::int64_t id) const;
    // The name of the mapped item in its anchor.
    const std::string &anchorName(std::int64_t id) const;

    struct Folder {
        std::int64_t id;       // its row
        std::int64_t parent;   // the row of its folder, or its anchor
        dev_t device;
        ino_t inode;
        std::string name;      // its name inside its folder
        bool keptPrivate;      // what it holds gets the private values
        uid_t owner;           // its owner when it was examined
        // Its ctime when it was examined for mapping (or listed again), or
        // after the reset's own change to it when nothing else had changed
        // it before; racy when a change may have left it as it was.
        mutable pcore::RecordedCtime changed;
        bool listed;   // false: its contents could not be read when it was mapped
        std::vector<std::uint64_t> keys;   // pcore::entryKey of each entry mapped in it
    };
    // Folders are added in increasing id order (the mapper's visiting order),
    // also while other threads find those added before: a folder found stays
    // where it is, and its id, parent, identity and name never change.
    void addFolder(std::int64_t id, std::int64_t parent, const struct stat &st, std::string_view name,
                   bool keptPrivate);
    // The path a row shows: its folder's path and its name (for a mapped
    // item, the path it was mapped as).
    pcore::BytePath pathOf(std::int64_t folder, std::string_view name) const;

    // The folder of a row id, or nullptr.
    const Folder *find(std::int64_t id) const;
    Folder *find(std::int64_t id);
    // Each folder, in id order (not while folders are added).
    const std::deque<Folder> &all() const { return m_folders; }

    // The inode of each mapped row that is not a folder, as its folder's
    // listing gave it (0 when not known).
    void setRowInode(std::int64_t id, ino_t inode);
    ino_t rowInode(std::int64_t id) const;
    // The rows of files whose first bytes were not read when they were
    // mapped (the tree rules left them alone as held then): their kind is
    // the one their name gives until they are read.
    void setKindByNameOnly(std::int64_t id);
    bool kindByNameOnly(std::int64_t id) const;

    // Whether the folder must be listed again: its ctime is not the one
    // recorded, or the record was racy (pcore::RecordedCtime). Never a folder whose contents
    // could not be read when it was mapped: that was an error already.
    static bool mayHaveChanged(const Folder &folder, const struct stat &now);
    // The reset may have changed the folder `id` (held by `fd`), whose ctime
    // was `before` just before: when that is still the one recorded, nothing
    // else changed it, and its ctime now, if the reset moved it, is recorded.
    // Threads may settle different folders at once.
    void settle(std::int64_t id, const struct timespec &before, int fd) const;

    // An entry of the folder `id` (a row id) that the reset found as another
    // kind than it was mapped as: new there, also where it has the inode the
    // mapped one had, so the folder's next listing maps it like any entry
    // added. Threads may renew entries at once.
    void renew(std::int64_t id, std::string_view name) const;
    // The names renewed in the folder `id`, taken (each is told once).
    std::vector<std::string> takeRenewed(std::int64_t id) const;
    // The folders that hold renewed names not yet taken, in id order.
    std::vector<std::int64_t> renewedFolders() const;

private:
    struct Anchor {
        int fd;
        std::string name;
        pcore::BytePath path;
    };
    std::vector<Anchor> m_anchors;
    std::deque<Folder> m_folders;
    mutable std::shared_mutex m_adding;
    std::vector<ino_t> m_rowInodes;
    std::vector<bool> m_byNameOnly;
    mutable std::mutex m_renewing;
    mutable std::map<std::int64_t, std::vector<std::string>> m_renewed;
};

// Opens mapped folders again, from their held anchor down, each name with
// O_NOFOLLOW and checked against the identity it had when it was mapped. The
// last few folders on the way to the last one asked for stay open, so a walk
// in row order opens each folder about once; one above them is opened again
// through its child's ".." (or down from the nearest held folder), checked
// the same way, so a deep tree needs no more descriptors than a shallow one. Folders left behind are kept open while
// descriptors allow, and taken again only once their name in their folder is
// seen to still be that same folder. One reach serves one thread; `sharers`
// reaches in use at once share the descriptors kept.
class FolderReach {
public:
    explicit FolderReach(const MappedFolders &folders, int sharers = 1);
    ~FolderReach();
    FolderReach(const FolderReach &) = delete;
    FolderReach &operator=(const FolderReach &) = delete;

    // A descriptor (O_PATH) of the folder with that id or anchor id, valid until
    // the next call; -1 when it cannot be reached, with the system's error
    // number in `error` (ESTALE when another folder stands in its place).
    // With `now`, also the folder's status as read during the call.
    int open(std::int64_t id, int &error, struct stat *now = nullptr);
    // The status of the folder the last open() answered, as read through its
    // descriptor when it was opened or adopted; null when none was read then.
    // Its device, inode and owner are still the folder's; its mode may not be.
    const struct stat *statusRead() const;
    // Whether the descriptor the last open() answered reads the folder
    // (opened O_RDONLY with O_NOATIME, where the kernel allowed it), so that
    // it can be listed as it is.
    bool listable() const;
    // Takes `fd`, a descriptor (O_PATH) of the folder `id` that the caller
    // held and checked to be the folder mapped, inside the folder the last
    // open() answered: what it holds is reached through it, without opening
    // and checking it again. Closes it when it cannot serve so. `status`,
    // when given, is its status as read through `fd`; `listable`, whether
    // `fd` reads the folder without touching its access time.
    void adopt(std::int64_t id, int fd, const struct stat *status = nullptr, bool listable = false);
    // Forgets its descriptors without closing them, for a thread whose
    // descriptor table ends with it.
    void leaveOpen();

private:
    struct Step {
        std::int64_t id;
        int fd;
        bool listable = false;
        bool statusRead = false;
        struct stat status {};
    };
    struct Kept {
        int fd;
        bool listable;
    };
    void popTo(std::size_t size);
    bool restore(std::size_t at, int childFd, int &error);
    void push(std::int64_t id, int fd, const struct stat *status = nullptr, bool listable = false);
    int fail(std::int64_t id, int error, int &out);
    int reopen(int parentFd, const MappedFolders::Folder &folder, int &error, struct stat &st, bool &listable);

    const MappedFolders &m_folders;
    std::unordered_map<std::int64_t, Kept> m_kept;   // folder id -> descriptor
    std::size_t m_keepLimit = 0;
    std::vector<Step> m_chain;   // an anchor, then folders each inside the one before
    std::vector<std::pair<std::int64_t, int>> m_failed;   // sorted by id
};

