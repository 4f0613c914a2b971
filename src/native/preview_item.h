// What the preview panel may read of an item, without ever blocking: the
// item is looked at with lstat first, only regular files are opened (no
// final link followed to anything else, non-blocking) and at most
// kPreviewHeadBytes of them are read here.
#pragma once

#include <QByteArray>
#include <QString>

namespace native {

constexpr qint64 kPreviewHeadBytes = 64 * 1024;

struct PreviewItem {
    enum class Kind {
        missing,     // nothing there
        folder,      // a folder, or a link to one
        regularFile, // a regular file, or a link to one
        other,       // a device, FIFO, socket or a link to one; never opened
    };
    Kind kind = Kind::missing;
    QString path;
    QString name;      // the last path component, escaped as every text shows a name
    qint64 size = 0;   // of a regular file
    QByteArray head;   // the first bytes of a regular file, at most kPreviewHeadBytes
    bool isLink = false;
};

// Examines the item at path; reads the head of a regular file.
PreviewItem examinePreviewItem(const QString &path);

// A read-only descriptor of the regular file at path, opened without
// blocking; a final link is followed only when followLink is true. -1 when
// the item is not (or no longer) a regular file. The caller closes it.
int openRegularFile(const QString &path, bool followLink);

// Whether the bytes read as text: no NUL byte and valid UTF-8, where a
// sequence cut off at the end counts when truncated is true.
bool looksLikeText(const QByteArray &head, bool truncated);

} // namespace native
