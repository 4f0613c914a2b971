#include "platform_core/tree_rules.h"

#include "platform_core/escaped_text.h"
#include "platform_core/held_folder.h"
#include "platform_core/mount_lines.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace pcore {

std::string leftAloneLine(LeftAlone why, const BytePath &path, nlink_t names)
{
    std::string line = "Left alone: \"";
    line += escapedText(path.bytes());
    switch (why) {
    case LeftAlone::mountPoint: line += "\" is another filesystem's mount point."; break;
    case LeftAlone::sameFilesystemMount: line += "\" is a mount point of the same filesystem."; break;
    case LeftAlone::severalNames:
        line += "\" has " + std::to_string(names) + " names; the others may be outside the folder.";
        break;
    case LeftAlone::device: line += "\" is a device."; break;
    case LeftAlone::openOverlay: line += "\" is on an overlay that others may change outside its mount."; break;
    }
    return line;
}

std::string LeftAloneCount::restLine() const
{
    const long count = m_count.load(std::memory_order_relaxed);
    if (count <= max)
        return {};
    return "Left alone: " + std::to_string(count - max) + " more items were not listed.";
}

bool hardLinksProtected()
{
    char value = '0';
    const int fd = open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = ::read(fd, &value, 1) == 1;
    close(fd);
    return read && value == '1';
}

TreeRules stepRules(uid_t resetFor, bool keepDevices)
{
    return TreeRules{resetFor, keepDevices, hardLinksProtected()};
}

bool parseUserId(const char *text, uid_t &uid)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value >= static_cast<uid_t>(-1))
        return false;
    uid = static_cast<uid_t>(value);
    return true;
}

namespace {

// The verdict on a file, `names` of them, in a folder on an overlay that
// others may change outside its mount.
NameCheck onOpenOverlay(nlink_t names)
{
    return {NameCheck::severalNames, names, 0, LeftAlone::openOverlay};
}

// Whether others may rename in the folder, with its status: as the proofs
// read it when they are the folder's (`batched`), else read now.
bool mayRenameIn(int folderFd, bool batched, const NameProofs *proofs, struct stat &folder, bool &read)
{
    if (!batched)
        return othersMayRename(folderFd, folder, read);
    folder = proofs->folder();
    read = proofs->folderRead();
    return proofs->othersMayRename();
}

// The proof that `name`, whose status `named` read a count of 1, is the
// file's one name: left to the proofs when `batched`, else taken now.
void proveName(NameCheck &check, int folderFd, const struct stat &folder, const char *name, int heldFd,
               const struct stat &named, bool batched, NameProofs *proofs)
{
    if (batched)
        check.proof = static_cast<long>(proofs->add(heldFd, name, named));
    else if (const int error = proveOneName(folderFd, folder, name, heldFd, named))
        check = {NameCheck::notUnderName, 1, error};
}

} // namespace

NameCheck TreeGuard::checkNames(int folderFd, const char *name, bool follow, const struct stat &held,
                                int heldFd, NameProofs *proofs) const
{
    NameCheck check;
    if (!countDecides(held))
        return check;
    struct stat folder {};
    bool folderRead = false;
    const bool batched = proofs && proofs->folderFd() == folderFd && !follow;
    const bool mayBeRenamed = !follow && mayRenameIn(folderFd, batched, proofs, folder, folderRead);
    if (folderRead && overlayOthersMayChange(folderFd, folder.st_dev))
        return onOpenOverlay(held.st_nlink);
    if (held.st_nlink > 1) {
        check.verdict = NameCheck::severalNames;
        check.names = held.st_nlink;
        return check;
    }
    // After the count: the name in the tree, and what it leads to now (and,
    // for a link followed, then where the item it leads to is).
    struct stat named {};
    const int error = fstatat(folderFd, name, &named, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ? errno : 0;
    check = byName({held.st_dev, held.st_ino}, error, named);
    if (check.verdict == NameCheck::inTree && follow)
        return checkWhereItIs(held, heldFd);
    if (check.verdict == NameCheck::inTree && mayBeRenamed)
        proveName(check, folderFd, folder, name, heldFd, named, batched, proofs);
    return check;
}

// The folder that holds the item is found by the path the kernel gives the
// held descriptor; whatever stands there is checked by its inode and count
// as any name, and the wait and the entry prove the rest. The link led to
// the held inode just before: an item not found there was moved or
// replaced, not gone.
NameCheck TreeGuard::checkWhereItIs(const struct stat &held, int heldFd) const
{
    const BytePath path = realPathOf(heldFd);
    if (path.empty())
        return {NameCheck::notUnderName, 1, ENAMETOOLONG};
    std::string name;
    const UniqueFd folder(openHoldingFolder(path, name));
    NameCheck check = folder.valid() ? checkNames(folder.get(), name.c_str(), false, held, heldFd)
                                     : NameCheck{NameCheck::notUnderName, 1, errno};
    if (check.verdict == NameCheck::notUnderName && check.error == ENOENT)
        check.error = ESTALE;
    return check;
}

int TreeGuard::checkHeld(int folderFd, const char *name, int heldFd, const HeldIdentity &held, Examined &now,
                         NameCheck &names, NameProofs *proofs) const
{
    names = {};
    if (m_rules.resetFor != 0 && m_rules.hardLinksProtected) {
        if (const int error = examine(heldFd, "", false, now))
            return error;
        if (!countDecides(now.st))
            return 0;
    }
    // The name and the count in one read: the count is the held inode's
    // only while the name leads to it.
    struct stat folder {};
    bool folderRead = false;
    const bool batched = proofs && proofs->folderFd() == folderFd;
    const bool mayBeRenamed = mayRenameIn(folderFd, batched, proofs, folder, folderRead);
    Examined named;
    const int error = examine(folderFd, name, false, named);
    names = byName(held, error, named.st);
    if (names.verdict != NameCheck::notUnderName && countDecides(named.st) && folderRead &&
        overlayOthersMayChange(folderFd, folder.st_dev))
        names = onOpenOverlay(named.st.st_nlink);
    if (names.verdict == NameCheck::inTree && mayBeRenamed && countDecides(named.st))
        proveName(names, folderFd, folder, name, heldFd, named.st, batched, proofs);
    if (names.verdict != NameCheck::notUnderName)
        now = named;
    if (names.verdict == NameCheck::severalNames && !countDecides(now.st))
        names = {};
    return 0;
}

NameCheck TreeGuard::settled(const NameCheck &check, const NameProofs &proofs)
{
    if (check.proof < 0)
        return check;
    if (const int error = proofs.result(static_cast<std::size_t>(check.proof)))
        return {NameCheck::notUnderName, 1, error};
    NameCheck proved = check;
    proved.proof = -1;
    return proved;
}

NameCheck TreeGuard::byName(const HeldIdentity &held, int error, const struct stat &named)
{
    NameCheck check;
    if (error != 0) {
        check.verdict = NameCheck::notUnderName;
        check.error = error;
    } else if (named.st_dev != held.device || named.st_ino != held.inode) {
        check.verdict = NameCheck::notUnderName;
        check.error = ESTALE;
    } else if (named.st_nlink > 1) {
        // Linked again meanwhile, or from the start: the other name may be anywhere.
        check.verdict = NameCheck::severalNames;
        check.names = named.st_nlink;
    }
    return check;
}

int examine(int folderFd, const char *name, bool follow, Examined &out)
{
    struct statx sx {};
    const int flags = AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW) |
                      (*name ? 0 : AT_EMPTY_PATH);
    if (statx(folderFd, name, flags, STATX_BASIC_STATS, &sx) != 0)
        return errno;
    out = {};
    struct stat &st = out.st;
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    out.attributes = sx.stx_attributes;
    out.attributesMask = sx.stx_attributes_mask;
    out.mountRoot = mountRootOf(sx).value_or(false);
    return 0;
}

std::optional<bool> mountRootOf(const struct statx &status)
{
    if (!(status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return std::nullopt;
    return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

} // namespace pcore
