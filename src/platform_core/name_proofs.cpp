#include "platform_core/name_proofs.h"

#include "platform_core/held_folder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pcore {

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
// once and kept for every file of that folder (or the caller's own
// descriptor, where that reads it), so that each wait costs one listing
// call. The folder is known by its device and inode, which no other folder
// can take while a listing or a watch holds it; a folder renamed meanwhile
// is still the one held. Its names may be watched too.
class FolderInHand {
public:
    // This thread's.
    static FolderInHand &ofThisThread()
    {
        static thread_local FolderInHand inHand;
        return inHand;
    }

    // Takes the folder `folderFd` (whose status is `folder`) in hand, unless
    // it is already; answers its listing, -1 when it cannot be listed. A
    // `listable` descriptor (one that reads the folder without touching its
    // access time) is its own listing.
    int take(int folderFd, const struct stat &folder, bool listable)
    {
        if (!m_inHand || m_device != folder.st_dev || m_inode != folder.st_ino) {
            stopWatching();
            m_listing.reset();
            m_sought = -1;
            m_inHand = true;
            m_device = folder.st_dev;
            m_inode = folder.st_ino;
        }
        if (listable)
            return folderFd;
        if (m_listing.valid())
            return m_listing.get();
        // Its "." is the folder itself, whatever its names have become.
        const int keepAtime = noAtimeFlag(folder.st_uid);
        m_listing.reset(openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | keepAtime));
        if (!m_listing.valid() && errno == EPERM && keepAtime)
            m_listing.reset(openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!m_listing.valid())
            m_inHand = false;
        return m_listing.get();
    }

    // Whether the listing `listing` of the folder in hand may not be at its
    // end yet; from now on it is taken to be.
    bool mayNotBeAtEnd(int listing)
    {
        const bool sought = m_sought == listing;
        m_sought = listing;
        return !sought;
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
        if (m_watch < 0)
            return errno;
        ++m_watches;
        ++m_begun;
        return 0;
    }
    bool watching() const { return m_watch >= 0; }
    // Which watch of this thread runs now (each watch begun has a number of
    // its own), 0 when none does.
    unsigned long watchNumber() const { return m_watch >= 0 ? m_watches : 0; }

    // Reads all the watch told since the last read, giving `changed` each
    // name removed or renamed over meanwhile. True when something may have
    // gone untold (the queue overflowed, the folder was removed and its
    // watch with it).
    bool readEvents(const std::function<void(std::string_view)> &changed)
    {
        bool untold = false;
        alignas(struct inotify_event) char events[4096];
        // A read gives every event queued that fits: one that left room for
        // the longest event left none behind.
        constexpr ssize_t longest = sizeof(struct inotify_event) + NAME_MAX + 1;
        for (ssize_t n = sizeof events; n > static_cast<ssize_t>(sizeof events) - longest;) {
            n = read(m_notifier.get(), events, sizeof events);
            if (n < 0 && errno == EINTR) {
                n = sizeof events;
                continue;
            }
            if (n <= 0)
                return untold;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
                struct inotify_event event;
                std::memcpy(&event, events + at, sizeof event);
                const char *eventName = events + at + sizeof event;
                if (event.mask & IN_Q_OVERFLOW) {
                    untold = true;
                } else if (event.wd == m_watch && (event.mask & IN_IGNORED)) {
                    m_watch = -1;
                    untold = true;
                } else if (event.wd == m_watch && event.len > 0) {
                    changed(std::string_view(eventName, strnlen(eventName, event.len)));
                }
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
        return untold;
    }
    // The same for one name: true when it was removed or renamed over, or
    // something may have gone untold.
    bool nameChanged(const char *name)
    {
        bool told = false;
        const std::string_view wanted(name);
        const bool untold = readEvents([&](std::string_view changed) { told = told || changed == wanted; });
        return untold || told;
    }

private:
    FolderInHand() = default;
    // Leaves the watch of the folder in hand. Watches are not ended one by
    // one: what the others tell is passed over, and the instance that holds
    // them ends with all of them in one call once it holds many. A folder
    // watched again in the same instance gets its old watch back, with what
    // it told meanwhile: told, as if during the proofs.
    void stopWatching()
    {
        m_watch = -1;
        constexpr unsigned long watchesPerInstance = 1024;
        if (m_begun >= watchesPerInstance) {
            m_notifier.reset();
            m_begun = 0;
        }
    }

    UniqueFd m_listing;
    bool m_inHand = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    // The listing last sought to its end, for the folder in hand.
    int m_sought = -1;
    UniqueFd m_notifier;
    int m_watch = -1;
    unsigned long m_watches = 0;
    // Watches begun in this instance.
    unsigned long m_begun = 0;
};

// Waits until no change of the folder's names is under way: a listing takes
// the folder's lock, which a rename or an unlink in it holds until its name
// leads elsewhere (and until what watches its names was told). `folder` is
// its status; its access time is kept. False when the folder cannot be
// listed, with errno set.
bool waitForFolder(int folderFd, const struct stat &folder, bool listable)
{
    FolderInHand &inHand = FolderInHand::ofThisThread();
    const int listing = inHand.take(folderFd, folder, listable);
    if (listing < 0)
        return false;
    // From its end, with no room for an entry: nothing is read but the lock
    // is taken (a listing from the start would read a block of entries, and
    // sort them). A folder that cannot be sought to its end (tmpfs) is
    // listed from where it is: its first entry does not fit, and the lock
    // was taken all the same. A listing stays at its end.
    char entry[1];
    if (inHand.mayNotBeAtEnd(listing))
        lseek(listing, 0, SEEK_END);
    return syscall(SYS_getdents64, listing, entry, 0) >= 0 || errno == EINVAL || errno == ENOENT;
}

// Whether a name ends as the kernel marks the path of an entry gone: its
// path then proves nothing.
bool endsAsGone(std::string_view name)
{
    constexpr std::string_view gone = " (deleted)";
    return name.size() >= gone.size() && name.substr(name.size() - gone.size()) == gone;
}

// After the wait: whether the entry `heldFd` was opened through is still in
// the folder under `name`, by their paths (`folderPath`, the folder's, is
// read on first need). 0 when it is, ESTALE when it is not, -1 when no path
// can tell (too deep for one, or a name that ends as if gone).
int byEntryPath(int folderFd, const char *name, int heldFd, std::string &folderPath)
{
    if (endsAsGone(name))
        return -1;
    if (folderPath.empty())
        folderPath = descriptorPath(folderFd);
    const std::string item = folderPath.empty() ? std::string() : descriptorPath(heldFd);
    if (item.empty())
        return -1;
    return item == (folderPath == "/" ? "" : folderPath) + "/" + name ? 0 : ESTALE;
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
int oneNameWatched(int folderFd, const struct stat &folder, bool listable, const char *name, const struct stat &held)
{
    FolderInHand &inHand = FolderInHand::ofThisThread();
    if (inHand.take(folderFd, folder, listable) < 0)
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
    if (!waitForFolder(folderFd, folder, listable))
        return errno;
    return inHand.nameChanged(name) ? ESTALE : 0;
}

// Whether every change of names on the device passes through this kernel,
// which then tells its watches: a filesystem on a block device. A network
// or user-space filesystem may change under the mount unseen.
bool changesAllSeenHere(dev_t device)
{
    return major(device) != 0;
}

} // namespace

bool othersMayRename(int folderFd, struct stat &folder, bool &read)
{
    read = fstat(folderFd, &folder) == 0;
    return !read || folder.st_uid != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

int proveOneName(int folderFd, const struct stat &folder, const char *name, int heldFd, const struct stat &named)
{
    if (!waitForFolder(folderFd, folder, false))
        return errno;
    std::string folderPath;
    const int byPath = byEntryPath(folderFd, name, heldFd, folderPath);
    // Too deep for a path, or a name that ends as if gone: the name read
    // again, watched.
    return byPath >= 0 ? byPath : oneNameWatched(folderFd, folder, false, name, named);
}

NameProofs::NameProofs(int folderFd, std::size_t files, const struct stat *known, bool listable)
    : m_folderFd(folderFd), m_listable(listable)
{
    if (known) {
        m_folder = *known;
        m_folderRead = true;
        m_othersMayRename = m_folder.st_uid != 0 || (m_folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    } else {
        m_othersMayRename = pcore::othersMayRename(folderFd, m_folder, m_folderRead);
    }
    // A watch (begun and read) costs about as much as the paths of the
    // folder and one file.
    constexpr std::size_t worthAWatch = 2;
    if (!m_othersMayRename || !m_folderRead || files < worthAWatch || !changesAllSeenHere(m_folder.st_dev))
        return;
    // The watch begins before any count is read; what it told before is
    // not of these files (a watch begun now has told nothing yet).
    FolderInHand &inHand = FolderInHand::ofThisThread();
    if (inHand.take(folderFd, m_folder, m_listable) < 0)
        return;
    const bool watchedBefore = inHand.watching();
    if (inHand.watch(folderFd) != 0)
        return;
    if (watchedBefore)
        inHand.readEvents([](std::string_view) {});
    m_watch = inHand.watchNumber();
}

std::size_t NameProofs::add(int heldFd, const char *name, const struct stat &named)
{
    m_pending.push_back({heldFd, name, named, 0});
    return m_pending.size() - 1;
}

void NameProofs::prove()
{
    if (m_pending.empty())
        return;
    if (!waitForFolder(m_folderFd, m_folder, m_listable)) {
        const int error = errno;
        for (Pending &p : m_pending)
            p.result = error;
        return;
    }
    // What the watch told since before the first count was read: a name not
    // told was taken away by nothing under way at its read.
    FolderInHand &inHand = FolderInHand::ofThisThread();
    std::vector<std::string> changed;
    bool untold = true;
    if (m_watch != 0 && inHand.watchNumber() == m_watch)
        untold = inHand.readEvents([&](std::string_view name) { changed.emplace_back(name); }) ||
                 inHand.watchNumber() != m_watch;
    std::sort(changed.begin(), changed.end());
    std::string folderPath;
    for (Pending &p : m_pending) {
        if (!untold && !std::binary_search(changed.begin(), changed.end(), p.name)) {
            p.result = 0;
            continue;
        }
        // Told, or nothing watched: the entry it was held through decides,
        // else the name read again, watched.
        const int byPath = byEntryPath(m_folderFd, p.name.c_str(), p.heldFd, folderPath);
        p.result = byPath >= 0 ? byPath : oneNameWatched(m_folderFd, m_folder, m_listable, p.name.c_str(), p.named);
    }
}

} // namespace pcore
