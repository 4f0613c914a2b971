#include "services/file_urls.h"

#include "native/values.h"

namespace FileUrls {

QString fileUrlText(const QString &path, bool isFolder)
{
    const auto url = native::NSURL::fileURLWithPath(path, isFolder);
    return url ? url->absoluteString() : QString();
}

} // namespace FileUrls
