/*
 * Carries out atomic saves on native paths. A private replacement folder is made beside the
 * destination, the new bytes are written to a file in it, and native::replaceItem puts that file
 * in the destination's place. bytes and text convert between QString and native path bytes, and
 * removeTemporary undoes a failed attempt. writeToFile only serialises the JSON and passes it to
 * writeBytesToFile. When no folder can be made beside the destination, writeBytesToFile uses one
 * under the system temporary folder.
 */
#include "utilities/atomic_write.h"

#include "native/item_replacement.h"
#include "native/native_path.h"
#include "native/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace TAV2020 {

namespace {

std::string bytes(const QString &path)
{
    return native::pathBytes(path).toStdString();
}

QString text(const std::string &path)
{
    return native::pathFromBytes(path);
}

std::optional<QString> replacementFolder(const QString &base, QString &error, int *errorNumber = nullptr)
{
    std::string reason;
    auto folder = native::makeItemReplacementFolder(bytes(base), reason);
    if (!folder) {
        // errno is read right after the failed call, before later calls can overwrite it.
        if (errorNumber)
            *errorNumber = errno;
        error = QStringLiteral("Temp: ") + QString::fromLocal8Bit(reason.c_str());
        return std::nullopt;
    }
    return text(*folder);
}

void removeTemporary(const QString &file)
{
    ::unlink(bytes(file).c_str());
    // The file is unlinked first and its folder removed after; the results of both steps are
    // ignored.
    native::removeItemReplacementFolder(bytes(QFileInfo(file).path()));
}

} // namespace

std::optional<QString> atomicSaveLocation(const std::optional<QString> &destination, bool create,
                                          QString &error, int *errorNumber)
{
    Q_UNUSED(create) // the folder is always made: an unmade one could be taken by another
    QString base;
    if (destination) {
        base = *destination;
    } else {
        // With no destination the base is the Desktop folder, or the home folder when the Desktop
        // is empty or not a directory; ENOENT is reported only when the home folder is empty too.
        base = native::desktopFolder();
        if (base.isEmpty() || !QFileInfo(base).isDir())
            base = native::homeFolder();
        if (base.isEmpty()) {
            if (errorNumber)
                *errorNumber = ENOENT;
            error = QStringLiteral("Destination: ") + QString::fromLocal8Bit(std::strerror(ENOENT));
            return std::nullopt;
        }
    }
    // The base is made absolute and cleaned first, so a relative destination is resolved against
    // the current directory.
    return replacementFolder(QDir::cleanPath(QDir(base).absolutePath()), error, errorNumber);
}

bool atomicSaveReplace(const QString &destination, const QString &replacement, QString &error)
{
    // The folder is derived up front but removed only after replaceItem succeeds; on failure both
    // the replacement file and its folder stay for the caller.
    const QString folder = QFileInfo(replacement).path();
    std::string reason;
    if (!native::replaceItem(bytes(destination), bytes(replacement), reason)) {
        error = QString::fromLocal8Bit(reason.c_str());
        return false;
    }
    native::removeItemReplacementFolder(bytes(folder));
    return true;
}

bool writeToFile(const QJsonDocument &json, const QString &destination, QString &error,
                 bool compact)
{
    return writeBytesToFile(json.toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented), destination,
                            error);
}

bool writeBytesToFile(const QByteArray &data, const QString &destination, QString &error)
{
    QString locationError;
    std::optional<QString> folder = atomicSaveLocation(destination, true, locationError);
    if (!folder) {
        // A private folder in the shared temporary folder, never that folder itself.
        folder = replacementFolder(QDir::tempPath() + QLatin1Char('/') +
                                       QFileInfo(destination).fileName(),
                                   locationError);
        if (!folder) {
            error = locationError;
            return false;
        }
    }
    // The temporary file takes the destination's file name inside the replacement folder, for
    // example "<folder>/settings.json".
    const QString temporary = *folder + QLatin1Char('/') + QFileInfo(destination).fileName();
    // Only a file written and synced whole may take the destination's place.
    std::string reason;
    int code = 0;
    if (!native::writeNewFile(bytes(temporary), std::string_view(data.constData(), size_t(data.size())), reason,
                              &code)) {
        // The error text is the native error code, a space, then the reason.
        error = QString::number(code) + QLatin1Char(' ') + QString::fromLocal8Bit(reason.c_str());
        removeTemporary(temporary);
        return false;
    }
    if (!atomicSaveReplace(destination, temporary, error)) {
        // After a refused replace, the temporary file and its folder are removed and the
        // destination is left untouched.
        removeTemporary(temporary);
        return false;
    }
    return true;
}

} // namespace TAV2020
