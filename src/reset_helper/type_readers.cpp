#include "reset_helper/type_readers.h"

#include "platform_core/escaped_text.h"
#include "platform_core/held_folder.h"
#include "platform_core/owner_lend.h"
#include "platform_core/private_names.h"
#include "platform_core/set_id_programs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace {

// What the first page of a file shows it to be, into its read.
void readPage(const TypeVerdict &byName, const unsigned char *page, std::size_t size, KindRead &e)
{
    FileKind found = fileKindFor(byName, page, size);
    e.kind = found.kind;
    e.secret = found.secret;
    e.named = std::move(found.named);
    e.typeUnread = false;
}

// Reads up to `want` bytes from the start; false with errno set on a read error.
bool readHead(int fd, unsigned char *buf, size_t want, size_t &got)
{
    got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, buf + got, want - got, static_cast<off_t>(got));
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
    return true;
}

// The file could not be opened for reading, for the system's reason `error`.
void cannotOpen(KindRead &e, int error)
{
    e.typeUnread = true;
    e.openError = error;
    e.readError = error == EIO ? EIO : 0;
}

} // namespace

std::string unreadLine(const KindRead &e, const pcore::BytePath &path)
{
    if (e.readError == 0)
        return "Unable to determine file type for " + pcore::escapedText(path.bytes()) + ". Code " + std::to_string(e.openError) + " message \"" +
               std::strerror(e.openError) + "\".";
    return "Unable to read contents of file (" + std::to_string(e.readError) + ") \"" + pcore::escapedText(path.bytes()) + "\".";
}

void readFileKind(FolderReach &reach, std::int64_t folder, const std::string &name, const TypeVerdict &byName,
                  KindRead &e, HeadReads &heads, const pcore::TreeGuard *leftAloneBy)
{
    e.kind = byName.kind;
    int error = 0;
    const int folderFd = reach.open(folder, error);
    // Its folder is no longer where it was mapped: neither is the file.
    if (folderFd < 0 && (error == ENOENT || error == ESTALE)) {
        e.vanished = true;
        return;
    }
    const int heldFd = folderFd < 0 ? -1 : openEntry(folderFd, name.c_str());
    if (heldFd < 0 && folderFd >= 0 && errno == ENOENT) {
        e.vanished = true;
        return;
    }
    if (folderFd < 0)
        errno = error;
    readKind(heldFd, byName, e, heads, leftAloneBy, true);
    // A set-id program's bits are kept only in a folder that shows no breaking.
    struct stat holder {};
    if ((e.mode & (S_ISUID | S_ISGID)) != 0 && folderFd >= 0 && fstat(folderFd, &holder) == 0)
        e.soundFolder = pcore::isSoundProgramFolder(holder);
}

void readKind(int heldFd, const TypeVerdict &byName, KindRead &e, HeadReads &heads,
              const pcore::TreeGuard *leftAloneBy, bool take)
{
    const auto done = [&] {
        if (take)
            heads.keep(heldFd, e);
    };
    struct stat held {};
    if (heldFd >= 0 && fstat(heldFd, &held) == 0 && !S_ISREG(held.st_mode))
        return done();
    e.namesOutside = heldFd >= 0 && leftAloneBy && S_ISREG(held.st_mode) && leftAloneBy->mayHaveNamesOutside(held);
    if (e.namesOutside && !isResetMode(held.st_mode)) {
        e.notRead = true;
        return done();
    }
    e.owner = held.st_uid;
    e.group = held.st_gid;
    e.mode = held.st_mode & 07777;
    if (heldFd >= 0 && S_ISREG(held.st_mode))
        e.identity = {held.st_dev, held.st_ino};
    // An empty file has no first bytes to read.
    if (heldFd >= 0 && held.st_size == 0 && S_ISREG(held.st_mode)) {
        e.kind = kindForFile(byName, nullptr, 0);
        e.holdable = true;
        return done();
    }
    if (heldFd < 0) {
        cannotOpen(e, errno);
        return done();
    }
    heads.reopenAndRead(heldFd, held, byName, e, take);
}

void HeadReads::reopenAndRead(int heldFd, const struct stat &held, const TypeVerdict &byName, KindRead &e, bool take)
{
    // A file of the running user's own that its owner may not read is lent
    // read at once, and its mode put back.
    if (m_defer && !pcore::mayLend(held, S_IRUSR))
        return m_reopens.push_back({heldFd, held, byName, &e, take});
    reopenNow(heldFd, held, byName, e, take);
}

void HeadReads::reopenNow(int heldFd, const struct stat &held, const TypeVerdict &byName, KindRead &e, bool take)
{
    int fd = pcore::reopenHeld(heldFd, held);
    bool lent = false;
    if (fd < 0 && errno == EACCES && pcore::mayLend(held, S_IRUSR) &&
        pcore::changeModeHeld(heldFd, (held.st_mode & 07777) | S_IRUSR) == 0) {
        lent = true;
        fd = pcore::reopenHeld(heldFd, held);
    }
    if (fd < 0 && e.namesOutside && errno == EACCES) {
        // Left alone whatever it holds: another's file linked in is named
        // so, not as a file whose type could not be told.
        e.notRead = true;
    } else if (fd < 0) {
        cannotOpen(e, errno);
    } else {
        e.typeUnread = true;
        e.holdable = true;
        read(fd, byName, e, held.st_size, lent);
    }
    // The read was lent: the mode is the reset's to give (a file left alone keeps its own).
    if (lent)
        pcore::changeModeHeld(heldFd, held.st_mode & 07777);
    if (take)
        keep(heldFd, e);
}

void HeadReads::read(int fd, const TypeVerdict &byName, KindRead &e, off_t size, bool now)
{
    if (m_defer && !now) {
        // From memory only: no disk read starts, none is waited for.
        unsigned char head[headBytes];
        const auto wanted = static_cast<ssize_t>(std::min<off_t>(size, static_cast<off_t>(headBytes)));
        iovec part{head, static_cast<std::size_t>(wanted)};
        const ssize_t got = preadv2(fd, &part, 1, 0, RWF_NOWAIT);
        if (got >= wanted) {
            readPage(byName, head, static_cast<std::size_t>(got), e);
            m_spent.add(fd);
            return;
        }
        // Not in memory (or a filesystem that cannot tell): its first page
        // is asked for now, and read with the part's others.
        if (got >= 0 || errno == EAGAIN) {
            posix_fadvise(fd, 0, static_cast<off_t>(headBytes), POSIX_FADV_WILLNEED);
            m_waiting.push_back({fd, byName, &e, size});
            return;
        }
    }
    readWaiting(fd, byName, e, size);
}

void HeadReads::readWaiting(int fd, const TypeVerdict &byName, KindRead &e, off_t size)
{
    unsigned char head[headBytes];
    size_t got = 0;
    if (readHead(fd, head, static_cast<size_t>(std::min<off_t>(size, static_cast<off_t>(headBytes))), got)) {
        readPage(byName, head, got, e);
    } else {
        e.readError = errno;
        // Not read: it gets no row, and nothing is changed through it.
        if (e.heldFd >= 0) {
            m_spent.add(e.heldFd);
            e.heldFd = -1;
            m_held->unreserve(m_worker);
        }
    }
    m_spent.add(fd);
}

void HeadReads::keep(int heldFd, KindRead &e)
{
    if (heldFd >= 0 && m_held && e.holdable && e.readError == 0 && m_held->reserve(m_worker, e.identity, e.listed)) {
        e.heldFd = heldFd;
        e.worker = m_worker;
        return;
    }
    m_spent.add(heldFd);
}

void HeadReads::finish()
{
    for (const Reopen &r : m_reopens)
        reopenNow(r.heldFd, r.held, r.byName, *r.e, r.take);
    m_reopens.clear();
    for (const Waiting &w : m_waiting)
        readWaiting(w.fd, w.byName, *w.e, w.size);
    m_waiting.clear();
}
