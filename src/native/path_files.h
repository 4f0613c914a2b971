// Folders and files reached by a path in the program's byte-exact form
// (native_path.h), so a path whose names are not UTF-8 reaches the same item.
#pragma once

#include <QFile>
#include <QString>

#include <sys/types.h>

namespace native {

// Makes every missing folder of the path with the mode. True when the path
// is a folder at the end; errno tells why not.
bool makeFolders(const QString &path, mode_t mode);

// Opens the file at the path into file (which must not be open): ReadOnly,
// or WriteOnly with Append (created with mode when missing). False with
// errno set when the system refuses.
bool openFile(QFile &file, const QString &path, QIODevice::OpenMode openMode, mode_t mode = 0644);

// Whether an item is at the path, and whether it is a folder (both follow
// a final link).
bool itemExists(const QString &path);
bool folderExists(const QString &path);

} // namespace native
