#include "common/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tmtest {

namespace {

std::string levelName(int nameLength)
{
    return std::string(static_cast<std::size_t>(nameLength), 'd');
}

void unlockAt(int folder, const char *name)
{
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
        flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
}

void removeInside(int folder)
{
    const int listFd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    for (const std::string &name : names) {
        struct stat st {};
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISLNK(st.st_mode))
            unlockAt(folder, name.c_str());
        if (S_ISDIR(st.st_mode)) {
            fchmodat(folder, name.c_str(), 0700, 0);
            const int child = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                removeInside(child);
                close(child);
            }
            unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(folder, name.c_str(), 0);
        }
    }
}

} // namespace

std::string makeDeepTree(const std::string &base, int levels, int nameLength)
{
    const std::string name = levelName(nameLength);
    int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && folder >= 0; ++i) {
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
    if (folder < 0)
        return;
    removeInside(folder);
    close(folder);
}

} // namespace tmtest
