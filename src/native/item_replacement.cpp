/*
 * Replaces items in one step through private folders made beside the destination.
 * makeItemReplacementFolder creates a folder with mkdtemp and records it in a process-wide set
 * guarded by a mutex. removeItemReplacementFolder removes only folders in that set, and only when
 * rmdir succeeds. writeFileAtomically runs the whole sequence: make the folder, writeNewFile into
 * it, replaceItem over the destination, remove the folder, then sync the destination's folder.
 */
#include "native/item_replacement.h"

#include "platform_core/byte_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace native {

namespace {

std::mutex madeLock;
// Built on first use; every read or change of the set holds madeLock.
std::set<std::string> &madeFolders()
{
    static std::set<std::string> made;
    return made;
}

// The folder that holds path, and path's last component.
std::pair<std::string, std::string> splitPath(const std::string &path)
{
    const pcore::BytePath bytes(path);
    return {bytes.parent().bytes(), bytes.name()};
}

} // namespace

std::optional<std::string> makeItemReplacementFolder(const std::string &base, std::string &error)
{
    auto [folder, name] = splitPath(base);
    // A base with no usable last name still yields a template, with "item" as the name. For
    // "/data/a.txt" the template is "/data/.a.txt.replace-XXXXXX".
    if (name.empty() || name == "/")
        name = "item";
    std::string templ = folder + "/." + name + ".replace-XXXXXX";
    // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated copy of the
    // template.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::lock_guard<std::mutex> guard(madeLock);
    madeFolders().insert(buffer.data());
    return std::string(buffer.data());
}

bool replaceItem(const std::string &destination, const std::string &replacement,
                 std::string &error)
{
    struct stat dest {}, repl {};
    if (lstat(replacement.c_str(), &repl) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // A missing destination (lstat fails) is no error; the replacement then simply takes the name.
    bool exists = lstat(destination.c_str(), &dest) == 0;
    // The mode carries over only from an item of the replacement's owner; a
    // link's mode or another user's means nothing for the new item.
    if (exists && !S_ISLNK(repl.st_mode) && !S_ISLNK(dest.st_mode) && dest.st_uid == repl.st_uid)
        chmod(replacement.c_str(), dest.st_mode & 07777);

    if (exists && S_ISDIR(dest.st_mode) && S_ISDIR(repl.st_mode)) {
        // rename() cannot put a folder over a non-empty one: swap them, then
        // remove the old one, which now lies at the replacement's place.
        if (renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, destination.c_str(),
                      RENAME_EXCHANGE) != 0) {
            error = std::strerror(errno);
            return false;
        }
        // Removing the old folder is best effort. If it fails, the old folder stays at the
        // replacement's path, but the swap has already taken effect.
        std::error_code ignored;
        std::filesystem::remove_all(replacement, ignored);
        return true;
    }
    if (rename(replacement.c_str(), destination.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool writeNewFile(const std::string &path, std::string_view data, std::string &error, int *errorNumber)
{
    const auto fail = [&](int number) {
        error = std::strerror(number);
        if (errorNumber)
            *errorNumber = number;
        return false;
    };
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    // failure keeps the first error. The loop retries on EINTR and after a short write, and treats
    // a zero-byte write as a full disk.
    int failure = 0;
    size_t done = 0;
    while (failure == 0 && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno != EINTR)
            failure = errno;
        else if (n == 0)
            failure = ENOSPC;
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    // close can report a delayed write error, so it counts as a failure too, except for EINTR.
    if (::close(fd) != 0 && failure == 0 && errno != EINTR)
        failure = errno;
    // On any failure the file this call created (O_EXCL) is unlinked before returning.
    if (failure == 0)
        return true;
    ::unlink(path.c_str());
    return fail(failure);
}

bool writeFileAtomically(const std::string &destination, std::string_view data, std::string &error,
                         int *errorNumber)
{
    if (errorNumber)
        *errorNumber = 0;
    const std::optional<std::string> folder = makeItemReplacementFolder(destination, error);
    if (!folder) {
        if (errorNumber)
            *errorNumber = errno;
        return false;
    }
    // The temporary file takes the destination's own name inside the private folder.
    const std::string temporary = *folder + "/" + splitPath(destination).second;
    bool written = writeNewFile(temporary, data, error, errorNumber);
    // After a failed replace the temporary file is unlinked, so the folder is empty and its
    // removal below can succeed.
    if (written && !replaceItem(destination, temporary, error)) {
        if (errorNumber)
            *errorNumber = errno;
        ::unlink(temporary.c_str());
        written = false;
    }
    // Runs on success and failure alike; after a successful rename the folder is empty again.
    removeItemReplacementFolder(*folder);
    if (written) {
        // The rename itself reaches the disk with the folder that holds it.
        const int dir = ::open(splitPath(destination).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return written;
}

bool removeItemReplacementFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> guard(madeLock);
    auto it = madeFolders().find(folder);
    if (it == madeFolders().end())
        return false;
    if (rmdir(folder.c_str()) != 0)
        return false;
    madeFolders().erase(it);
    return true;
}

} // namespace native
