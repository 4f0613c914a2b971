/*
 * Finds the application's own data and caches folders by joining a system base folder with the
 * bundle identifier, and makes each folder when it is missing. Both lookups share ownFolderIn and
 * makeFolder. The support folder is kept in a function-local static after the first lookup that
 * finds it, while the caches folder is looked up again on every call and reports its failures
 * through the error argument.
 */
#include "utilities/app_folders.h"

#include "native/path_files.h"
#include "native/system_log.h"
#include "native/user_folders.h"
#include "utilities/app_info.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace TAV2020 {

namespace {

// The folder named by the bundle identifier inside base, or nothing.
std::optional<QString> ownFolderIn(const QString &base)
{
    const QString id = infoBundleIdentifier();
    if (base.isEmpty() || id.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(base + QLatin1Char('/') + id);
}

// Makes the folder with its parents, byte for byte; 0 (also when it is
// there) or the errno of the failure.
int makeFolder(const QString &folder)
{
    errno = 0;
    if (native::makeFolders(folder, 0777))
        return 0;
    // When makeFolders fails without setting errno, EEXIST is answered instead, so a failure is
    // never reported as 0.
    return errno != 0 ? errno : EEXIST;
}

} // namespace

std::optional<QString> folderAppSupport()
{
    static std::optional<QString> mSupportfolder;
    if (mSupportfolder)
        return mSupportfolder;
    // The static is assigned before the check, so a lookup that finds nothing leaves it empty and
    // the next call looks again.
    mSupportfolder = ownFolderIn(native::applicationDataFolder());
    if (!mSupportfolder) {
        native::systemLog(QStringLiteral("TAV2020.folderAppSupport Application Support folder is NIL."));
        return std::nullopt;
    }
    // A folder that cannot be made is only logged; its path stays cached and is still returned.
    if (int code = makeFolder(*mSupportfolder))
        native::systemLog(QStringLiteral("TAV2020.folderAppSupport Application Support folder, "
                                         "couldn't be created: ") + QString::number(code));
    return mSupportfolder;
}

std::optional<QString> folderCaches(QString &error)
{
    std::optional<QString> folder = ownFolderIn(native::cachesFolder());
    if (!folder) {
        error = QStringLiteral("Not supported on ") + infoOSVersion();
        return std::nullopt;
    }
    if (int code = makeFolder(*folder)) {
        error = QString::fromLocal8Bit(std::strerror(code));
        return std::nullopt;
    }
    return folder;
}

} // namespace TAV2020
