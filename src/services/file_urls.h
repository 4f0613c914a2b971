// Items named as file URLs, in the platform's own spelling.
#pragma once

#include "platform_core/byte_path.h"

#include <QString>

#include <optional>

class QUrl;

namespace FileUrls {

// The "file://" URL text of a path, percent-encoded as the platform writes
// it; a folder's ends with "/". "" for a path that makes no URL.
QString fileUrlText(const QString &path, bool isFolder);

// The path of an item on this computer that the URL names, as bytes: a "file:" URL with no host, "localhost" or this computer's
// own name. Nothing for any other URL: another scheme, or a file on another
// computer ("file://otherhost/tmp/Q" is not the local /tmp/Q).
std::optional<pcore::BytePath> localPath(const QUrl &url);

// Why a path handed over (a URL, a second start, a drop, a stored item) is
// no item's, or "": one holding a NUL byte would be opened only up to it.
QString nulRefusal(const pcore::BytePath &path);

} // namespace FileUrls
