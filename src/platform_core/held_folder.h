// Items reached from an open folder descriptor, one name at a time, never
// through a symbolic link; and the path a descriptor stands for now.
#pragma once

#include "platform_core/byte_path.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace pcore {

// An owned descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Opens the folder that holds the item a path names (O_PATH | O_DIRECTORY; the
// links that the path names on its way are followed, as for any command) and
// sets `name` to the item's name in it. "a/b/" holds "b" in "a", "b" in ".",
// "/b" in "/"; a path that ends in "." or ".." is resolved first. Answers -1
// with errno set when the folder cannot be opened; an empty path never can.
int openHoldingFolder(const BytePath &path, std::string &name);

// The path, for lookups relative to an open folder that bypass its path
// ("/proc/thread-self/fd/<fd>/<name>", this thread's descriptor even when it
// has a table of its own): the folder is the one held, and only the last
// name is looked up in it. Without a name, the descriptor's own item.
BytePath pathAt(int folderFd, std::string_view name = {});

// Reaches one name inside a held folder: opens it with `flags` (and
// O_NOFOLLOW unless `follow`) and checks that it is the item `device`/`inode`.
// Answers the descriptor, or -1 with errno set (ESTALE when another item
// stands under the name now).
// With O_NOATIME in `flags` (noAtimeFlag), an item the kernel does not let
// this process open so is opened without it.
int openChecked(int folderFd, const char *name, int flags, dev_t device, ino_t inode, bool follow = false);
// The same, with the item's status as read from the descriptor for the check.
int openChecked(int folderFd, const char *name, int flags, dev_t device, ino_t inode, bool follow,
                struct stat &st);

// Opens the regular file or folder that the path descriptor `pathFd` holds,
// for reading (non-blocking, never a controlling terminal), through its /proc
// name, which leads to that inode and no other; `st` is its status as read
// from the descriptor. Anything else (a device, a FIFO, a socket, a link) is
// never opened: -1 with errno EINVAL. Answers the descriptor or -1.
int reopenHeld(int pathFd, const struct stat &st);

// O_NOATIME for opening to read an item owned by `owner`, where the kernel
// allows it (the process's own items, or any as root): what a walk reads to
// decide keeps its access time, and no inode is written for the read. 0 once
// the kernel refused it to root (no CAP_FOWNER), and for others' items.
int noAtimeFlag(uid_t owner);

// Gives the item that the descriptor `fd` holds (a path descriptor too) the
// permission bits `mode`, through that descriptor: on kernels since 6.6 the
// descriptor itself, before through its /proc name, which leads to that inode
// and no other. Never for a link. Answers 0 or the system's error number.
int changeModeHeld(int fd, mode_t mode);

// The path the kernel gives an open descriptor now (readlink of
// /proc/thread-self/fd/<fd>); empty when it has none in this process's root or its
// item was removed.
BytePath realPathOf(int fd);

// Raises this process's limit of open files to its hard limit: a walk holds
// one open folder for each level of a tree. With `toSystemMaximum`, a
// process that may (root) first raises the hard limit to what the kernel
// allows any process (fs.nr_open), for one that holds many entries open.
void raiseOpenFileLimit(bool toSystemMaximum = false);

} // namespace pcore
