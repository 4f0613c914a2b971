/*
 * Opens, or makes with mode 0700, a folder under a held one without following a link; opens a
 * folder by path with links followed; walks from "/" down to a held folder's current path, one
 * name at a time; and asks whether the effective ids may write in a folder. Each call reports what
 * it found and leaves judging to the caller.
 */
#include "platform_core/own_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pcore {

OwnFolder openOwnFolder(int parentFd, const std::string &name)
{
    OwnFolder folder;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    folder.fd.reset(::openat(parentFd, name.c_str(), flags));
    // Only a missing name is made; EEXIST means another made it meanwhile, and the second openat
    // opens whatever stands there, still refusing a link.
    if (!folder.fd.valid() && errno == ENOENT) {
        if (::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
            folder.fault = OwnFolder::Fault::cannotMake;
            folder.error = errno;
            return folder;
        }
        folder.fd.reset(::openat(parentFd, name.c_str(), flags));
    }
    if (!folder.fd.valid()) {
        folder.error = errno;
        // The failed open's errno is kept first; fstatat then tells a link apart from other
        // failures.
        struct stat st {};
        if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            folder.fault = OwnFolder::Fault::isLink;
        else if (folder.error == ENOTDIR)
            folder.fault = OwnFolder::Fault::notFolder;
        else
            folder.fault = OwnFolder::Fault::cannotOpen;
        return folder;
    }
    // When the status cannot be read the descriptor is dropped, so a valid fd always comes with
    // its status.
    if (::fstat(folder.fd.get(), &folder.st) != 0) {
        folder.error = errno;
        folder.fault = OwnFolder::Fault::cannotOpen;
        folder.fd.reset();
    }
    return folder;
}

UniqueFd openFolder(const BytePath &path, int &error)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    error = fd.valid() ? 0 : errno;
    return fd;
}

FolderChain walkFoldersAbove(int folderFd, const std::function<bool(const BytePath &path, const struct stat &st)> &visit,
                             BytePath &at, int &error)
{
    const BytePath real = realPathOf(folderFd);
    if (real.empty() || real.bytes().front() != '/')
        return FolderChain::removed;
    const std::string &path = real.bytes();
    UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Saved at once, so that a failed open is reported with its own errno at the next turn of the
    // loop.
    int why = errno;
    at = BytePath("/");
    std::size_t from = 1;
    for (;;) {
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            error = fd.valid() ? errno : why;
            return FolderChain::cannotOpen;
        }
        if (!visit(at, st))
            return FolderChain::stopped;
        if (from >= path.size())
            return FolderChain::done;
        const std::size_t slash = path.find('/', from);
        const std::string name = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        from = slash == std::string::npos ? path.size() : slash + 1;
        // A doubled slash gives an empty name, which is skipped: "/a//b" gives "a", "", "b".
        if (name.empty())
            continue;
        // A failed open is noticed at the next turn, with `at` already naming it.
        fd.reset(::openat(fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        why = errno;
        at.append(name);
    }
}

int canWriteIn(int folderFd)
{
    return ::faccessat(folderFd, ".", W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

} // namespace pcore
