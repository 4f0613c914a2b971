/*
 * Opens, reads and writes plain files through descriptors without following a final link, and
 * tells whether a name still leads to an inode seen before. A status taken through a held
 * descriptor is compared, by device and inode, with a fresh no-follow lookup of the name.
 * openPlain looks at the name first, opens it only when it is a regular file, and then goes by the
 * descriptor's own status. readWholeFile and rewriteFile are built on openForReading, readChunks
 * and writeAll.
 */
#include "platform_core/plain_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace pcore {

bool sameInode(const struct stat &a, const struct stat &b)
{
    // The device and the inode together name one file, because the same inode number can appear on
    // another file system.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool nameLeadsTo(int folderFd, const char *name, const struct stat &st)
{
    struct stat there {};
    return ::fstatat(folderFd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(there, st);
}

bool pathLeadsTo(const BytePath &path, const struct stat &st)
{
    return nameLeadsTo(AT_FDCWD, path.c_str(), st);
}

UniqueFd openForReading(const BytePath &path, int &error)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    error = fd.valid() ? 0 : errno;
    return fd;
}

bool plainFileStatus(int fd, struct stat &st)
{
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

PlainFile openPlain(int folderFd, const char *name)
{
    PlainFile file;
    struct stat st {};
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        file.error = errno;
        return file;
    }
    // Set as soon as the lookup succeeds, so a caller can tell a missing name from one that stands
    // there but was not opened.
    file.present = true;
    // Only a plain file is opened (never a FIFO that would block), and the
    // descriptor's own status decides.
    if (S_ISREG(st.st_mode))
        file.fd.reset(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.fd.valid()) {
        file.error = S_ISREG(st.st_mode) ? errno : EINVAL;
        return file;
    }
    // The name may change between fstatat and openat, so the opened descriptor must itself show a
    // plain file.
    if (!plainFileStatus(file.fd.get(), file.st)) {
        file.fd.reset();
        file.error = EINVAL;
    }
    return file;
}

} // namespace

PlainFile openPlainFile(const BytePath &path)
{
    return openPlain(AT_FDCWD, path.c_str());
}

PlainFile openPlainFileAt(int folderFd, const std::string &name)
{
    return openPlain(folderFd, name.c_str());
}

int readChunks(int fd, std::size_t chunk, const std::function<bool(const char *data, std::size_t size)> &take)
{
    std::vector<char> buffer(chunk);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        // A read of zero bytes is the end of the file.
        if (got == 0 || !take(buffer.data(), std::size_t(got)))
            return 0;
    }
}

int writeAll(int fd, std::string_view bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes would repeat forever, so it ends here with ENOSPC.
        if (put <= 0)
            return put < 0 ? errno : ENOSPC;
        done += std::size_t(put);
    }
    return 0;
}

WholeRead readWholeFile(const BytePath &path, std::size_t limit, std::string &data, int &error)
{
    const UniqueFd fd = openForReading(path, error);
    struct stat st {};
    if (fd.valid() && !plainFileStatus(fd.get(), st))
        error = EINVAL;
    if (error != 0)
        return WholeRead::cannotOpen;
    // With a limit of 100 and a 150-byte file, the answer is tooLarge before anything is read.
    if (std::size_t(st.st_size) > limit)
        return WholeRead::tooLarge;
    // What its status gave, and no more when it grows meanwhile.
    const std::size_t size = std::size_t(st.st_size);
    data.clear();
    data.reserve(size);
    // An empty file is not read at all. For a size of 10, if the file has grown to 12 bytes, only
    // 10 are appended and take answers false, which stops the reading.
    error = data.size() == size ? 0 : readChunks(fd.get(), 1 << 16, [&data, size](const char *bytes, std::size_t got) {
        data.append(bytes, std::min(got, size - data.size()));
        return data.size() < size;
    });
    return error == 0 ? WholeRead::ok : WholeRead::cannotRead;
}

int rewriteFile(const BytePath &path, std::string_view bytes)
{
    // O_TRUNC empties the file when it is opened, so a write that fails leaves it shorter than
    // before.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    return fd.valid() ? writeAll(fd.get(), bytes) : errno;
}

} // namespace pcore
