// Where the helper programs (kthelper, xattr, chflags) live.
#pragma once

#include <QString>

#include <string>

// `executableFolder` when it holds a kthelper file, otherwise
// ../libexec/tallowmere beside it (the installed layout), cleaned.
std::string helperFolderFor(const std::string &executableFolder);
QString helperFolderFor(const QString &executableFolder);
