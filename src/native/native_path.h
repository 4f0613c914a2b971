// Paths as the kernel has them are bytes, which need not be UTF-8. An item's
// path travels as pcore::BytePath; where Qt wants a path as text, the
// program uses a QString that keeps every byte: valid UTF-8 is
// decoded as usual, and each byte of an invalid sequence becomes the code
// point U+DC00 + byte (a lone low surrogate, which no valid UTF-8 yields).
// Convert with these functions only; QFile::encodeName, QFileInfo and
// QUrl::toLocalFile lose such bytes.
#pragma once

#include "platform_core/byte_path.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <string>

namespace native {

QString pathFromBytes(const QByteArray &bytes);
inline QString pathFromBytes(const std::string &bytes) { return pathFromBytes(QByteArray::fromStdString(bytes)); }
QByteArray pathBytes(const QString &path);
// The same, as the platform core's path type.
inline QString pathFromBytes(const pcore::BytePath &path) { return pathFromBytes(path.bytes()); }
inline pcore::BytePath bytePath(const QString &path) { return pcore::BytePath(pathBytes(path).toStdString()); }

// The path made absolute against the working folder as the kernel names it
// (every byte kept; QDir::currentPath and QFileInfo lose such bytes), then
// cleaned as QDir::cleanPath does, but that ".." above "/" is "/". "" stays "".
pcore::BytePath absolutePath(const pcore::BytePath &path);

// True when the bytes are UTF-8 throughout (a path without a kept byte).
bool isUtf8(const pcore::BytePath &path);

// True when the path holds a byte that is not part of valid UTF-8.
bool hasKeptBytes(const QString &path);

// The path for people, on one line, escaped as every line of the programs
// escapes a name (pcore::escapedText): a kept byte shows as \xHH, never as
// U+FFFD, so that two names never look alike.
QString displayPath(const QString &path);
QString displayPath(const pcore::BytePath &path);
// Text for the run log whose names were shown by displayPath already, escaped
// the same way but for its own backslashes, double quotes, line feeds and tabs.
QString logText(const QString &text);
// A shown text as a window title: Qt takes "[*]" in a title for the place
// of its modified mark and drops it, but shows "[*][*]" as "[*]".
QString windowTitleText(const QString &text);

// A file URL of the path with every byte kept (percent-encoded), and back;
// pathFromFileURL answers "" for a URL that is not a local file.
QUrl fileURL(const QString &path);
QUrl fileURL(const pcore::BytePath &path);
QString pathFromFileURL(const QUrl &url);
pcore::BytePath bytePathFromFileURL(const QUrl &url);

} // namespace native

namespace pcore {

// A path as a key of QHash and QSet, byte for byte.
inline size_t qHash(const BytePath &path, size_t seed = 0) noexcept
{
    return ::qHash(QByteArrayView(path.bytes().data(), qsizetype(path.bytes().size())), seed);
}

} // namespace pcore
