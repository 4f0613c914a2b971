// chflags: sets or clears the immutable and append-only attributes of files
// and folders.
//
//   chflags [-R [-H | -L | -P]] flags file...
//
// flags is a comma-separated list of uchg, schg (immutable), uappnd, sappnd
// (append-only) and their "no" forms. Only regular files and folders are
// changed; links are followed only where -H or -L asks for it, and special
// files are never opened. Exit status: 0 when everything is as asked, 1 when a
// change failed for lack of rights, 2 for any other failure.
#include "reset_helper/held_folder.h"

#include <cerrno>
#include <dirent.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

enum class Follow { None, CommandLine, All };

struct Change {
    int set = 0;
    int clear = 0;
};

struct Options {
    bool recursive = false;
    Follow follow = Follow::None;
    Change change;
};

enum Outcome { Ok = 0, NoRights = 1, Failed = 2 };

int worst = Ok;

void fail(const std::string &path, int error)
{
    std::fprintf(stderr, "chflags: %s: %s\n", path.c_str(), std::strerror(error));
    int outcome = (error == EPERM || error == EACCES) ? NoRights : Failed;
    // Lack of rights wins: the caller retries those with more rights.
    if (outcome == NoRights || worst == Ok)
        worst = outcome;
}

void usage()
{
    std::fprintf(stderr, "usage: chflags [-R [-H | -L | -P]] flags file ...\n");
}

bool parseFlags(const std::string &list, Change &change)
{
    static const std::pair<const char *, int> names[] = {
        {"uchg", FS_IMMUTABLE_FL}, {"schg", FS_IMMUTABLE_FL},
        {"uappnd", FS_APPEND_FL},  {"sappnd", FS_APPEND_FL},
    };
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string word = list.substr(start, end - start);
        bool negate = word.rfind("no", 0) == 0;
        std::string name = negate ? word.substr(2) : word;
        int bit = 0;
        for (const auto &[n, b] : names)
            if (name == n)
                bit = b;
        if (bit == 0) {
            std::fprintf(stderr, "chflags: invalid flag: %s\n", word.c_str());
            return false;
        }
        if (negate) {
            change.clear |= bit;
            change.set &= ~bit;
        } else {
            change.set |= bit;
            change.clear &= ~bit;
        }
        start = end + 1;
    }
    return true;
}

// The flags we manage as they stand now, read without opening the item when the
// file system reports them through statx. Returns -1 when unknown.
int currentFlags(const struct statx &sx)
{
    const unsigned wanted = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if ((sx.stx_attributes_mask & wanted) != wanted)
        return -1;
    int flags = 0;
    if (sx.stx_attributes & STATX_ATTR_IMMUTABLE)
        flags |= FS_IMMUTABLE_FL;
    if (sx.stx_attributes & STATX_ATTR_APPEND)
        flags |= FS_APPEND_FL;
    return flags;
}

// Applies the change to the item at dirfd/name, which statx described as sx.
void applyTo(int parentFd, const char *name, const std::string &path, const struct statx &sx,
             bool followLink, const Change &change)
{
    const int managed = FS_IMMUTABLE_FL | FS_APPEND_FL;
    int known = currentFlags(sx);
    if (known >= 0 && ((known | change.set) & ~change.clear) == known)
        return;

    // O_PATH opens nothing; the item is reopened for the ioctl only once it is
    // known to be the same regular file or folder that statx saw.
    int pathFd = openat(parentFd, name, O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (pathFd < 0)
        return fail(path, errno);
    struct stat st {};
    if (fstat(pathFd, &st) != 0) {
        int e = errno;
        close(pathFd);
        return fail(path, e);
    }
    if (st.st_ino != sx.stx_ino || major(st.st_dev) != sx.stx_dev_major ||
        minor(st.st_dev) != sx.stx_dev_minor || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        close(pathFd);
        return fail(path, ESTALE);
    }
    std::string proc = "/proc/self/fd/" + std::to_string(pathFd);
    int fd = open(proc.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int openError = errno;
    close(pathFd);
    if (fd < 0)
        return fail(path, openError);

    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        int e = errno;
        close(fd);
        // A file system without these flags already has them all cleared.
        if ((e == ENOTTY || e == EOPNOTSUPP || e == EINVAL) && change.set == 0)
            return;
        return fail(path, e);
    }
    int wanted = (flags | change.set) & ~change.clear;
    if ((wanted & managed) == (flags & managed)) {
        close(fd);
        return;
    }
    // An immutable inode refuses every other flag change: lift the immutable
    // bit for the change and set it again afterwards.
    bool staysImmutable = (flags & FS_IMMUTABLE_FL) && (wanted & FS_IMMUTABLE_FL);
    int step = staysImmutable ? (wanted & ~FS_IMMUTABLE_FL) : wanted;
    int rc = ioctl(fd, FS_IOC_SETFLAGS, &step);
    if (rc == 0 && staysImmutable && (rc = ioctl(fd, FS_IOC_SETFLAGS, &wanted)) != 0) {
        int e = errno;
        ioctl(fd, FS_IOC_SETFLAGS, &flags); // never leave it unlocked by mistake
        errno = e;
    }
    int e = errno;
    close(fd);
    if (rc != 0)
        fail(path, e);
}

void visit(int parentFd, const char *name, const std::string &path, bool commandLine,
           const Options &opt, std::set<std::pair<dev_t, ino_t>> &ancestors)
{
    bool follow = opt.follow == Follow::All || (commandLine && opt.follow == Follow::CommandLine);
    struct statx sx {};
    int statFlags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (statx(parentFd, name, statFlags, STATX_TYPE | STATX_INO, &sx) != 0)
        return fail(path, errno);
    mode_t type = sx.stx_mode & S_IFMT;
    if (type != S_IFREG && type != S_IFDIR) {
        if (commandLine)
            std::fprintf(stderr, "chflags: %s: not a regular file or folder, left alone\n",
                         path.c_str());
        return;
    }
    applyTo(parentFd, name, path, sx, follow, opt.change);
    if (type != S_IFDIR || !opt.recursive)
        return;

    auto id = std::make_pair(makedev(sx.stx_dev_major, sx.stx_dev_minor), (ino_t)sx.stx_ino);
    if (ancestors.count(id)) {
        std::fprintf(stderr, "chflags: %s: folder loop, not entered\n", path.c_str());
        return;
    }
    int fd = openat(parentFd, name,
                    O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return fail(path, errno);
    // The folder listed must be the one examined, not one swapped in since.
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || opened.st_ino != sx.stx_ino || major(opened.st_dev) != sx.stx_dev_major ||
        minor(opened.st_dev) != sx.stx_dev_minor) {
        close(fd);
        return fail(path, ESTALE);
    }
    DIR *dir = fdopendir(fd);
    if (!dir) {
        int e = errno;
        close(fd);
        return fail(path, e);
    }
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    if (errno != 0)
        fail(path, errno);
    ancestors.insert(id);
    std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (const auto &child : names)
        visit(dirfd(dir), child.c_str(), prefix + child, false, opt, ancestors);
    ancestors.erase(id);
    closedir(dir);
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    int c;
    while ((c = getopt(argc, argv, "+RHLP")) != -1) {
        switch (c) {
        case 'R': opt.recursive = true; break;
        case 'H': opt.follow = Follow::CommandLine; break;
        case 'L': opt.follow = Follow::All; break;
        case 'P': opt.follow = Follow::None; break;
        default: usage(); return Failed;
        }
    }
    if (!opt.recursive)
        opt.follow = Follow::None;
    if (argc - optind < 2) {
        usage();
        return Failed;
    }
    if (!parseFlags(argv[optind], opt.change))
        return Failed;
    raiseOpenFileLimit();
    for (int i = optind + 1; i < argc; ++i) {
        // The item is reached from its folder, opened once as the path names it.
        std::string name;
        const int folder = openHoldingFolder(argv[i], name);
        if (folder < 0) {
            fail(argv[i], errno);
            continue;
        }
        std::set<std::pair<dev_t, ino_t>> ancestors;
        visit(folder, name.c_str(), argv[i], true, opt, ancestors);
        close(folder);
    }
    return worst;
}
