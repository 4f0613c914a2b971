#include "platform_core/tree_rules.h"

#include "platform_core/escaped_text.h"
#include "platform_core/held_folder.h"
#include "platform_core/mount_lines.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace pcore {

std::string leftAloneLine(LeftAlone why, const BytePath &path, nlink_t names)
{
    std::string line = "Left alone: \"";
    line += escapedText(path.bytes());
    switch (why) {
    case LeftAlone::mountPoint: line += "\" is another filesystem's mount point."; break;
    case LeftAlone::sameFilesystemMount: line += "\" is a mount point of the same filesystem."; break;
    case LeftAlone::severalNames:
        line += "\" has " + std::to_string(names) + " names; the others may be outside the folder.";
        break;
    case LeftAlone::device: line += "\" is a device."; break;
    case LeftAlone::openOverlay: line += "\" is on an overlay that others may change outside its mount."; break;
    }
    return line;
}

std::string LeftAloneCount::restLine() const
{
    const long count = m_count.load(std::memory_order_relaxed);
    if (count <= max)
        return {};
    return "Left alone: " + std::to_string(count - max) + " more items were not listed.";
}

bool hardLinksProtected()
{
    char value = '0';
    const int fd = open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = ::read(fd, &value, 1) == 1;
    close(fd);
    return read && value == '1';
}

bool parseUserId(const char *text, uid_t &uid)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value >= static_cast<uid_t>(-1))
        return false;
    uid = static_cast<uid_t>(value);
    return true;
}

namespace {

// The path the kernel gives a descriptor; empty when it gives none (one
// longer than a page, or no /proc).
std::string descriptorPath(int fd)
{
    static thread_local const UniqueFd descriptors(open("/proc/thread-self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
    char path[PATH_MAX + 1];
    const ssize_t n = readlinkat(descriptors.get(), std::to_string(fd).c_str(), path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path)
        return {};
    return std::string(path, static_cast<size_t>(n));
}

// The folder this thread checks names in now, with a listing of it: opened
// once and kept for every file of that folder, so that each wait costs one
// listing call. The folder is known by its device and inode, which no other
// folder can take while the listing holds it open; a folder renamed meanwhile
// is still the one held. Where no path can tell the entry a file was held
// through (see oneNameHere), the folder's names are watched too.
class FolderInHand {
public:
    // This thread's.
    static FolderInHand &ofThisThread()
    {
        static thread_local FolderInHand inHand;
        return inHand;
    }

    // Takes the folder `folderFd` (whose status is `folder`) in hand, unless
    // it is already; answers its listing, -1 when it cannot be listed.
    int take(int folderFd, const struct stat &folder)
    {
        if (m_listing.valid() && m_device == folder.st_dev && m_inode == folder.st_ino)
            return m_listing.get();
        stopWatching();
        m_listing.reset(reopenHeld(folderFd, folder));
        m_device = folder.st_dev;
        m_inode = folder.st_ino;
        return m_listing.get();
    }

    // Watches the names of the folder in hand (`folderFd`), from now on, for
    // one removed or renamed over. Answers 0, or why the kernel watches none
    // for this process (no inotify instance or watch left, a folder it may
    // not read).
    int watch(int folderFd)
    {
        if (m_watch >= 0)
            return 0;
        if (!m_notifier.valid())
            m_notifier.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!m_notifier.valid())
            return errno;
        m_watch = inotify_add_watch(m_notifier.get(), pathAt(folderFd).c_str(), IN_DELETE | IN_MOVED_TO | IN_ONLYDIR);
        return m_watch >= 0 ? 0 : errno;
    }
    bool watching() const { return m_watch >= 0; }

    // Reads all the watch told since the last read: true when an entry
    // `name` was removed or had another renamed over it meanwhile, or when
    // something may have gone untold (the queue overflowed, the folder was
    // removed and its watch with it).
    bool nameChanged(const char *name)
    {
        bool changed = false;
        alignas(struct inotify_event) char events[4096];
        for (;;) {
            const ssize_t n = read(m_notifier.get(), events, sizeof events);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return changed;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
                struct inotify_event event;
                std::memcpy(&event, events + at, sizeof event);
                const char *eventName = events + at + sizeof event;
                if (event.mask & IN_Q_OVERFLOW) {
                    changed = true;
                } else if (event.wd == m_watch && (event.mask & IN_IGNORED)) {
                    m_watch = -1;
                    changed = true;
                } else if (event.wd == m_watch && event.len > 0 &&
                           strncmp(eventName, name, event.len) == 0) {
                    changed = true;
                }
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
    }

private:
    FolderInHand() = default;
    void stopWatching()
    {
        if (m_watch >= 0)
            inotify_rm_watch(m_notifier.get(), m_watch);
        m_watch = -1;
    }

    UniqueFd m_listing;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    UniqueFd m_notifier;
    int m_watch = -1;
};

// Waits until no change of the folder's names is under way: a listing takes
// the folder's lock, which a rename or an unlink in it holds until its name
// leads elsewhere (and until what watches its names was told). `folder` is
// its status; its access time is kept. False when the folder cannot be
// listed, with errno set.
bool waitForFolder(int folderFd, const struct stat &folder)
{
    const int listing = FolderInHand::ofThisThread().take(folderFd, folder);
    if (listing < 0)
        return false;
    // From its end, with no room for an entry: nothing is read but the lock
    // is taken (a listing from the start would read a block of entries).
    // A folder that cannot be sought to its end (tmpfs) is listed from where
    // it is: its first entry does not fit, and the lock was taken all the same.
    char entry[1];
    lseek(listing, 0, SEEK_END);
    return syscall(SYS_getdents64, listing, entry, 0) >= 0 || errno == EINVAL || errno == ENOENT;
}

// Whether, where no path tells the entry a file was held through, a count
// of 1 read through `name` proves that name the file's one name: with the
// folder's names watched, the name read again leads to the held inode
// (`held`) with one name, and once no removal or rename over the name that
// was under way at that read can still be (the wait), none was told since
// just before the read. A name that was being taken away when its count was
// read is told before the folder's lock is let go. Answers 0 when it does,
// ESTALE when the name changed, else why nothing could be proved (the
// folder's names cannot be watched or the folder listed).
int oneNameWatched(int folderFd, const struct stat &folder, const char *name, const struct stat &held)
{
    FolderInHand &inHand = FolderInHand::ofThisThread();
    if (inHand.take(folderFd, folder) < 0)
        return errno;
    if (const int error = inHand.watch(folderFd))
        return error;
    inHand.nameChanged(name);   // what came before
    if (!inHand.watching())
        return ESTALE;
    struct stat again {};
    if (fstatat(folderFd, name, &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_dev != held.st_dev ||
        again.st_ino != held.st_ino || again.st_nlink != 1)
        return ESTALE;
    if (!waitForFolder(folderFd, folder))
        return errno;
    return inHand.nameChanged(name) ? ESTALE : 0;
}

// Whether someone other than root may rename or unlink in the folder: it is
// not root's, or its group or others may write it (an ACL entry that lets a
// user write is limited by the group bits). Read before the name is: only
// root can let another in after that. `read` tells whether `folder` holds
// the folder's status.
bool othersMayRename(int folderFd, struct stat &folder, bool &read)
{
    read = fstat(folderFd, &folder) == 0;
    return !read || folder.st_uid != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The verdict on a file, `names` of them, in a folder on an overlay that
// others may change outside its mount.
NameCheck onOpenOverlay(nlink_t names)
{
    return {NameCheck::severalNames, names, 0, LeftAlone::openOverlay};
}

} // namespace

// A lookup takes no lock of the folder, and a rename over a name (or an
// unlink of it) drops the count of the file it takes away before the name
// leads elsewhere: a name read meanwhile still leads to that file, with one
// name, its other one (outside, say). The change holds the folder's lock to
// the end; once it let go, the entry the held descriptor was opened through
// is no longer in the folder under the name (the path the kernel gives it
// ends in " (deleted)"), and no other entry takes its place. So the entry
// still there after the wait was not being taken away when the count was
// read, and with a count of 1 it was the file's one name. Where the kernel
// gives no path (one longer than a page, or no /proc), or the name itself
// ends in " (deleted)", the folder's names are watched instead
// (oneNameWatched).
int TreeGuard::oneNameHere(int folderFd, const struct stat &folderStatus, const char *name, int heldFd,
                           const struct stat &held)
{
    if (!waitForFolder(folderFd, folderStatus))
        return errno;
    // A path that ends as the kernel marks an entry gone is no proof: the
    // name itself may end so.
    constexpr std::string_view gone = " (deleted)";
    const std::string_view named(name);
    const bool endsAsGone = named.size() >= gone.size() && named.substr(named.size() - gone.size()) == gone;
    const std::string folder = endsAsGone ? std::string() : descriptorPath(folderFd);
    const std::string item = endsAsGone ? std::string() : descriptorPath(heldFd);
    if (!folder.empty() && !item.empty())
        return item == (folder == "/" ? "" : folder) + "/" + name ? 0 : ESTALE;
    // Too deep for a path, or a name that ends as if gone: the name read
    // again, watched.
    return oneNameWatched(folderFd, folderStatus, name, held);
}

NameCheck TreeGuard::checkNames(int folderFd, const char *name, bool follow, const struct stat &held,
                                int heldFd) const
{
    NameCheck check;
    if (!countDecides(held))
        return check;
    struct stat folder {};
    bool folderRead = false;
    const bool mayBeRenamed = !follow && othersMayRename(folderFd, folder, folderRead);
    if (folderRead && overlayOthersMayChange(folderFd, folder.st_dev))
        return onOpenOverlay(held.st_nlink);
    if (held.st_nlink > 1) {
        check.verdict = NameCheck::severalNames;
        check.names = held.st_nlink;
        return check;
    }
    // After the count: the name in the tree, and what it leads to now (and,
    // for a link followed, then where the item it leads to is).
    struct stat named {};
    const int error = fstatat(folderFd, name, &named, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ? errno : 0;
    check = byName({held.st_dev, held.st_ino}, error, named);
    if (check.verdict == NameCheck::inTree && follow)
        return checkWhereItIs(held, heldFd);
    if (check.verdict == NameCheck::inTree && mayBeRenamed)
        if (const int error = oneNameHere(folderFd, folder, name, heldFd, named))
            check = {NameCheck::notUnderName, 1, error};
    return check;
}

// The folder that holds the item is found by the path the kernel gives the
// held descriptor; whatever stands there is checked by its inode and count
// as any name, and the wait and the entry prove the rest. The link led to
// the held inode just before: an item not found there was moved or
// replaced, not gone.
NameCheck TreeGuard::checkWhereItIs(const struct stat &held, int heldFd) const
{
    const BytePath path = realPathOf(heldFd);
    if (path.empty())
        return {NameCheck::notUnderName, 1, ENAMETOOLONG};
    std::string name;
    const UniqueFd folder(openHoldingFolder(path, name));
    NameCheck check = folder.valid() ? checkNames(folder.get(), name.c_str(), false, held, heldFd)
                                     : NameCheck{NameCheck::notUnderName, 1, errno};
    if (check.verdict == NameCheck::notUnderName && check.error == ENOENT)
        check.error = ESTALE;
    return check;
}

int TreeGuard::checkHeld(int folderFd, const char *name, int heldFd, const HeldIdentity &held, Examined &now,
                         NameCheck &names) const
{
    names = {};
    if (m_rules.resetFor != 0 && m_rules.hardLinksProtected) {
        if (const int error = examine(heldFd, "", false, now))
            return error;
        if (!countDecides(now.st))
            return 0;
    }
    // The name and the count in one read: the count is the held inode's
    // only while the name leads to it.
    struct stat folder {};
    bool folderRead = false;
    const bool mayBeRenamed = othersMayRename(folderFd, folder, folderRead);
    Examined named;
    const int error = examine(folderFd, name, false, named);
    names = byName(held, error, named.st);
    if (names.verdict != NameCheck::notUnderName && countDecides(named.st) && folderRead &&
        overlayOthersMayChange(folderFd, folder.st_dev))
        names = onOpenOverlay(named.st.st_nlink);
    if (names.verdict == NameCheck::inTree && mayBeRenamed && countDecides(named.st))
        if (const int unproved = oneNameHere(folderFd, folder, name, heldFd, named.st))
            names = {NameCheck::notUnderName, 1, unproved};
    if (names.verdict != NameCheck::notUnderName)
        now = named;
    if (names.verdict == NameCheck::severalNames && !countDecides(now.st))
        names = {};
    return 0;
}

NameCheck TreeGuard::byName(const HeldIdentity &held, int error, const struct stat &named)
{
    NameCheck check;
    if (error != 0) {
        check.verdict = NameCheck::notUnderName;
        check.error = error;
    } else if (named.st_dev != held.device || named.st_ino != held.inode) {
        check.verdict = NameCheck::notUnderName;
        check.error = ESTALE;
    } else if (named.st_nlink > 1) {
        // Linked again meanwhile, or from the start: the other name may be anywhere.
        check.verdict = NameCheck::severalNames;
        check.names = named.st_nlink;
    }
    return check;
}

int examine(int folderFd, const char *name, bool follow, Examined &out)
{
    struct statx sx {};
    const int flags = AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW) |
                      (*name ? 0 : AT_EMPTY_PATH);
    if (statx(folderFd, name, flags, STATX_BASIC_STATS, &sx) != 0)
        return errno;
    out = {};
    struct stat &st = out.st;
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    out.attributes = sx.stx_attributes;
    out.attributesMask = sx.stx_attributes_mask;
    out.mountRoot = mountRootOf(sx).value_or(false);
    return 0;
}

std::optional<bool> mountRootOf(const struct statx &status)
{
    if (!(status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return std::nullopt;
    return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

} // namespace pcore
