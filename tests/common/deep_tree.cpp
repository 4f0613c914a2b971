/*
 * Creates, opens and empties chains of folders that are too deep for a single path. Past the base,
 * every step works from descriptors with openat, mkdirat and unlinkat, relative to the folder just
 * reached. makeDeepTree and openDeepBottom walk the same chain of equally named levels, so they
 * need the same levels and nameLength. removeContents empties a folder without recursion, and
 * lifts immutable and append-only flags on the way so that entries can be removed.
 */
#include "common/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <set>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tmtest {

namespace {

std::string levelName(int nameLength)
{
    // Every level has the same name, made of nameLength 'd' characters; for example, 3 gives
    // "ddd".
    return std::string(static_cast<std::size_t>(nameLength), 'd');
}

void unlockAt(int folder, const char *name)
{
    // O_NOFOLLOW skips links, and O_NONBLOCK keeps opening a FIFO from blocking. An entry that
    // cannot be opened is left as it is.
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    int flags = 0;
    // Only the two flags are cleared and the other inode flags are kept. Errors are ignored, and a
    // later unlink then just fails.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
        flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
}

// Removes what a folder holds, one level at a time without recursion: down
// into a folder while there is one, up through ".." once it is empty.
void removeInside(int folder)
{
    // Works on a duplicate, so closing `at` during the walk never closes the caller's descriptor.
    int at = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    std::vector<std::string> down;   // the names from `folder` to `at`
    std::set<ino_t> kept;             // emptied folders that would not go
    while (at >= 0) {
        // Reopening "." gives fdopendir a descriptor of its own, because closedir closes that
        // descriptor while `at` must stay open.
        const int listFd = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
        // All names are read first, so nothing is removed while the directory stream is being
        // read.
        std::vector<std::string> names;
        while (dir) {
            const dirent *e = readdir(dir);
            if (!e)
                break;
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        if (dir)
            closedir(dir);
        std::string sub;
        for (const std::string &name : names) {
            struct stat st {};
            if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISLNK(st.st_mode))
                unlockAt(at, name.c_str());
            if (S_ISDIR(st.st_mode)) {
                // Mode 0700 lets the folder be listed and emptied once the walk enters it.
                fchmodat(at, name.c_str(), 0700, 0);
                // A folder that will not go still holds something. The first such folder not
                // already in `kept` becomes the next one to enter, and folders in `kept` are
                // skipped so the walk cannot loop on them.
                if (unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && sub.empty() && kept.count(st.st_ino) == 0)
                    sub = name;
            } else {
                unlinkat(at, name.c_str(), 0);
            }
        }
        if (!sub.empty()) {
            // O_NOFOLLOW means the walk enters the entry only if it is still a real folder.
            const int child = openat(at, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                close(at);
                at = child;
                down.push_back(sub);
                continue;
            }
        }
        // Nothing left here that can go: up one level, and this folder with it.
        if (down.empty()) {
            close(at);
            break;
        }
        struct stat self {};
        // The inode is read before leaving, so if the parent cannot remove this folder, it goes
        // into `kept`.
        fstat(at, &self);
        // Going up through ".." needs no path, so it keeps working below PATH_MAX. If ".." cannot
        // be opened, `at` becomes -1 and the walk ends.
        const int parent = openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(at);
        at = parent;
        if (at >= 0 && unlinkat(at, down.back().c_str(), AT_REMOVEDIR) != 0)
            kept.insert(self.st_ino);
        down.pop_back();
    }
}

} // namespace

std::string makeDeepTree(const std::string &base, int levels, int nameLength)
{
    const std::string name = levelName(nameLength);
    int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The loop stops early when a level cannot be opened, and the check after the loop reports it.
    for (int i = 0; i < levels && folder >= 0; ++i) {
        // mkdirat fails on an existing level, so the tree must not be there yet.
        if (mkdirat(folder, name.c_str(), 0700) != 0)
            throw std::runtime_error("mkdirat failed");
        const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        folder = next;
    }
    if (folder < 0)
        throw std::runtime_error("cannot open a level of the deep tree");
    close(folder);
    return name;
}

int openDeepBottom(const std::string &base, int levels, int nameLength)
{
    const std::string name = levelName(nameLength);
    // O_PATH descriptors need only search permission on each level, not read permission.
    int folder = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && folder >= 0; ++i) {
        const int next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(folder);
        folder = next;
    }
    return folder;
}

void removeContents(const std::string &base)
{
    const int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A base that cannot be opened is left alone without an error.
    if (folder < 0)
        return;
    removeInside(folder);
    close(folder);
}

} // namespace tmtest
