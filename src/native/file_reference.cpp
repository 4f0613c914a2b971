#include "native/file_reference.h"

#include "platform_core/held_folder.h"

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

bool isSameEntry(const std::string &path, dev_t device, ino_t inode)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

std::unique_ptr<FileReference> FileReference::make(const std::string &path)
{
    if (path.empty())
        return nullptr;
    int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileReference>(new FileReference(fd, st.st_dev, st.st_ino));
}

FileReference::FileReference(int fd, dev_t device, ino_t inode)
    : m_fd(fd), m_device(device), m_inode(inode)
{
}

FileReference::~FileReference()
{
    close(m_fd);
}

std::optional<std::string> FileReference::currentPath() const
{
    std::string target = pcore::realPathOf(m_fd).bytes();
    if (target.empty() || target.front() != '/')
        return std::nullopt; // not reachable through this process's root
    if (isSameEntry(target, m_device, m_inode))
        return target;
    // The kernel marks an unlinked entry by appending this to its last path.
    constexpr std::string_view deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        std::string_view(target).substr(target.size() - deleted.size()) == deleted) {
        target.resize(target.size() - deleted.size());
        // Unlinked under that name, but another hard link may still be there.
        if (isSameEntry(target, m_device, m_inode))
            return target;
    }
    return std::nullopt;
}

} // namespace native
