#include "native/trash.h"

#include "native/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace native {

std::optional<QString> moveToTrash(const QString &path, QString &error)
{
    // Qt puts the Trash in the current folder when the data folder is
    // missing: make sure it exists, private as the Trash must be.
    const QString data = applicationDataFolder();
    if (data.isEmpty() || !QDir().mkpath(data)) {
        error = QStringLiteral("There is no folder for the Trash.");
        return std::nullopt;
    }
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        error = QStringLiteral("No such file or directory");
        return std::nullopt;
    }
    QFile item(path);
    if (!item.moveToTrash()) {
        error = item.errorString();
        return std::nullopt;
    }
    return QFileInfo(item.fileName()).absoluteFilePath();
}

} // namespace native
