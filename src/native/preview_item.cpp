/*
 * Inspects an item for the preview panel without blocking on it. lstat gives its kind, a link's
 * target is checked with stat, and only a regular file is opened: non-blocking, with O_NOFOLLOW
 * unless it was reached through a link. fstat then confirms the file is still regular before its
 * size and up to kPreviewHeadBytes of its start are read. looksLikeText judges that head: it must
 * hold no NUL byte and be valid UTF-8, with room for a sequence the read cut short.
 */
#include "native/preview_item.h"

#include "native/native_path.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

namespace {

PreviewItem::Kind kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return PreviewItem::Kind::folder;
    if (S_ISREG(mode))
        return PreviewItem::Kind::regularFile;
    return PreviewItem::Kind::other;
}

// Reads until limit bytes are in, until end of file or until an error, and retries a read a signal
// cut short. The buffer is cut to what was read, so an empty file gives an empty array.
QByteArray readHead(int fd, qint64 limit)
{
    QByteArray bytes(limit, Qt::Uninitialized);
    qint64 got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(limit - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

} // namespace

int openRegularFile(const QString &path, bool followLink)
{
    // O_NONBLOCK keeps open from waiting on a FIFO or a device; O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!followLink)
        flags |= O_NOFOLLOW;
    const int fd = ::open(pathBytes(path).constData(), flags);
    if (fd < 0)
        return -1;
    struct stat st {};
    // The kind is checked on the descriptor, so the item actually opened is the one that must be
    // regular.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

PreviewItem examinePreviewItem(const QString &path)
{
    PreviewItem item;
    item.path = path;
    // Shown as every text shows a name: escaped, never a look-alike.
    item.name = displayPath(QFileInfo(path).fileName());
    // fileName is empty for a path that ends in a slash, and then the whole path is shown.
    if (item.name.isEmpty())
        item.name = displayPath(path);
    const QByteArray encoded = pathBytes(path);
    struct stat st {};
    // When lstat fails, the kind stays missing.
    if (::lstat(encoded.constData(), &st) != 0)
        return item;
    if (S_ISLNK(st.st_mode)) {
        item.isLink = true;
        // Only the link's target's kind is asked; nothing is opened yet.
        if (::stat(encoded.constData(), &st) != 0) {
            item.kind = PreviewItem::Kind::other;
            return item;
        }
    }
    item.kind = kindOf(st.st_mode);
    if (item.kind != PreviewItem::Kind::regularFile)
        return item;
    // A link was already followed by stat to a regular file, so it is opened with followLink set;
    // any other item is opened with O_NOFOLLOW.
    const int fd = openRegularFile(path, item.isLink);
    if (fd < 0) {
        // Swapped for something else since it was looked at.
        item.kind = PreviewItem::Kind::other;
        return item;
    }
    struct stat opened {};
    ::fstat(fd, &opened);
    item.size = opened.st_size;
    item.head = readHead(fd, kPreviewHeadBytes);
    ::close(fd);
    return item;
}

bool looksLikeText(const QByteArray &head, bool truncated)
{
    if (head.contains('\0'))
        return false;
    QByteArray bytes = head;
    if (truncated) {
        // Drop a multi-byte sequence that the cut left incomplete.
        qsizetype start = bytes.size() - 1;
        int back = 0;
        // Steps back over at most four continuation bytes (10xxxxxx) to the byte that leads the
        // last sequence.
        while (start >= 0 && back < 4 && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) {
            --start;
            ++back;
        }
        if (start >= 0) {
            const auto lead = static_cast<unsigned char>(bytes[start]);
            // need is the length that the lead byte announces. A head ending in E2 82 has back 1,
            // and need 3 is more than 2, so both bytes go. A complete three-byte sequence has back
            // 2 and stays.
            const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (need > back + 1)
                bytes.truncate(start);
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace native
