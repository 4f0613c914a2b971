#include "platform_core/tree_walk.h"

#include "platform_core/held_folder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/resource.h>
#include <system_error>
#include <cstdint>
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

struct Entry {
    std::string name;
    unsigned char type;
};

using Holder = std::shared_ptr<const UniqueFd>;

// A folder still to be walked, with a hold on the folder that has it.
struct Pending {
    Holder holder;
    std::string name;
    BytePath path;
    struct stat st;
    bool follow;
    int depth;
};

int usableThreads(const Walk &how)
{
    if (how.threads <= 1 || !how.recursive || how.sortNames || how.left)
        return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, std::min(how.threads, cores));
}

// One listing buffer for each thread that walks.
std::vector<char> &listingBuffer()
{
    thread_local std::vector<char> buffer(64 * 1024);
    return buffer;
}

// The "Left alone:" lines this process writes itself.
LeftAloneCount leftAloneLines;

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

class Walker {
public:
    Walker(const Walk &how, dev_t device)
        : m_how(how), m_threads(usableThreads(how)), m_guard(rulesNow(how.rules), device)
    {
        // Half of the descriptors this process may open; the walk and its
        // caller need the rest.
        struct rlimit files {};
        if (how.recursive && getrlimit(RLIMIT_NOFILE, &files) == 0)
            m_watchable = files.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(files.rlim_cur / 2);
    }

    bool parallel() const { return m_threads > 1; }

    // `holder` keeps `folderFd` open for a folder left for later by a parallel
    // walk; without it the folder is walked at once.
    void item(const Holder &holder, int folderFd, const std::string &name, const BytePath &path, const Examined &seen,
              bool follow, bool isOperand, int depth, int error, bool examined);
    // Walks the folders left pending, on this thread and helpers.
    void drain();
    void finish();
    Hold hold(const WalkItem &item, HeldItem &out);

private:
    // A walked folder, held until the walk ends, and when its contents last
    // changed as its listing began.
    struct Listed {
        Holder folder;
        BytePath path;
        struct timespec changed;
    };
    static TreeRules rulesNow(TreeRules rules)
    {
        rules.hardLinksProtected = hardLinksProtected();
        return rules;
    }
    void watch(const Holder &folder, const BytePath &path);
    void enter(int folderFd, const std::string &name, const BytePath &path, const struct stat &st, bool follow,
               int depth);
    bool list(int fd, const BytePath &path, std::vector<Entry> &names);
    void leave(LeftAlone why, const BytePath &path);
    void failed(const BytePath &path, int error);
    bool firstEntry(const struct stat &st);
    void work();

    // Locks only when folders are walked in parallel.
    std::unique_lock<std::mutex> guard()
    {
        return parallel() ? std::unique_lock<std::mutex>(m_lock) : std::unique_lock<std::mutex>();
    }

    const Walk &m_how;
    const int m_threads;
    TreeGuard m_guard;
    std::mutex m_lock;                             // the state below, in a parallel walk
    std::vector<Listed> m_listed;                  // the folders whose contents are checked when the walk ends
    std::size_t m_watchable = 0;                   // how many of them may stay open
    std::unordered_set<std::uint64_t> m_entered;   // folder inodes (one filesystem when the rules apply)
    std::vector<Pending> m_pending;                // last in, first out: the walk stays deep and holds few folders
    std::condition_variable m_changed;
    int m_busy = 0;
};

void Walker::leave(LeftAlone why, const BytePath &path)
{
    const auto lock = guard();
    if (m_how.leftAlone)
        m_how.leftAlone(why, path);
    else if (leftAloneLines.add())
        std::printf("%s\n", leftAloneLine(why, path).c_str());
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
    out.fd.reset(openChecked(item.folderFd, item.name, O_PATH, item.st.st_dev, item.st.st_ino, item.follow));
    if (!out.fd.valid() || fstat(out.fd.get(), &out.st) != 0) {
        failed(item.path, errno);
        return Hold::failed;
    }
    if (m_how.keepRules && m_guard.hasNamesOutside(out.st)) {
        out.fd.reset();
        leave(LeftAlone::namesOutside, item.path);
        return Hold::leftAlone;
    }
    return Hold::held;
}

// The folder is checked when the walk ends, while descriptors to spare last.
void Walker::watch(const Holder &folder, const BytePath &path)
{
    struct stat st {};
    if (fstat(folder->get(), &st) != 0)
        return;
    const auto lock = guard();
    if (m_listed.size() < m_watchable)
        m_listed.push_back({folder, path, st.st_mtim});
}

void Walker::item(const Holder &holder, int folderFd, const std::string &name, const BytePath &path,
                  const Examined &seen, bool follow, bool isOperand, int depth, int error, bool examined)
{
    const struct stat &st = seen.st;
    if (m_how.keepRules && error == 0) {
        if (!isOperand && m_guard.isMountPoint(st, seen.mountRoot))
            return leave(LeftAlone::mountPoint, path);
        if (m_guard.keepsDevice(st))
            return leave(LeftAlone::device, path);
    }
    const WalkItem visited{folderFd, name.c_str(), path, st, follow, seen, isOperand, depth, error, examined, this};
    m_how.visit(visited);
    if (!m_how.recursive || !S_ISDIR(st.st_mode) || (m_how.enters && !m_how.enters(visited)))
        return;
    if (error != 0)
        return failed(path, error);
    if (parallel() && holder) {
        {
            const std::lock_guard lock(m_lock);
            m_pending.push_back({holder, name, path, st, follow, depth});
        }
        m_changed.notify_one();
        return;
    }
    enter(folderFd, name, path, st, follow, depth);
    if (m_how.left)
        m_how.left(visited);
}

// The names in an open folder, from the folder descriptor itself; false when
// the listing was cut short (what was read is kept).
bool Walker::list(int fd, const BytePath &path, std::vector<Entry> &names)
{
    std::vector<char> &buffer = listingBuffer();
    for (;;) {
        const ssize_t n = getdents64(fd, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed(path, errno);
            return false;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *d = reinterpret_cast<const dirent64 *>(buffer.data() + at);
            at += d->d_reclen;
            const std::string_view child(d->d_name);
            if (child != "." && child != "..")
                names.push_back({std::string(child), d->d_type});
        }
    }
}

void Walker::enter(int folderFd, const std::string &name, const BytePath &path, const struct stat &st, bool follow,
                   int depth)
{
    // A folder met again (moved during the walk, or a loop) is not walked twice.
    if (!firstEntry(st))
        return;
    const auto fd = std::make_shared<const UniqueFd>(
        openChecked(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, st.st_dev, st.st_ino, follow));
    if (!fd->valid())
        return failed(path, errno);
    watch(fd, path);
    std::vector<Entry> names;
    list(fd->get(), path, names);
    if (m_how.sortNames)
        std::sort(names.begin(), names.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    const bool byListing = m_how.typesFromListing && !m_how.keepRules;
    for (Entry &child : names) {
        Examined seen;
        int error = 0;
        const bool listed = byListing && child.type != DT_DIR && child.type != DT_UNKNOWN;
        if (listed || (error = examine(fd->get(), child.name.c_str(), false, seen)) != 0) {
            if (error != 0 && !m_how.visitUnexamined) {
                failed(path.empty() ? BytePath(child.name) : path / child.name, error);
                continue;
            }
            seen.st.st_mode = modeFromType(child.type);
        }
        item(fd, fd->get(), child.name, path.empty() ? BytePath(child.name) : path / child.name, seen, false, false,
             depth + 1, error, !listed && error == 0);
        std::string().swap(child.name);
    }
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
        enter(next.holder->get(), next.name, next.path, next.st, next.follow, next.depth);
        next.holder.reset();
        lock.lock();
        if (--m_busy == 0 && m_pending.empty())
            m_changed.notify_all();
    }
}

void Walker::drain()
{
    if (!parallel())
        return;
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
}

// A walked folder whose contents changed after its listing may hold what
// moved in from a folder not yet listed: that part was not reached.
void Walker::finish()
{
    for (const Listed &folder : m_listed) {
        struct stat st {};
        if (fstat(folder.folder->get(), &st) != 0 || sameTime(st.st_mtim, folder.changed))
            continue;
        if (m_how.changed)
            m_how.changed(folder.path);
        else
            m_how.fail(folder.path, EAGAIN);
    }
    m_listed.clear();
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
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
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
    Walker walker(how, seen.st.st_dev);
    // The caller's folder stays the caller's: a parallel walk holds a copy.
    Holder holder;
    if (walker.parallel()) {
        const int copy = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0)
            holder = std::make_shared<const UniqueFd>(copy);
    }
    walker.item(holder, holder ? holder->get() : folderFd, name, path, seen, how.followOperands, true, 0, error,
                error == 0);
    walker.drain();
    walker.finish();
}

} // namespace pcore
