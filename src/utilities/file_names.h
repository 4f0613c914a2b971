// Names and paths of file system items. Items are named by their native path.
#pragma once

#include "native/object.h"

#include <QString>
#include <string>
#include <string_view>

namespace TAV2020 {

// The name without the last "." and what follows it; a name without "."
// comes back unchanged ("archive.tar.gz" → "archive.tar", ".hidden" → "").
std::string nameWithoutExtension(std::string_view name);
QString nameWithoutExtension(const QString &name);

// The item's file URL (autoreleased), 0 for an empty path.
native::Handle NSURL(const QString &path);

// The text with the first occurrence of the user's home folder that stands
// as a whole path (at the start of the text or after a blank, quote or
// opening bracket, and followed by "/" or the end) replaced by "~". The home
// folder is read on the first call.
QString shortpath(const QString &text);

} // namespace TAV2020
