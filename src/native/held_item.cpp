/*
 * Implements HeldItem. open splits an absolute path into its parent folder and last name, opens
 * both as O_PATH descriptors (the item with O_NOFOLLOW) and records the item's device and inode.
 * The object owns both descriptors and closes them when destroyed. realPath and stillInPlace then
 * work from the held folder and the name, and stillInPlace compares what it finds with the
 * recorded identity.
 */
#include "native/held_item.h"

#include "platform_core/held_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

HeldItem::HeldItem(int folder, int item, QByteArray name, dev_t device, ino_t inode)
    : m_folder(folder), m_item(item), m_name(std::move(name)), m_device(device), m_inode(inode)
{
}

HeldItem::~HeldItem()
{
    ::close(m_item);
    ::close(m_folder);
}

std::unique_ptr<HeldItem> HeldItem::open(const QByteArray &path, QString *errorText)
{
    QByteArray clean = path;
    // Trailing slashes are dropped, so "/a/b/" holds "b" in "/a". A lone "/" stays as it is and is
    // then refused, having no name.
    while (clean.size() > 1 && clean.endsWith('/'))
        clean.chop(1);
    const qsizetype slash = clean.lastIndexOf('/');
    const QByteArray name = clean.mid(slash + 1);
    if (!clean.startsWith('/') || name.isEmpty() || name == "." || name == "..") {
        if (errorText)
            *errorText = QStringLiteral("The item has no folder of its own.");
        return nullptr;
    }
    // A name right under the root gets "/" as its folder, not an empty path.
    const QByteArray parent = slash == 0 ? QByteArray("/") : clean.left(slash);
    const int folder = ::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        if (errorText)
            *errorText = reason(errno);
        return nullptr;
    }
    const int item = ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (item < 0 || ::fstat(item, &st) != 0) {
        // errno is saved before close can change it.
        const int error = errno;
        if (item >= 0)
            ::close(item);
        ::close(folder);
        if (errorText)
            *errorText = reason(error);
        return nullptr;
    }
    return std::unique_ptr<HeldItem>(new HeldItem(folder, item, name, st.st_dev, st.st_ino));
}

QByteArray HeldItem::realPath() const
{
    const QByteArray folder = QByteArray::fromStdString(pcore::realPathOf(m_folder).bytes());
    // An empty or relative folder path, or one marked " (deleted)", means the folder no longer has
    // a place, so no path is given.
    if (folder.isEmpty() || !folder.startsWith('/') || folder.endsWith(" (deleted)"))
        return {};
    return folder == "/" ? "/" + m_name : folder + '/' + m_name;
}

uid_t HeldItem::owner() const
{
    struct stat st {};
    return ::fstat(m_item, &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

bool HeldItem::stillInPlace() const
{
    struct stat st {};
    return ::fstatat(m_folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m_device &&
           st.st_ino == m_inode;
}

} // namespace native
