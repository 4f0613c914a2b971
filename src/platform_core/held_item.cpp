/*
 * Holds items by O_PATH descriptor and tells where they are now. HeldItem::hold opens the item
 * without following a final link and records its status; presentPath asks the kernel for the
 * descriptor's path and accepts it only when an lstat of that path finds the same device and
 * inode, trying once more without the kernel's deleted mark. HeldInFolder keeps a folder
 * descriptor, the item's descriptor and its name. open splits an absolute path into folder and
 * name and hands both to openIn, which replaces the members only after the open and fstat both
 * succeed, so a failed call leaves an earlier hold as it was.
 */
#include "platform_core/held_item.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>

namespace pcore {

namespace {

// The kernel marks an unlinked item by appending this to its last path.
constexpr std::string_view kDeletedMark = " (deleted)";

// The strict ">" keeps a path that is nothing but the mark from matching; "/a (deleted)" (12 bytes
// against 10) matches.
bool endsWithDeletedMark(const std::string &path)
{
    return path.size() > kDeletedMark.size() &&
           std::string_view(path).substr(path.size() - kDeletedMark.size()) == kDeletedMark;
}

// True when path names exactly the item of identity, without following a final link.
bool namesItem(const std::string &path, const struct stat &identity)
{
    struct stat st {};
    // lstat, so a link found at the path is compared itself, as hold() holds a link itself.
    return ::lstat(path.c_str(), &st) == 0 && st.st_dev == identity.st_dev && st.st_ino == identity.st_ino;
}

} // namespace

std::optional<HeldItem> HeldItem::hold(const BytePath &path)
{
    // A NUL byte would cut c_str() short and name another item.
    if (path.empty() || path.holdsNul())
        return std::nullopt;
    HeldItem item;
    // O_NOFOLLOW with O_PATH holds a final symbolic link rather than failing on it, and fstat then
    // reads the link's own status.
    item.fd.reset(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!item.fd.valid() || ::fstat(item.fd.get(), &item.st) != 0)
        return std::nullopt;
    return item;
}

std::optional<BytePath> HeldItem::presentPath() const
{
    std::string target = realPathOf(fd.get()).bytes();
    if (target.empty() || target.front() != '/')
        return std::nullopt;
    // The kernel's path can lead elsewhere by now, so it counts only when lstat finds the held
    // device and inode there.
    if (namesItem(target, st))
        return BytePath(std::move(target));
    // "/tmp/f (deleted)" is tried again as "/tmp/f".
    if (endsWithDeletedMark(target)) {
        target.resize(target.size() - kDeletedMark.size());
        // Unlinked under that name, but another hard link may still be there.
        if (namesItem(target, st))
            return BytePath(std::move(target));
    }
    return std::nullopt;
}

int HeldInFolder::open(const BytePath &path)
{
    if (path.holdsNul())
        return EINVAL;
    // Trailing slashes are dropped, but a lone "/" is kept: "/a/b//" becomes "/a/b", split into
    // "/a" and "b", and "/b" into "/" and "b"; "/" leaves an empty name and is refused.
    std::string_view clean(path.bytes());
    while (clean.size() > 1 && clean.back() == '/')
        clean.remove_suffix(1);
    const std::size_t slash = clean.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? clean : clean.substr(slash + 1);
    if (clean.empty() || clean.front() != '/' || name.empty() || name == "." || name == "..")
        return EINVAL;
    const std::string parent = slash == 0 ? std::string("/") : std::string(clean.substr(0, slash));
    // Links on the way to the folder are followed; only the final name is looked up without
    // following.
    UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return errno;
    return openIn(std::move(folder), std::string(name));
}

int HeldInFolder::openIn(UniqueFd folder, std::string name)
{
    HeldItem item;
    item.fd.reset(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!item.fd.valid() || ::fstat(item.fd.get(), &item.st) != 0)
        return errno;
    // Members change only after success: a failure leaves the earlier folder, item and name in
    // place.
    m_folder = std::move(folder);
    m_item = std::move(item);
    m_name = std::move(name);
    return 0;
}

uid_t HeldInFolder::owner() const
{
    struct stat st {};
    // Read from the descriptor now, not from the status kept at hold time, so a later change of
    // owner shows.
    return ::fstat(m_item.fd.get(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

BytePath HeldInFolder::realPath() const
{
    const std::string folder = realPathOf(m_folder.get()).bytes();
    if (folder.empty() || folder.front() != '/' || endsWithDeletedMark(folder))
        return BytePath();
    // The folder's path and the kept name, without checking that the name still leads to the item;
    // stillInPlace answers that.
    return BytePath(folder == "/" ? "/" + m_name : folder + '/' + m_name);
}

bool HeldInFolder::stillInPlace() const
{
    struct stat st {};
    // Looked up from the held folder without following a link, so a link now standing under the
    // name does not match.
    return ::fstatat(m_folder.get(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m_item.st.st_dev &&
           st.st_ino == m_item.st.st_ino;
}

} // namespace pcore
