/*
 * Converts between paths and file URLs with the platform's URL type, and checks paths handed in
 * from outside.
 */
#include "services/file_urls.h"

#include "native/native_path.h"
#include "native/values.h"

#include <QSysInfo>
#include <QUrl>

namespace FileUrls {

QString fileUrlText(const QString &path, bool isFolder)
{
    const auto url = native::NSURL::fileURLWithPath(path, isFolder);
    return url ? url->absoluteString() : QString();
}

std::optional<pcore::BytePath> localPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString host = url.host();
    // An empty host passes, and so do "localhost" and this machine's own host name, both compared
    // without regard to case.
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0
        && host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    pcore::BytePath path = native::bytePathFromFileURL(url);
    // A URL that yields no path bytes gives nothing rather than an empty path.
    if (path.empty())
        return std::nullopt;
    return path;
}

QString nulRefusal(const pcore::BytePath &path)
{
    // The empty text is what marks a path without a NUL as acceptable.
    if (!path.holdsNul())
        return {};
    return QLatin1Char('"') + native::displayPath(path)
           + QStringLiteral("\" is no item's path: a name cannot hold a NUL byte.");
}

} // namespace FileUrls
