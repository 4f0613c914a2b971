/*
 * Opens the engine's cache folder and its Updates folder through held descriptors, and refuses
 * them when another user could change them or any folder above them. openChain makes the cache
 * home, checks the folders above it with chainIsPrivate, then opens each level with openPrivate
 * relative to its parent's descriptor. open is the public entry point; it reports through an
 * optional flag whether a refusal was for safety. discardArchive and writeFailure turn removal and
 * write errors into sentences for the window.
 */
#include "update_engine/update_folders.h"

#include "native/native_path.h"
#include "native/path_files.h"
#include "native/user_folders.h"
#include "platform_core/own_folder.h"
#include "platform_core/path_items.h"
#include "utilities/app_info.h"
#include "utilities/trash.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateFolders {

namespace {

// strerror's text is decoded from the local 8-bit encoding.
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Ownership is compared with the effective user id, the id that file permissions are checked
// against.
bool ownedByUs(const struct stat &st)
{
    return st.st_uid == ::geteuid();
}

bool writableByOthers(const struct stat &st)
{
    // 022 is the group-write and other-write bits: mode 0775 has 0020 set and counts as writable
    // by others, while 0755 does not.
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
pcore::UniqueFd openPrivate(int parent, const pcore::BytePath &parentPath, const std::string &name, bool tighten,
                            QString &error, bool &unsafe)
{
    const QString path = native::pathFromBytes(parentPath / name);
    pcore::OwnFolder folder = pcore::openOwnFolder(parent, name);
    switch (folder.fault) {
    case pcore::OwnFolder::Fault::none:
        break;
    case pcore::OwnFolder::Fault::cannotMake:
        error = QStringLiteral("\"%1\" cannot be made: %2. Please make \"%3\" writable for you, then try again.")
                    .arg(path, errnoText(folder.error), native::pathFromBytes(parentPath));
        return {};
    case pcore::OwnFolder::Fault::isLink:
        // unsafe is set only for a link, another owner or a folder others can write; the other
        // faults leave it unchanged, so the caller sees a plain failure.
        unsafe = true;
        error = QStringLiteral("\"%1\" is a link to another place, not a folder of its own. Updates are kept "
                               "only in a folder that belongs to you and that nobody else can change. Please "
                               "remove the link (the folder is made again at the next check), then try again.")
                    .arg(path);
        return {};
    case pcore::OwnFolder::Fault::notFolder:
        // Something of ours in the way: no danger, only no folder.
        error = QStringLiteral("\"%1\" is not a folder. Please remove it (the folder is made again at the "
                               "next check), then try again.")
                    .arg(path);
        return {};
    case pcore::OwnFolder::Fault::cannotOpen:
        error = QStringLiteral("\"%1\" cannot be opened: %2.").arg(path, errnoText(folder.error));
        return {};
    }
    // st describes the folder that is actually held, so the checks below apply to the descriptor
    // that is returned.
    const struct stat &st = folder.st;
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
        pcore::changeModeHeld(folder.fd.get(), 0700);
    return std::move(folder.fd);
}

// Declared here so that open, defined before it, can call it.
std::optional<Opened> openChain(bool withUpdates, QString &error, bool &unsafe);

} // namespace

bool chainIsPrivate(int folderFd, QString &error)
{
    QString refusal;
    const auto isPrivate = [&](const pcore::BytePath &path, const struct stat &st) {
        const QString here = native::pathFromBytes(path);
        // A folder owned by root passes, as does one of our own; any other owner stops the walk.
        if (st.st_uid != 0 && !ownedByUs(st)) {
            refusal = QStringLiteral("\"%1\" belongs to another user, who could swap an update kept below it before "
                                     "it is installed. Please keep the cache folder (XDG_CACHE_HOME) in a folder of "
                                     "your own, then try again.")
                          .arg(here);
            return false;
        }
        // Others may write in a shared folder only when it is sticky: they
        // cannot rename or remove what is ours in it.
        if (writableByOthers(st) && (st.st_mode & S_ISVTX) == 0) {
            refusal = QStringLiteral("\"%1\" can be changed by other users, who could swap an update kept below "
                                     "it before it is installed. Please make it writable only by you (chmod go-w "
                                     "\"%1\"), then try again.")
                          .arg(here);
            return false;
        }
        return true;
    };
    pcore::BytePath at;
    int why = 0;
    // isPrivate is called for each folder going up; stopped means it returned false and refusal
    // holds its sentence, while at and why name the folder that could not be opened.
    switch (pcore::walkFoldersAbove(folderFd, isPrivate, at, why)) {
    case pcore::FolderChain::done:
        return true;
    case pcore::FolderChain::stopped:
        error = refusal;
        return false;
    case pcore::FolderChain::removed:
        error = QStringLiteral("The folder for updates has been removed. Please try again.");
        return false;
    case pcore::FolderChain::cannotOpen:
        error = QStringLiteral("\"%1\" cannot be opened: %2.").arg(native::pathFromBytes(at), errnoText(why));
        return false;
    }
    return false;
}

std::optional<Opened> open(bool withUpdates, QString &error, bool *unsafe)
{
    // A local flag is used so that callers may pass no pointer for unsafe.
    bool refused = false;
    std::optional<Opened> opened = openChain(withUpdates, error, refused);
    if (unsafe)
        *unsafe = refused;
    return opened;
}

namespace {

std::optional<Opened> openChain(bool withUpdates, QString &error, bool &unsafe)
{
    const QString base = native::cachesFolder();
    const QString id = TAV2020::infoBundleIdentifier();
    // Without a cache home or a bundle identifier there is no path to build, so nothing is made.
    if (base.isEmpty() || id.isEmpty()) {
        error = QStringLiteral("There is no folder for updates: the cache folder is not known.");
        return std::nullopt;
    }
    // The cache home is the user's own choice: a link to it is followed.
    native::makeFolders(base, 0700);
    const pcore::BytePath homePath = native::bytePath(base);
    int why = 0;
    const pcore::UniqueFd home = pcore::openFolder(homePath, why);
    if (!home.valid()) {
        error = QStringLiteral("The cache folder \"%1\" cannot be opened: %2. Please make it a folder of yours, "
                               "then try again.")
                    .arg(base, errnoText(why));
        return std::nullopt;
    }
    // A refused chain above the cache home counts as unsafe, like a refused folder.
    if (!chainIsPrivate(home.get(), error)) {
        unsafe = true;
        return std::nullopt;
    }
    const std::string idName = native::bytePath(id).bytes();
    Opened opened;
    opened.cachePath = homePath / idName;
    // Opened relative to the held cache home, so the name is looked up in the folder that was
    // checked and not through the path again.
    opened.cache = openPrivate(home.get(), homePath, idName, false, error, unsafe);
    if (!opened.cache.valid())
        return std::nullopt;
    if (withUpdates) {
        const std::string updates = "Updates";
        opened.updatesPath = opened.cachePath / updates;
        // Opened relative to the cache folder's descriptor, with tightening, since downloaded
        // archives are kept here.
        opened.updates = openPrivate(opened.cache.get(), opened.cachePath, updates, true, error, unsafe);
        if (!opened.updates.valid())
            return std::nullopt;
    }
    return opened;
}

} // namespace

bool discardArchive(const QString &file, const QString &updatesFolder, QString &error)
{
    const QFileInfo info(file);
    // Both paths are cleaned as text, so "/c/Updates/" and "/c/x/../Updates" both match a file
    // "/c/Updates/a.zip"; a file in any other folder is refused.
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(updatesFolder)) {
        error = QStringLiteral("\"%1\" is not in the update folder.").arg(file);
        return false;
    }
    const pcore::BytePath path = native::bytePath(file);
    struct stat st {};
    if (const int why = pcore::statusOf(path, st); why != 0) {
        error = errnoText(why);
        return false;
    }
    // A link is removed as the link itself and its target is never touched.
    if (S_ISLNK(st.st_mode)) {
        const int why = pcore::removeLink(path);
        if (why == 0)
            return true;
        error = errnoText(why);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("\"%1\" is not a file.").arg(file);
        return false;
    }
    // moveToTrash returns a value only when the file was moved, and sets error when it was not.
    return TAV2020::moveToTrash(file, error).has_value();
}

QString writeFailure(int error, const QString &folder, const QString &file)
{
    // A quota that is used up reads like a full disk; any error not listed here falls back to the
    // system's own text.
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
