#include "update_engine/update_folders.h"

#include "native/native_path.h"
#include "native/path_files.h"
#include "native/user_folders.h"
#include "utilities/app_info.h"
#include "utilities/trash.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateFolders {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool ownedByUs(const struct stat &st)
{
    return st.st_uid == ::geteuid();
}

bool writableByOthers(const struct stat &st)
{
    return (st.st_mode & 022) != 0;
}

QString notPrivate(const QString &path)
{
    return QStringLiteral("\"%1\" can be written by other users, so an update kept in it could be swapped "
                          "before it is installed. Please make it writable only by you (chmod 700 \"%1\"), "
                          "then try again.")
        .arg(path);
}

QString otherOwner(const QString &path)
{
    return QStringLiteral("\"%1\" belongs to another user, so an update kept in it could be swapped before it "
                          "is installed. Please remove it (it is made again at the next check), then try again.")
        .arg(path);
}

// Opens (making it when missing) the folder name inside the held parent,
// never through a link, and checks that it is ours and private.
pcore::UniqueFd openPrivate(int parent, const QString &parentPath, const QString &name, bool tighten,
                            QString &error, bool &unsafe)
{
    const QByteArray bytes = native::pathBytes(name);
    const QString path = parentPath + u'/' + name;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    pcore::UniqueFd fd(::openat(parent, bytes.constData(), flags));
    if (!fd.valid() && errno == ENOENT) {
        if (::mkdirat(parent, bytes.constData(), 0700) != 0 && errno != EEXIST) {
            const int why = errno;
            error = QStringLiteral("\"%1\" cannot be made: %2. Please make \"%3\" writable for you, then try again.")
                        .arg(path, errnoText(why), parentPath);
            return {};
        }
        fd.reset(::openat(parent, bytes.constData(), flags));
    }
    if (!fd.valid()) {
        const int why = errno;
        struct stat st {};
        unsafe = true;
        if (::fstatat(parent, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            error = QStringLiteral("\"%1\" is a link to another place, not a folder of its own. Updates are kept "
                                   "only in a folder that belongs to you and that nobody else can change. Please "
                                   "remove the link (the folder is made again at the next check), then try again.")
                        .arg(path);
        else if (why == ENOTDIR || (why == 0 && !S_ISDIR(st.st_mode))) {
            // Something of ours in the way: no danger, only no folder.
            unsafe = false;
            error = QStringLiteral("\"%1\" is not a folder. Please remove it (the folder is made again at the "
                                   "next check), then try again.")
                        .arg(path);
        } else {
            unsafe = false;
            error = QStringLiteral("\"%1\" cannot be opened: %2.").arg(path, errnoText(why));
        }
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = QStringLiteral("\"%1\" cannot be opened: %2.").arg(path, errnoText(errno));
        return {};
    }
    if (!ownedByUs(st)) {
        unsafe = true;
        error = otherOwner(path);
        return {};
    }
    if (writableByOthers(st)) {
        unsafe = true;
        error = notPrivate(path);
        return {};
    }
    // Downloads are nobody else's business: the update folder is 0700.
    if (tighten && (st.st_mode & 077) != 0)
        ::fchmod(fd.get(), 0700);
    return fd;
}

std::optional<Held> openChain(bool withUpdates, QString &error, bool &unsafe);

} // namespace

bool chainIsPrivate(int folderFd, QString &error)
{
    const pcore::BytePath real = pcore::realPathOf(folderFd);
    if (real.empty() || real.bytes().front() != '/') {
        error = QStringLiteral("The folder for updates has been removed. Please try again.");
        return false;
    }
    const std::string &path = real.bytes();
    pcore::UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string shown = "/";
    std::size_t at = 1;
    for (;;) {
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            error = QStringLiteral("\"%1\" cannot be opened: %2.")
                        .arg(native::pathFromBytes(shown), errnoText(errno));
            return false;
        }
        const QString here = native::pathFromBytes(shown);
        if (st.st_uid != 0 && !ownedByUs(st)) {
            error = QStringLiteral("\"%1\" belongs to another user, who could swap an update kept below it before "
                                   "it is installed. Please keep the cache folder (XDG_CACHE_HOME) in a folder of "
                                   "your own, then try again.")
                        .arg(here);
            return false;
        }
        // Others may write in a shared folder only when it is sticky: they
        // cannot rename or remove what is ours in it.
        if (writableByOthers(st) && (st.st_mode & S_ISVTX) == 0) {
            error = QStringLiteral("\"%1\" can be changed by other users, who could swap an update kept below it "
                                   "before it is installed. Please make it writable only by you (chmod go-w \"%1\"), "
                                   "then try again.")
                        .arg(here);
            return false;
        }
        if (at >= path.size())
            return true;
        const std::size_t slash = path.find('/', at);
        const std::string name = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? path.size() : slash + 1;
        if (name.empty())
            continue;
        fd.reset(::openat(fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        shown = shown.size() > 1 ? shown + '/' + name : shown + name;
    }
}

std::optional<Held> open(bool withUpdates, QString &error, bool *unsafe)
{
    bool refused = false;
    std::optional<Held> held = openChain(withUpdates, error, refused);
    if (unsafe)
        *unsafe = refused;
    return held;
}

namespace {

std::optional<Held> openChain(bool withUpdates, QString &error, bool &unsafe)
{
    const QString base = native::cachesFolder();
    const QString id = TAV2020::infoBundleIdentifier();
    if (base.isEmpty() || id.isEmpty()) {
        error = QStringLiteral("There is no folder for updates: the cache folder is not known.");
        return std::nullopt;
    }
    // The cache home is the user's own choice: a link to it is followed.
    native::makeFolders(base, 0700);
    pcore::UniqueFd home(::open(native::pathBytes(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home.valid()) {
        error = QStringLiteral("The cache folder \"%1\" cannot be opened: %2. Please make it a folder of yours, "
                               "then try again.")
                    .arg(base, errnoText(errno));
        return std::nullopt;
    }
    if (!chainIsPrivate(home.get(), error)) {
        unsafe = true;
        return std::nullopt;
    }
    Held held;
    held.cachePath = base + u'/' + id;
    held.cache = openPrivate(home.get(), base, id, false, error, unsafe);
    if (!held.cache.valid())
        return std::nullopt;
    if (withUpdates) {
        held.updatesPath = held.cachePath + QStringLiteral("/Updates");
        held.updates = openPrivate(held.cache.get(), held.cachePath, QStringLiteral("Updates"), true, error, unsafe);
        if (!held.updates.valid())
            return std::nullopt;
    }
    return held;
}

} // namespace

bool discardArchive(const QString &file, const QString &updatesFolder, QString &error)
{
    const QFileInfo info(file);
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(updatesFolder)) {
        error = QStringLiteral("\"%1\" is not in the update folder.").arg(file);
        return false;
    }
    const QByteArray bytes = native::pathBytes(file);
    struct stat st {};
    if (::lstat(bytes.constData(), &st) != 0) {
        error = errnoText(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        if (::unlink(bytes.constData()) == 0)
            return true;
        error = errnoText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("\"%1\" is not a file.").arg(file);
        return false;
    }
    return TAV2020::moveToTrash(file, error).has_value();
}

QString writeFailure(int error, const QString &folder, const QString &file)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("The disk that holds \"%1\" is full. Please make room on it, then try again.").arg(folder);
    case EFBIG:
        return QStringLiteral("\"%1\" cannot grow any further in \"%2\": the system limits the size of the files "
                              "this program may write.")
            .arg(file, folder);
    case EROFS:
        return QStringLiteral("\"%1\" is on a disk that cannot be written to.").arg(folder);
    case EACCES:
    case EPERM:
        return QStringLiteral("\"%1\" cannot be written to. Please make it writable for you, then try again.")
            .arg(folder);
    default:
        break;
    }
    return QStringLiteral("Cannot write \"%1\" in \"%2\": %3.").arg(file, folder, errnoText(error));
}

} // namespace UpdateFolders
