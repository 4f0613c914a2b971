// Ways to make file writes fail for lack of room: a tiny tmpfs that can be
// filled to the last byte (needs root), and a file-size limit on the process.
#pragma once

#include "common/fixture.h"

#include <string>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmtest {

// A tmpfs of `kilobytes` mounted on a fresh folder, unmounted when the object
// dies. active() is false when mounting is not allowed here.
class TinyFileSystem {
public:
    explicit TinyFileSystem(int kilobytes)
    {
        m_path = m_dir / "mount";
        ::mkdir(m_path.c_str(), 0755);
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        m_active = ::mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TinyFileSystem()
    {
        if (m_active)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    TinyFileSystem(const TinyFileSystem &) = delete;
    TinyFileSystem &operator=(const TinyFileSystem &) = delete;

    bool active() const { return m_active; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }

    // Writes a filler file until the file system has no room left.
    void fill()
    {
        const int fd = ::open((m_path + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

private:
    ScratchDir m_dir;
    std::string m_path;
    bool m_active = false;
};

// Limits the size of every file this process writes to `bytes` while the
// object lives; a write beyond fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

} // namespace tmtest
