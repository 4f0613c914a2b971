#include "platform_core/tree_walk.h"

#include "platform_core/held_folder.h"
#include "platform_core/owner_lend.h"
#include "platform_core/tree_walker.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pcore {

using namespace walking;

namespace {

int usableThreads(const Walk &how)
{
    if (how.threads <= 1 || !how.recursive || how.sortNames || how.left)
        return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, std::min(how.threads, cores));
}

// The "Left alone:" lines this process writes itself.
LeftAloneCount leftAloneLines;

} // namespace

Walker::Walker(const Walk &how, dev_t device, Holder base, BytePath operandPath)
    : m_how(how), m_threads(usableThreads(how)), m_guard(stepRules(how.rules.resetFor, how.rules.keepDevices), device),
      m_base(std::move(base)), m_operandPath(std::move(operandPath))
{
}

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
    if (item.ahead && !item.ahead->given) {
        HeldAhead &ahead = *item.ahead;
        ahead.given = true;
        if (!ahead.held.fd.valid()) {
            if (!vanished(ahead.error, item.isOperand))
                failed(item.path, ahead.error);
            return Hold::failed;
        }
        out.fd = std::move(ahead.held.fd);
        out.st = ahead.held.st;
        return settle(item, ahead.names, out);
    }
    out.fd.reset(openChecked(item.folderFd, item.name, O_PATH, item.st.st_dev, item.st.st_ino, item.follow, out.st));
    if (!out.fd.valid()) {
        // Gone meanwhile: nothing left to change.
        if (!vanished(errno, item.isOperand))
            failed(item.path, errno);
        return Hold::failed;
    }
    if (!m_how.keepRules)
        return Hold::held;
    return settle(item, m_guard.checkNames(item.folderFd, item.name, item.follow, out.st, out.fd.get()), out);
}

// What the check of a held item's names makes of the hold.
Hold Walker::settle(const WalkItem &item, const NameCheck &names, HeldItem &out)
{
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
                  bool isOperand, int depth, int error, bool examined, ino_t listedInode, Folder &enter,
                  HeldAhead *ahead)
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
                           isOperand, depth, error, examined, this, listedInode, ahead};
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
                                listingKeys(out.names), folder.depth});
    if (m_how.sortNames)
        std::sort(out.names.begin(), out.names.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    else if (m_how.keepRules && m_how.holds)
        // The folders first, then the rest in one run (meetRun).
        std::stable_partition(out.names.begin(), out.names.end(), [](const Entry &e) { return e.type == DT_DIR; });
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
                                folder.depth, 0, true, this, st.st_ino, nullptr},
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
                        done.isOperand, done.depth, done.error, true, this, done.way.inode, nullptr});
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
        const int fd = frame.way.fd->get();
        if (m_how.keepRules && m_how.holds) {
            if (const std::size_t taken = meetRun(fd, at, frame.names, frame.next, frame.depth + 1)) {
                frame.next += taken;
                continue;
            }
        }
        Entry &child = frame.names[frame.next++];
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
