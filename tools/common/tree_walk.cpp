/*
 * Walks one operand and, with recursive, the tree below it, working from folder descriptors. The
 * public walk opens the folder that holds the operand and examines the operand there. It follows a
 * link only when followOperands is set and the walk is not recursive. It then hands the operand to
 * visitTree, which visits the item, opens it again if it is a folder, and repeats for each child,
 * never following a link. Each failure goes to how.fail, and the walk goes on with the next item.
 */
#include "tree_walk.h"

#include "reset_helper/held_folder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace toolwalk {

namespace {

void visitTree(int folderFd, const std::string &name, const std::string &path, const struct stat &st,
               bool follow, const Walk &how)
{
    // The item is visited before it is opened, so a folder always reaches the visitor ahead of its
    // contents.
    how.visit({folderFd, name.c_str(), path, st, follow});
    if (!how.recursive || !S_ISDIR(st.st_mode))
        return;
    const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return how.fail(path, errno);
    struct stat opened {};
    // If the folder now behind the name is not the one examined by device and inode, it is
    // reported as ESTALE and not entered.
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        close(fd);
        return how.fail(path, ESTALE);
    }
    DIR *dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        return how.fail(path, error);
    }
    std::vector<std::string> names;
    for (;;) {
        // errno is cleared so that readdir's null at the end (errno 0) can be told apart from a
        // read error (errno set).
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry)
            break;
        const std::string_view child(entry->d_name);
        if (child != "." && child != "..")
            names.emplace_back(child);
    }
    if (errno != 0)
        how.fail(path, errno);
    // For example, "a" and "a/" both give the child "a/b", and an empty path gives just "b".
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (const std::string &child : names) {
        struct stat childSt {};
        if (fstatat(dirfd(dir), child.c_str(), &childSt, AT_SYMLINK_NOFOLLOW) != 0) {
            how.fail(prefix + child, errno);
            continue;
        }
        visitTree(dirfd(dir), child, prefix + child, childSt, false, how);
    }
    closedir(dir);
}

} // namespace

void walk(const std::string &operand, const Walk &how)
{
    std::string name;
    const int folder = openHoldingFolder(operand, name);
    if (folder < 0)
        return how.fail(operand, errno);
    // A recursive walk never follows the operand's link, even if following was asked for.
    const bool follow = how.followOperands && !how.recursive;
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        how.fail(operand, errno);
    else
        visitTree(folder, name, operand, st, follow, how);
    close(folder);
}

} // namespace toolwalk
