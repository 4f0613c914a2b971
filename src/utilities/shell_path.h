// The shell path of a file: the POSIX single-quoted form that no name can
// break out of, for command lines run through /bin/sh.
#pragma once

#include <QString>
#include <string>

namespace TAV2020 {

// 'path' with every ' written as '\'' (bytes in, bytes out).
std::string shellPath(const std::string &path);
QString shellPath(const QString &path);

} // namespace TAV2020
