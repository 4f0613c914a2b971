// The state of one walk of a tree (see tree_walk.h), shared by the walk
// down and the listing again of the folders that changed when it ends. For
// the walk's own sources only.
#pragma once

#include "platform_core/name_proofs.h"
#include "platform_core/tree_walk.h"
#include "platform_core/stamp_clock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace pcore {

namespace walking {

using Entry = ListedEntry;

using Holder = std::shared_ptr<const UniqueFd>;

// Folders a walk keeps open on its way down; those above are opened again
// when it comes back up to them.
constexpr std::size_t keptLevels = 32;
constexpr std::size_t noNode = SIZE_MAX;

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK;

// How to reach a folder again from the one that holds it.
struct Way {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    bool follow = false;
    Holder fd;   // null while let go
};

// A folder still to be walked, with a hold on the folder that has it.
struct Pending {
    Holder holder;
    std::size_t parentNode;
    std::string name;
    BytePath path;
    struct stat st;
    bool follow;
    int depth;
};

// Opens again the folder `ways[i]` that was let go: through the ".." of its
// child still held (`childFd`), else down from the nearest held folder above
// it (`base` holds the first), each checked by device and inode.
template <class WayAt>
bool restoreWay(std::size_t i, int childFd, const Holder &base, WayAt wayAt)
{
    Way &way = wayAt(i);
    if (way.fd)
        return true;
    if (childFd >= 0) {
        const int fd = openChecked(childFd, "..", folderFlags, way.device, way.inode);
        if (fd >= 0) {
            way.fd = std::make_shared<const UniqueFd>(fd);
            return true;
        }
    }
    std::size_t j = i;
    while (j > 0 && !wayAt(j - 1).fd)
        --j;
    for (; j <= i; ++j) {
        Way &down = wayAt(j);
        const int parent = j == 0 ? base->get() : wayAt(j - 1).fd->get();
        const int fd = openChecked(parent, down.name.c_str(), folderFlags, down.device, down.inode, down.follow);
        if (fd < 0)
            return false;
        down.fd = std::make_shared<const UniqueFd>(fd);
    }
    return true;
}

// The file type a folder listing gives, as a mode's type bits (0 when unknown).
inline mode_t modeFromType(unsigned char type)
{
    switch (type) {
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_REG: return S_IFREG;
    case DT_FIFO: return S_IFIFO;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    case DT_SOCK: return S_IFSOCK;
    default: return 0;
    }
}

} // namespace walking

// A non-folder held before its visit with the others of its folder: what
// hold gives its visit, once.
struct HeldAhead {
    HeldItem held;       // not valid when it could not be held (`error`)
    NameCheck names;     // its names, its proof settled
    int error = 0;
    bool given = false;
};

class Walker {
    using Entry = walking::Entry;
    using Holder = walking::Holder;
    using Way = walking::Way;
    using Pending = walking::Pending;
    static constexpr std::size_t noNode = walking::noNode;

public:
    Walker(const Walk &how, dev_t device, Holder base, BytePath operandPath);

    bool parallel() const { return m_threads > 1; }

    // Visits the operand, then walks what it holds.
    void start(const std::string &name, const Examined &seen, int error);
    // Lists again the folders that changed during the walk.
    void recheck();
    // Gives back the modes lent to folders of the running user's own.
    void putBack();
    Hold hold(const WalkItem &item, HeldItem &out);

private:
    // A listed folder, kept for the checks when the walk ends.
    struct Node {
        std::size_t parent;
        Way way;
        RecordedCtime changed;                // its ctime as its listing began
        std::vector<std::uint64_t> listed;    // the keys of what its listing held, sorted
        int depth;
    };
    // A folder on a walk's way down.
    struct Frame {
        Way way;
        std::size_t node = noNode;
        std::size_t pathLength = 0;   // of the walk's path, which names this folder
        std::vector<Entry> names;
        std::size_t next = 0;
        Examined seen;   // the folder as visited, for `left`
        bool isOperand = false;
        int depth = 0;
        int error = 0;
    };
    // A folder visited and to be walked.
    struct Folder {
        std::string name;
        BytePath path;
        Examined seen;
        bool follow = false;
        bool isOperand = false;
        int depth = 0;
        int error = 0;
    };

    bool meet(int folderFd, const std::string &name, const BytePath &path, const Examined &seen, bool follow,
              bool isOperand, int depth, int error, bool examined, ino_t listedInode, Folder &enter,
              HeldAhead *ahead = nullptr);
    bool meetEntry(int folderFd, BytePath &at, Entry &child, int depth, Folder &enter);
    std::size_t meetRun(int folderFd, BytePath &at, std::vector<Entry> &names, std::size_t first, int depth);
    Hold settle(const WalkItem &item, const NameCheck &names, HeldItem &out);
    void descend(const Holder &base, std::size_t parentNode, Folder first);
    bool openFrame(int parentFd, std::size_t parentNode, Folder &folder, const BytePath &at, Frame &out);
    void leftFrame(const Frame &done, int parentFd, const BytePath &at);
    int openOwn(int parentFd, const Folder &folder, const BytePath &at, struct stat &opened);
    bool vanished(int error, bool isOperand) const;
    bool list(int fd, const BytePath &path, std::vector<Entry> &names);
    void leave(LeftAlone why, const BytePath &path, nlink_t names = 0);
    void failed(const BytePath &path, int error);
    bool firstEntry(const struct stat &st);
    void work();
    std::size_t addNode(Node &&node);
    BytePath pathOf(std::size_t node) const;
    void relist(std::size_t node, int fd, const struct stat &st, bool lastRound);
    template <class Visit>
    void reachInTreeOrder(const std::vector<std::size_t> &wanted, Visit visit);

    // Locks only when folders are walked in parallel.
    std::unique_lock<std::mutex> guard()
    {
        return parallel() ? std::unique_lock<std::mutex>(m_lock) : std::unique_lock<std::mutex>();
    }

    const Walk &m_how;
    const int m_threads;
    TreeGuard m_guard;
    const Holder m_base;       // the folder that holds the operand
    const BytePath m_operandPath;
    std::mutex m_lock;                             // the state below, in a parallel walk
    std::deque<Node> m_nodes;                      // the folders listed, each after its own folder
    std::unordered_set<std::uint64_t> m_entered;   // folder inodes (one filesystem when the rules apply)
    std::vector<Pending> m_pending;                // last in, first out: the walk stays deep and holds few folders
    // A folder lent its owner's read and search, its mode before and the mode lent.
    struct Lent {
        UniqueFd held;
        mode_t before;
        mode_t mode;
    };
    std::vector<Lent> m_lent;
    std::condition_variable m_changed;
    int m_busy = 0;
    bool m_handingOff = false;   // other threads walk too
};

} // namespace pcore
