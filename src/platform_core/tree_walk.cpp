#include "platform_core/tree_walk.h"

#include "platform_core/held_folder.h"
#include "platform_core/owner_lend.h"
#include "platform_core/stamp_clock.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace pcore {

namespace {

mode_t modeFromType(unsigned char type)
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

using Entry = ListedEntry;

using Holder = std::shared_ptr<const UniqueFd>;

// Folders a walk keeps open on its way down; those above are opened again
// when it comes back up to them.
constexpr std::size_t keptLevels = 32;
// Rounds of listing again the folders that changed; the last one only looks.
constexpr int recheckRounds = 4;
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

std::vector<std::uint64_t> keysOf(const std::vector<Entry> &names)
{
    std::vector<std::uint64_t> keys;
    keys.reserve(names.size());
    for (const Entry &e : names)
        keys.push_back(entryKey(e.name, e.inode));
    std::sort(keys.begin(), keys.end());
    return keys;
}

int usableThreads(const Walk &how)
{
    if (how.threads <= 1 || !how.recursive || how.sortNames || how.left)
        return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, std::min(how.threads, cores));
}


// The "Left alone:" lines this process writes itself.
LeftAloneCount leftAloneLines;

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

} // namespace

class Walker {
public:
    Walker(const Walk &how, dev_t device, Holder base, BytePath operandPath)
        : m_how(how), m_threads(usableThreads(how)), m_guard(rulesNow(how.rules), device), m_base(std::move(base)),
          m_operandPath(std::move(operandPath))
    {
    }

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

    static TreeRules rulesNow(TreeRules rules)
    {
        rules.hardLinksProtected = hardLinksProtected();
        return rules;
    }
    bool meet(int folderFd, const std::string &name, const BytePath &path, const Examined &seen, bool follow,
              bool isOperand, int depth, int error, bool examined, ino_t listedInode, Folder &enter);
    bool meetEntry(int folderFd, BytePath &at, Entry &child, int depth, Folder &enter);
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

void Walker::leave(LeftAlone why, const BytePath &path, nlink_t names)
{
    const auto lock = guard();
    if (m_how.leftAlone)
        m_how.leftAlone(why, path, names);
    else if (leftAloneLines.add())
        std::printf("%s\n", leftAloneLine(why, path, names).c_str());
}

void Walker::failed(const BytePath &path, int error)
{
    const auto lock = guard();
    m_how.fail(path, error);
}

bool Walker::firstEntry(const struct stat &st)
{
    const auto id = static_cast<std::uint64_t>(st.st_ino);
    const auto lock = guard();
    return m_entered.insert(m_how.keepRules ? id : id ^ (static_cast<std::uint64_t>(st.st_dev) << 40)).second;
}

Hold Walker::hold(const WalkItem &item, HeldItem &out)
{
    out.fd.reset(openChecked(item.folderFd, item.name, O_PATH, item.st.st_dev, item.st.st_ino, item.follow, out.st));
    if (!out.fd.valid()) {
        // Gone meanwhile: nothing left to change.
        if (!vanished(errno, item.isOperand))
            failed(item.path, errno);
        return Hold::failed;
    }
    if (!m_how.keepRules)
        return Hold::held;
    const NameCheck names = m_guard.checkNames(item.folderFd, item.name, item.follow, out.st, out.fd.get());
    if (names.verdict == NameCheck::inTree)
        return Hold::held;
    out.fd.reset();
    if (names.verdict == NameCheck::severalNames) {
        leave(names.why, item.path, names.names);
        return Hold::leftAlone;
    }
    // Its name leads elsewhere since it was held: as if replaced before.
    if (!vanished(names.error, item.isOperand))
        failed(item.path, names.error);
    return Hold::failed;
}

// Gone since it was examined: ENOENT; and, where the walk lists its changed
// folders again, also another item under the name (ESTALE), which is new
// there and is walked then.
bool Walker::vanished(int error, bool isOperand) const
{
    return error == ENOENT || (error == ESTALE && !isOperand && m_how.recursive && m_how.recheck);
}

std::size_t Walker::addNode(Node &&node)
{
    const auto lock = guard();
    m_nodes.push_back(std::move(node));
    return m_nodes.size() - 1;
}

// Visits an examined item; true when it is a folder to walk (`enter`).
bool Walker::meet(int folderFd, const std::string &name, const BytePath &path, const Examined &seen, bool follow,
                  bool isOperand, int depth, int error, bool examined, ino_t listedInode, Folder &enter)
{
    const struct stat &st = seen.st;
    if (m_how.keepRules && error == 0) {
        if (!isOperand && m_guard.isMountPoint(st, seen.mountRoot)) {
            leave(m_guard.mountKind(st), path);
            return false;
        }
        if (m_guard.keepsDevice(st)) {
            leave(LeftAlone::device, path);
            return false;
        }
    }
    const WalkItem visited{folderFd, name.c_str(), path, st, follow, seen,
                           isOperand, depth, error, examined, this, listedInode};
    m_how.visit(visited);
    if (!m_how.recursive || !S_ISDIR(st.st_mode) || (m_how.enters && !m_how.enters(visited)))
        return false;
    enter = Folder{name, {}, seen, follow, isOperand, depth, error};
    return true;
}

// Examines and visits one listed entry of the open folder that `at` names;
// true when it is a folder to walk (`at` then names it, else `at` is back).
bool Walker::meetEntry(int folderFd, BytePath &at, Entry &child, int depth, Folder &enter)
{
    const bool byListing = m_how.typesFromListing && !m_how.keepRules;
    Examined seen;
    int error = 0;
    const bool listed = byListing && child.type != DT_DIR && child.type != DT_UNKNOWN;
    const std::size_t folderLength = at.size();
    at.append(child.name);
    if (!listed && (error = examine(folderFd, child.name.c_str(), false, seen)) != 0) {
        // Gone since the listing: nothing of the tree is missed.
        if (error == ENOENT || !m_how.visitUnexamined) {
            if (error != ENOENT)
                failed(at, error);
            at.truncate(folderLength);
            return false;
        }
    }
    if (listed || error != 0)
        seen.st.st_mode = modeFromType(child.type);
    const bool enters =
        meet(folderFd, child.name, at, seen, false, false, depth, error, !listed && error == 0, child.inode, enter);
    std::string().swap(child.name);
    if (!enters)
        at.truncate(folderLength);
    return enters;
}

// Opens and lists a folder just visited in `parentFd` (`at` names it); false
// when it is not walked now (met before, gone, or not to be opened).
bool Walker::openFrame(int parentFd, std::size_t parentNode, Folder &folder, const BytePath &at, Frame &out)
{
    if (folder.error != 0) {
        failed(at, folder.error);
        return false;
    }
    // A folder met again (moved during the walk, or a loop) is not walked twice.
    if (!firstEntry(folder.seen.st))
        return false;
    const struct stat &st = folder.seen.st;
    // The clock before the folder's status is read, for its ctime's record.
    const struct timespec before = stampClockNow();
    struct stat opened {};
    const int fd = openOwn(parentFd, folder, at, opened);
    if (fd < 0) {
        if (!vanished(errno, folder.isOperand))
            failed(at, errno);
        return false;
    }
    out.way = Way{folder.name, st.st_dev, st.st_ino, folder.follow, std::make_shared<const UniqueFd>(fd)};
    // Its ctime as opened, after the walk's own change to it: what changes it
    // from here on is seen when the walk ends.
    list(fd, at, out.names);
    if (m_how.recheck)
        out.node = addNode(Node{parentNode, Way{out.way.name, st.st_dev, st.st_ino, out.way.follow, {}},
                                recordCtime(fd, opened, before),
                                keysOf(out.names), folder.depth});
    if (m_how.sortNames)
        std::sort(out.names.begin(), out.names.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    out.pathLength = at.size();
    out.seen = folder.seen;
    out.isOperand = folder.isOperand;
    out.depth = folder.depth;
    out.error = folder.error;
    return true;
}

// Opens a visited folder to list it. One of the running user's own that
// lacks owner read or search (with reachOwn) is first lent them, through a
// descriptor of the very folder examined, until the walk ends (or its
// caller's `lent` takes it over).
int Walker::openOwn(int parentFd, const Folder &folder, const BytePath &at, struct stat &opened)
{
    constexpr mode_t needed = S_IRUSR | S_IXUSR;
    const struct stat &st = folder.seen.st;
    const int listing = folderFlags | noAtimeFlag(st.st_uid);
    if (!m_how.reachOwn || !mayLend(st, needed))
        return openChecked(parentFd, folder.name.c_str(), listing, st.st_dev, st.st_ino, folder.follow, opened);
    UniqueFd held(openChecked(parentFd, folder.name.c_str(), O_PATH, st.st_dev, st.st_ino, folder.follow));
    struct stat now {};
    if (!held.valid() || fstat(held.get(), &now) != 0)
        return -1;
    if (S_ISDIR(now.st_mode) && mayLend(now, needed)) {
        Lent lent{{}, now.st_mode & 07777, 0};
        if (const int error = lendOwner(held.get(), now, needed, lent.mode)) {
            errno = error;
            return -1;
        }
        if (m_how.lent) {
            m_how.lent(WalkItem{parentFd, folder.name.c_str(), at, now, folder.follow, folder.seen, folder.isOperand,
                                folder.depth, 0, true, this, st.st_ino},
                       lent.before, lent.mode);
        } else {
            lent.held = std::move(held);
            const auto lock = guard();
            m_lent.push_back(std::move(lent));
        }
    }
    return openChecked(parentFd, folder.name.c_str(), listing, st.st_dev, st.st_ino, folder.follow, opened);
}

void Walker::putBack()
{
    // Each through the descriptor held since it was lent, the deepest first.
    for (auto it = m_lent.rbegin(); it != m_lent.rend(); ++it)
        if (const int error = putBackLent(it->held.get(), it->before, it->mode); error != 0 && error != ENOENT)
            m_how.fail(realPathOf(it->held.get()), error);
    m_lent.clear();
}

void Walker::leftFrame(const Frame &done, int parentFd, const BytePath &at)
{
    if (!m_how.left)
        return;
    m_how.left(WalkItem{parentFd, done.way.name.c_str(), at, done.seen.st, done.way.follow, done.seen,
                        done.isOperand, done.depth, done.error, true, this, done.way.inode});
}

// Walks a visited folder and everything in it, depth first, on this thread
// (handing folders to idle threads in a parallel walk); `base` holds the
// folder that has it. One path names where the walk is.
void Walker::descend(const Holder &base, std::size_t parentNode, Folder first)
{
    std::vector<Frame> frames;
    BytePath at = std::move(first.path);
    const auto wayAt = [&frames](std::size_t i) -> Way & { return frames[i].way; };
    // Opens the visited folder `at` names on top of the others, or ends its
    // visit at once.
    const auto enterFolder = [&](int parentFd, std::size_t node, Folder &folder) {
        Frame frame;
        if (!openFrame(parentFd, node, folder, at, frame)) {
            frame.way.name = folder.name;
            frame.way.follow = folder.follow;
            frame.seen = folder.seen;
            frame.isOperand = folder.isOperand;
            frame.depth = folder.depth;
            frame.error = folder.error;
            leftFrame(frame, parentFd, at);
            at.truncate(frames.empty() ? 0 : frames.back().pathLength);
            return;
        }
        frames.push_back(std::move(frame));
        if (frames.size() > keptLevels)
            frames[frames.size() - 1 - keptLevels].way.fd.reset();
    };

    enterFolder(base->get(), parentNode, first);
    while (!frames.empty()) {
        const std::size_t top = frames.size() - 1;
        if (frames[top].next == frames[top].names.size()) {
            Frame done = std::move(frames[top]);
            frames.pop_back();
            at.truncate(done.pathLength);
            if (!frames.empty() && !restoreWay(top - 1, done.way.fd ? done.way.fd->get() : -1, base, wayAt)) {
                // The folder above is no longer where it was: the rest of it is
                // not reached (nor there to reach, when it was removed).
                const int error = errno;
                leftFrame(done, -1, at);
                Frame &above = frames.back();
                at.truncate(above.pathLength);
                if (error != ENOENT)
                    failed(at, error);
                above.next = above.names.size();
                continue;
            }
            leftFrame(done, frames.empty() ? base->get() : frames.back().way.fd->get(), at);
            if (!frames.empty())
                at.truncate(frames.back().pathLength);
            continue;
        }
        Frame &frame = frames[top];
        Entry &child = frame.names[frame.next++];
        const int fd = frame.way.fd->get();
        Folder enter;
        if (!meetEntry(fd, at, child, frame.depth + 1, enter))
            continue;
        // Another thread may take it while this one walks on (not too deep a
        // path: each one taken is copied).
        if (m_handingOff && enter.error == 0 && at.size() < 4096) {
            std::unique_lock lock(m_lock);
            if (m_pending.size() < static_cast<std::size_t>(m_threads)) {
                m_pending.push_back({frame.way.fd, frame.node, std::move(enter.name), at, enter.seen.st, false,
                                     enter.depth});
                lock.unlock();
                m_changed.notify_one();
                at.truncate(frame.pathLength);
                continue;
            }
        }
        enterFolder(fd, frame.node, enter);
    }
}

// The names in an open folder; false when the listing was cut short (what
// was read is kept). A folder removed since it was opened holds nothing to
// walk: no failure.
bool Walker::list(int fd, const BytePath &path, std::vector<Entry> &names)
{
    if (listFolder(fd, names))
        return true;
    if (errno != ENOENT)
        failed(path, errno);
    return false;
}

void Walker::work()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_pending.empty() || m_busy == 0; });
        if (m_pending.empty())
            return;
        Pending next = std::move(m_pending.back());
        m_pending.pop_back();
        ++m_busy;
        lock.unlock();
        Examined seen;
        seen.st = next.st;
        descend(next.holder, next.parentNode,
                Folder{std::move(next.name), std::move(next.path), seen, next.follow, false, next.depth, 0});
        next.holder.reset();
        lock.lock();
        if (--m_busy == 0 && m_pending.empty())
            m_changed.notify_all();
    }
}

void Walker::start(const std::string &name, const Examined &seen, int error)
{
    Folder operand;
    if (!meet(m_base->get(), name, m_operandPath, seen, m_how.followOperands, true, 0, error, error == 0, 0, operand))
        return;
    operand.path = m_operandPath;
    if (!parallel())
        return descend(m_base, noNode, std::move(operand));
    m_pending.push_back({m_base, noNode, std::move(operand.name), m_operandPath, operand.seen.st, operand.follow, 0});
    if (operand.error != 0) {
        m_pending.clear();
        return failed(m_operandPath, operand.error);
    }
    m_handingOff = true;
    std::vector<std::thread> helpers;
    for (int i = 1; i < m_threads; ++i) {
        try {
            helpers.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break;   // fewer threads walk
        }
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
    m_handingOff = false;
}

BytePath Walker::pathOf(std::size_t node) const
{
    std::vector<const std::string *> names;
    for (std::size_t at = node; m_nodes[at].parent != noNode; at = m_nodes[at].parent)
        names.push_back(&m_nodes[at].way.name);
    BytePath path = m_operandPath;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path = path.empty() ? BytePath(**it) : path / **it;
    return path;
}

// Reaches the wanted folders (and those on the way to them) in tree order,
// each opened from its folder and checked, keeping a few open at a time;
// `visit` has each with its status as read for the check.
template <class Visit>
void Walker::reachInTreeOrder(const std::vector<std::size_t> &wanted, Visit visit)
{
    std::vector<char> needed(m_nodes.size(), 0);   // 1 on the way, 2 wanted
    for (std::size_t n : wanted) {
        needed[n] = 2;
        for (std::size_t at = m_nodes[n].parent; at != noNode && needed[at] == 0; at = m_nodes[at].parent)
            needed[at] = 1;
    }
    // Each node's needed children, in order (a child comes after its folder).
    std::vector<std::size_t> first(m_nodes.size(), noNode), next(m_nodes.size(), noNode), last(m_nodes.size(), noNode);
    std::vector<std::size_t> roots;
    for (std::size_t n = 0; n < m_nodes.size(); ++n) {
        if (!needed[n])
            continue;
        const std::size_t parent = m_nodes[n].parent;
        if (parent == noNode) {
            roots.push_back(n);
            continue;
        }
        (last[parent] == noNode ? first[parent] : next[last[parent]]) = n;
        last[parent] = n;
    }
    std::vector<std::size_t> chain;   // nodes, each inside the one before
    std::vector<Way> ways;
    const auto wayAt = [&ways](std::size_t i) -> Way & { return ways[i]; };
    std::vector<std::size_t> todo(roots.rbegin(), roots.rend());
    while (!todo.empty()) {
        const std::size_t n = todo.back();
        todo.pop_back();
        const std::size_t parent = m_nodes[n].parent;
        // Up to its folder, then one name down.
        while (!chain.empty() && chain.back() != parent) {
            const Holder child = ways.back().fd;
            chain.pop_back();
            ways.pop_back();
            if (!ways.empty() && !restoreWay(ways.size() - 1, child ? child->get() : -1, m_base, wayAt)) {
                chain.clear();
                ways.clear();
            }
        }
        if (parent != noNode && chain.empty())
            continue;   // its folder could not be reached again: it is gone from the tree
        const Way &way = m_nodes[n].way;
        struct stat st {};
        const int fd = openChecked(ways.empty() ? m_base->get() : ways.back().fd->get(), way.name.c_str(), folderFlags,
                                   way.device, way.inode, way.follow, st);
        if (fd < 0)
            continue;   // moved or gone: what it holds was walked, or is not the tree's
        chain.push_back(n);
        ways.push_back(Way{way.name, way.device, way.inode, way.follow, std::make_shared<const UniqueFd>(fd)});
        if (ways.size() > keptLevels)
            ways[ways.size() - 1 - keptLevels].fd.reset();
        if (needed[n] == 2)
            visit(n, fd, st);
        std::vector<std::size_t> children;
        for (std::size_t c = first[n]; c != noNode; c = next[c])
            children.push_back(c);
        todo.insert(todo.end(), children.rbegin(), children.rend());
    }
}

// Lists a changed folder again and walks what is new in it; in the last
// round only tells whether anything new is still there.
void Walker::relist(std::size_t node, int fd, const struct stat &st, bool lastRound)
{
    const struct timespec before = stampClockNow();
    const Holder folder = std::make_shared<const UniqueFd>(reopenHeld(fd, st));
    struct stat now {};
    if (!folder->valid() || fstat(folder->get(), &now) != 0)
        return;
    const BytePath path = pathOf(node);
    std::vector<Entry> names;
    list(folder->get(), path, names);
    if (m_how.sortNames)
        std::sort(names.begin(), names.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    std::vector<std::uint64_t> keys = keysOf(names);
    const int depth = m_nodes[node].depth;
    bool unreached = false;
    for (Entry &child : names) {
        if (std::binary_search(m_nodes[node].listed.begin(), m_nodes[node].listed.end(), entryKey(child.name, child.inode)))
            continue;
        if (lastRound) {
            // Still there, and not a folder walked elsewhere before it moved here.
            Examined seen;
            if (examine(folder->get(), child.name.c_str(), false, seen) == 0 &&
                (!S_ISDIR(seen.st.st_mode) || firstEntry(seen.st)))
                unreached = true;
            continue;
        }
        Folder enter;
        BytePath at = path;
        if (meetEntry(folder->get(), at, child, depth + 1, enter)) {
            enter.path = std::move(at);
            descend(folder, node, std::move(enter));
        }
    }
    if (lastRound) {
        if (unreached)
            m_how.changed ? m_how.changed(path) : m_how.fail(path, EAGAIN);
        return;
    }
    m_nodes[node].changed = recordCtime(folder->get(), now, before);
    m_nodes[node].listed = std::move(keys);
}

// A folder whose ctime moved after its listing began may hold what moved in
// from a folder not yet listed: it is listed again, and so on for a few
// rounds, each checking what the round before listed. So is one whose ctime
// was stamped at the kernel's tick within one step of its listing, which a
// move then may have left as it was.
void Walker::recheck()
{
    if (!m_how.recursive || !m_how.recheck || m_nodes.empty())
        return;
    std::vector<std::size_t> due(m_nodes.size());
    for (std::size_t n = 0; n < due.size(); ++n)
        due[n] = n;
    for (int round = 0; round <= recheckRounds && !due.empty(); ++round) {
        const std::size_t known = m_nodes.size();
        std::vector<std::size_t> changed;
        reachInTreeOrder(due, [&](std::size_t n, int fd, const struct stat &st) {
            if (!mayHaveChangedSince(m_nodes[n].changed, st.st_ctim))
                return;
            changed.push_back(n);
            relist(n, fd, st, round == recheckRounds);
        });
        due = std::move(changed);
        for (std::size_t n = known; n < m_nodes.size(); ++n)
            due.push_back(n);
        std::sort(due.begin(), due.end());
    }
}

std::uint64_t entryKey(std::string_view name, ino_t inode)
{
    return std::hash<std::string_view>()(name) ^ (static_cast<std::uint64_t>(inode) * 0x9E3779B97F4A7C15ull);
}

bool listFolder(int fd, std::vector<ListedEntry> &names)
{
    // One listing buffer for each thread that walks.
    thread_local std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = getdents64(fd, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *d = reinterpret_cast<const dirent64 *>(buffer.data() + at);
            at += d->d_reclen;
            const std::string_view child(d->d_name);
            if (child != "." && child != "..")
                names.push_back({std::string(child), d->d_type, static_cast<ino_t>(d->d_ino)});
        }
    }
}

Hold hold(const WalkItem &item, HeldItem &out)
{
    return item.walker->hold(item, out);
}

std::string leftAloneRest()
{
    return leftAloneLines.restLine();
}

int changingThreads()
{
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

void walk(const BytePath &operand, const Walk &how)
{
    std::string name;
    const UniqueFd folder(openHoldingFolder(operand, name));
    if (!folder.valid())
        return how.fail(operand, errno);
    walk(folder.get(), name, operand, how);
}

void walk(int folderFd, const std::string &name, const BytePath &path, const Walk &how)
{
    Examined seen;
    const int error = examine(folderFd, name.c_str(), how.followOperands, seen);
    if (error != 0 && !how.visitUnexamined)
        return how.fail(path, error);
    // The caller's folder stays the caller's: the walk holds a copy.
    const int copy = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return how.fail(path, errno);
    Walker walker(how, seen.st.st_dev, std::make_shared<const UniqueFd>(copy), path);
    walker.start(name, seen, error);
    walker.recheck();
    walker.putBack();
}

} // namespace pcore
