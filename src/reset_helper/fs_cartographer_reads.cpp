// The mapper's reads of first bytes: the files its walk queued are read on
// the reader threads while the walk goes on, and their rows get their kinds
// and their lines in row order.
#include "reset_helper/fs_cartographer_reads.h"

#include "platform_core/secret_content.h"
#include "platform_core/set_id_programs.h"
#include "reset_helper/private_values.h"
#include "utilities/types.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

// The reader threads, started with the first work of a read or remap (after
// its item's folder is held, which their descriptor tables then hold too).
TypeReaders &ZBFSCartographerv6::readers()
{
    if (!m_readers)
        m_readers = std::make_unique<TypeReaders>(m_folders, *m_workers, m_held.get());
    return *m_readers;
}

void ZBFSCartographerv6::renewWorkers()
{
    if (!m_workers->started())
        return;
    // Their tables lack the new item's folder: what they held ends with them.
    m_held->dropAll();
    m_workers = std::make_unique<BatchWorkers>(TypeReaders::readerThreads());
}

// The queued reads go to the reader threads while the walk goes on; those
// sent before are done first.
void ZBFSCartographerv6::sendReads()
{
    collectReads();
    // The rows typed already go in; the rest wait for their reads.
    const std::size_t typed = m_reads.front().row;
    m_rows.insert(typed);
    for (TypeRead &read : m_reads)
        read.row -= typed;
    // The two lists trade places and keep their room: no round grows one anew.
    m_inFlight.swap(m_reads);
    m_reads.clear();
    m_reading = true;
    readers().begin(
        m_inFlight.size(),
        [this](std::size_t i, FolderReach &reach, HeadReads &heads) { readType(m_inFlight[i], reach, heads); },
        [this](std::size_t i) { return m_inFlight[i].folder; });
}

void ZBFSCartographerv6::collectReads()
{
    if (!m_reading)
        return;
    m_readers->finish();
    m_reading = false;
    applyReads(m_inFlight);
    m_inFlight.clear();
}

void ZBFSCartographerv6::readTypes()
{
    collectReads();
    if (m_reads.empty())
        return;
    readers().run(
        m_reads.size(),
        [this](std::size_t i, FolderReach &reach, HeadReads &heads) { readType(m_reads[i], reach, heads); },
        [this](std::size_t i) { return m_reads[i].folder; });
    applyReads(m_reads);
    m_reads.clear();
}

// Gives the rows of the files read their kinds, and says what is to be said
// of them, in row order.
void ZBFSCartographerv6::applyReads(std::vector<TypeRead> &reads)
{
    for (TypeRead &read : reads) {
        RowStore::Row &row = m_rows.waitingRow(read.row);
        const KindRead &e = read.result;
        if (e.typeUnread && !e.vanished) {
            ++m_unread;
            Error(unreadLine(e, m_folders.pathOf(row.folder, row.name)));
        }
        // Gone, or of a type not known: it gets no row, so no mode.
        if (e.vanished || e.typeUnread) {
            row.dropped = true;
            ++m_dropped;
            std::erase_if(m_receipts, [&](const Receipt &receipt) { return receipt.id == row.id; });
            continue;
        }
        row.kind = e.kind;
        // A secret by its content is private whatever its name.
        const bool secret = pcore::keptForContent(e.secret, row.name) && !row.kept;
        row.kept = row.kept || secret;
        struct stat held {};
        held.st_mode = S_IFREG;
        held.st_uid = e.owner;
        held.st_gid = e.group;
        ResetMode mode = resetModeFor(
            e.kind, row.kept, held, row.name, [&] { return m_folders.pathOf(row.folder, row.name); }, secret);
        // A program keeps the set-id bits the system gave it.
        if ((e.mode & (S_ISUID | S_ISGID)) != 0 && e.kind == itemTypeValues::executable && !row.kept) {
            held.st_mode = S_IFREG | e.mode;
            if (const mode_t kept = pcore::keptSetIdBits(held, e.soundFolder, m_folders.pathOf(row.folder, row.name).bytes()))
                mode = {pcore::setIdProgramMode(e.mode, kept), false};
        }
        row.permissions = mode.mode;
        if (mode.byService && !secret && !read.privateFile)
            keptPrivate(m_folders.pathOf(row.folder, row.name),
                        serviceValues(mode.mode, e.owner, e.group));
        // The files it names as holding a password, once the walk is done.
        if (!e.named.empty())
            m_foundPrivate.addPasswordFiles(row.folder, std::move(read.result.named), e.owner);
        if (e.notRead)
            m_folders.setKindByNameOnly(row.id);
        if (e.heldFd >= 0)
            m_held->add(row.id, e.worker, e.heldFd);
        if (read.privateFile || secret) {
            keptPrivate(m_folders.pathOf(row.folder, row.name),
                        withReason(octalMode(mode.mode),
                                   read.privateFile ? read.why : pcore::contentSecretText(e.secret)));
        }
    }
}

// Runs on a reader thread.
void ZBFSCartographerv6::readType(TypeRead &read, FolderReach &reach, HeadReads &heads) const
{
    readFileKind(reach, read.folder, read.name, read.byName, read.result, heads, m_guard ? &*m_guard : nullptr);
}

std::optional<FileKind> ZBFSCartographerv6::kindNow(int heldFd, const std::string &name)
{
    struct stat held {};
    if (fstat(heldFd, &held) != 0)
        return std::nullopt;
    if (S_ISLNK(held.st_mode))
        return FileKind{itemTypeValues::alias, pcore::ContentSecret::none, {}};
    KindRead e;
    const TypeVerdict verdict = verdictForType(TAV2020::UTIForEntry(name.c_str(), TAV2020::EntryKind::file, false));
    e.kind = verdict.kind;
    // The file the caller holds is read, never one found again by its name.
    if (S_ISREG(held.st_mode)) {
        HeadReads heads(false);
        readKind(heldFd, verdict, e, heads, nullptr);
    }
    if (e.typeUnread)
        return std::nullopt;
    return FileKind{e.kind, e.secret, {}};
}
