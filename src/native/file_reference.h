// A reference to a file system entry by its identity instead of its path: it
// keeps naming the entry after a rename or a move on the same file system,
// and tells when the entry is gone. Holds an O_PATH descriptor, which keeps
// the entry's inode alive but opens nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace native {

class FileReference {
public:
    // A reference to the entry at path (a final symbolic link is not
    // followed), or nullptr when there is none.
    static std::unique_ptr<FileReference> make(const std::string &path);
    ~FileReference();
    FileReference(const FileReference &) = delete;
    FileReference &operator=(const FileReference &) = delete;

    // The entry's present path, or nothing when it has been deleted or its
    // path no longer leads to it.
    std::optional<std::string> currentPath() const;
    // True while the entry still exists at currentPath().
    bool resolves() const { return currentPath().has_value(); }

    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }

private:
    FileReference(int fd, dev_t device, ino_t inode);
    int m_fd;
    dev_t m_device;
    ino_t m_inode;
};

// True when path names exactly the entry (device, inode), without following a final link.
bool isSameEntry(const std::string &path, dev_t device, ino_t inode);

} // namespace native
