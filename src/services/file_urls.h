// Items named as file URLs, in the platform's own spelling.
#pragma once

#include <QString>

namespace FileUrls {

// The "file://" URL text of a path, percent-encoded as the platform writes
// it; a folder's ends with "/". "" for a path that makes no URL.
QString fileUrlText(const QString &path, bool isFolder);

} // namespace FileUrls
