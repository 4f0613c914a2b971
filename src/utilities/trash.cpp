/*
 * Passes trashing on to the native layer and deletes items outright through the standard
 * filesystem library.
 */
#include "utilities/trash.h"

#include "native/native_path.h"
#include "native/trash.h"


#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace TAV2020 {

std::optional<QString> moveToTrash(const QString &path, QString &error)
{
    return native::moveToTrash(path, error);
}

bool deleteViaNSWorkspace(const QString &path, QString &error)
{
    const std::string bytes = native::pathBytes(path).toStdString();
    struct stat st {};
    // remove_all reports no error for a missing path, so checking first makes a missing item a
    // failure; lstat also accepts a link whose target is gone.
    if (lstat(bytes.c_str(), &st) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    std::error_code failure;
    // remove_all removes links themselves, not what they point to, and reports through failure
    // instead of throwing.
    std::filesystem::remove_all(bytes, failure);
    if (failure) {
        error = QString::fromLocal8Bit(failure.message().c_str());
        return false;
    }
    return true;
}

} // namespace TAV2020
