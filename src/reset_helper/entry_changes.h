// Changes to one entry of a mapped tree, held by a path descriptor opened
// without following a link: the change reaches the inode that was examined,
// whatever its name has become meanwhile (another file swapped in, a hard
// link to a file outside the tree). A link itself is never changed.
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <vector>

// Opens the entry `name` of the folder as an O_PATH descriptor without
// following a link. Answers the descriptor, or -1 with errno set.
int openEntry(int folderFd, const char *name);

// Gives the held entry the mode `value`, set-id bits included (the caller
// works out a folder's set-group-ID bit: resetModeFor); `now` is the entry
// as examined through the descriptor, and nothing is written when the bits
// are already so. Answers 0 or the system's error number (EOPNOTSUPP for a
// link).
int setModeOf(int entryFd, mode_t value, const struct stat &now);

// Removes every user attribute of the held entry ("user.*"; no other
// namespace is touched); an entry of the running user's own that its owner
// may not write is lent write for it (platform_core/owner_lend.h). Answers 0
// or the system's error number of the first failure. With `folderFd` and
// `name`, nothing is done when the entry's name in its folder shows no user
// attribute (asked without a path through /proc; the attributes of another
// item under that name by now decide nothing but that).
int clearUserAttributesOf(int entryFd, int folderFd = -1, const char *name = nullptr);

// Descriptors of entries done with, closed a run of numbers at a time
// (close_range) instead of one call each. Only numbers added here are
// closed; the owner closes them in the thread that opened them.
class SpentDescriptors {
public:
    SpentDescriptors() = default;
    ~SpentDescriptors() { closeAll(); }
    SpentDescriptors(const SpentDescriptors &) = delete;
    SpentDescriptors &operator=(const SpentDescriptors &) = delete;

    // Takes the descriptor (nothing for -1).
    void add(int fd);
    void closeAll();

private:
    static constexpr std::size_t kept = 64;
    std::vector<int> m_fds;
};

// Runs each(i) for the items [first, end) in order; before an item of
// another folder than the one before, the spent descriptors are closed, so
// that folder's descriptor takes the lowest number free and the items'
// numbers after it run on unbroken, to be closed in one call.
template <class FolderOf, class Each>
void forEachByFolder(std::size_t first, std::size_t end, SpentDescriptors &spent, const FolderOf &folderOf,
                     const Each &each)
{
    for (std::size_t i = first; i < end; ++i) {
        if (i > first && folderOf(i) != folderOf(i - 1))
            spent.closeAll();
        each(i);
    }
}

// An entry's descriptor for one change, given to `spent` when the change
// leaves its scope: a plain descriptor, checked where it is used.
class SpentOnExit {
public:
    SpentOnExit(int fd, SpentDescriptors &spent) : m_fd(fd), m_spent(spent) {}
    ~SpentOnExit() { m_spent.add(m_fd); }
    SpentOnExit(const SpentOnExit &) = delete;
    SpentOnExit &operator=(const SpentOnExit &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives the descriptor up: the caller closes it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
    SpentDescriptors &m_spent;
};
