#include "reset_helper/mapped_folders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

MappedFolders::~MappedFolders()
{
    for (const Anchor &anchor : m_anchors)
        ::close(anchor.fd);
}

std::int64_t MappedFolders::holdAnchor(int fd, std::string_view name)
{
    m_anchors.push_back({fd, std::string(name)});
    return -static_cast<std::int64_t>(m_anchors.size());
}

int MappedFolders::anchorFd(std::int64_t id) const
{
    if (!isAnchor(id) || -id > static_cast<std::int64_t>(m_anchors.size()))
        return -1;
    return m_anchors[static_cast<std::size_t>(-id - 1)].fd;
}

const std::string &MappedFolders::anchorName(std::int64_t id) const
{
    static const std::string none;
    if (!isAnchor(id) || -id > static_cast<std::int64_t>(m_anchors.size()))
        return none;
    return m_anchors[static_cast<std::size_t>(-id - 1)].name;
}

void MappedFolders::addFolder(std::int64_t id, std::int64_t parent, dev_t device, ino_t inode, std::string_view name)
{
    m_folders.push_back({id, parent, device, inode, std::string(name)});
}

const MappedFolders::Folder *MappedFolders::find(std::int64_t id) const
{
    const auto it = std::lower_bound(m_folders.begin(), m_folders.end(), id,
                                     [](const Folder &f, std::int64_t wanted) { return f.id < wanted; });
    return it != m_folders.end() && it->id == id ? &*it : nullptr;
}

FolderReach::FolderReach(const MappedFolders &folders, int sharers) : m_folders(folders)
{
    // Half of what is left of this process's descriptors, the rest for the
    // chain of a deep tree and everything else.
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur > 512)
        m_keepLimit = static_cast<std::size_t>(files.rlim_cur - 512) / 2 / static_cast<std::size_t>(std::max(1, sharers));
}

FolderReach::~FolderReach()
{
    popTo(0);
    for (const auto &[id, fd] : m_kept)
        ::close(fd);
}

void FolderReach::popTo(std::size_t size)
{
    while (m_chain.size() > size) {
        const Step step = m_chain.back();
        m_chain.pop_back();
        if (MappedFolders::isAnchor(step.id))
            continue;
        if (m_kept.size() < m_keepLimit)
            m_kept.emplace(step.id, step.fd);
        else
            ::close(step.fd);
    }
}

int FolderReach::reopen(int parentFd, const MappedFolders::Folder &folder, int &error)
{
    struct stat st {};
    const auto kept = m_kept.find(folder.id);
    if (kept != m_kept.end()) {
        const int fd = kept->second;
        m_kept.erase(kept);
        if (::fstatat(parentFd, folder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == folder.device && st.st_ino == folder.inode)
            return fd;
        ::close(fd);
    }
    const int fd = ::openat(parentFd, folder.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != folder.device || st.st_ino != folder.inode) {
        ::close(fd);
        error = ESTALE;
        return -1;
    }
    return fd;
}

int FolderReach::fail(std::int64_t id, int error, int &out)
{
    const auto it = std::lower_bound(m_failed.begin(), m_failed.end(), id,
                                     [](const auto &f, std::int64_t wanted) { return f.first < wanted; });
    if (it == m_failed.end() || it->first != id)
        m_failed.insert(it, {id, error});
    out = error;
    return -1;
}

int FolderReach::open(std::int64_t id, int &error)
{
    error = 0;
    if (!m_chain.empty() && m_chain.back().id == id)
        return m_chain.back().fd;

    // Walk up from the folder to one that is open already (the chain is sorted
    // by id: a folder's row always comes after its own folder's row).
    std::vector<const MappedFolders::Folder *> down;
    std::int64_t at = id;
    std::size_t keep = 0;
    for (;;) {
        const auto inChain = std::lower_bound(m_chain.begin(), m_chain.end(), at,
                                              [](const Step &s, std::int64_t wanted) { return s.id < wanted; });
        if (inChain != m_chain.end() && inChain->id == at) {
            keep = static_cast<std::size_t>(inChain - m_chain.begin()) + 1;
            break;
        }
        const auto failed = std::lower_bound(m_failed.begin(), m_failed.end(), at,
                                             [](const auto &f, std::int64_t wanted) { return f.first < wanted; });
        if (failed != m_failed.end() && failed->first == at)
            return fail(id, failed->second, error);
        if (MappedFolders::isAnchor(at)) {
            const int fd = m_folders.anchorFd(at);
            if (fd < 0)
                return fail(id, EBADF, error);
            popTo(0);
            m_chain.push_back({at, fd});
            keep = 1;
            break;
        }
        const MappedFolders::Folder *folder = m_folders.find(at);
        if (!folder)
            return fail(id, ENOENT, error);
        down.push_back(folder);
        at = folder->parent;
    }
    popTo(keep);

    for (auto it = down.rbegin(); it != down.rend(); ++it) {
        const MappedFolders::Folder &folder = **it;
        int reason = 0;
        const int fd = reopen(m_chain.back().fd, folder, reason);
        if (fd < 0)
            return fail(folder.id, reason, error);
        m_chain.push_back({folder.id, fd});
    }
    return m_chain.back().fd;
}
