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

std::optional<QString> localPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0
        && host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString path = native::pathFromFileURL(url);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace FileUrls
