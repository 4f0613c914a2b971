// The mapper's reader pool: a few threads that read files' first bytes, each
// reaching the files' folders again from the held items with descriptors of
// its own (FolderReach), and what those bytes make of a file. A file is held
// first without opening anything (reached from its folder, found again from
// the held item); only a regular file is then opened, through the held
// descriptor, which stays held for the file's change while the budget allows
// (held_files.h).
#pragma once

#include "reset_helper/batch_workers.h"
#include "reset_helper/entry_changes.h"
#include "reset_helper/held_files.h"
#include "reset_helper/item_classifier.h"
#include "reset_helper/mapped_folders.h"
#include "platform_core/byte_path.h"
#include "platform_core/secret_content.h"
#include "platform_core/tree_rules.h"
#include "platform_core/tree_walk.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// What a file's first bytes made of it.
struct KindRead {
    itemTypeValues kind = itemTypeValues::regularFile;
    pcore::ContentSecret secret = pcore::ContentSecret::none;   // what its first page shows, a secret or none
    pcore::NamedFiles named;   // the files its first page names as holding a password (FileKind)
    uid_t owner = 0;           // as held
    gid_t group = 0;           // as held
    mode_t mode = 0;           // its permission bits as held
    bool soundFolder = false;  // set-id: its folder is a sound program folder (platform_core/set_id_programs.h)
    bool typeUnread = false;   // its first bytes could not be read: no kind to give it a mode by
    bool vanished = false;     // gone since its folder was listed
    bool notRead = false;      // the tree rules leave it alone as held: its kind is its name's
    bool namesOutside = false; // it may have names outside the tree: left alone, so one it may not read is not read
    int readError = 0;         // why its content could not be read; 0: it could not be opened
    int openError = 0;         // why it could not be opened
    bool holdable = false;     // a regular file, read or empty, its descriptor worth holding for its change
    pcore::HeldIdentity identity;   // as held, for a regular file
    ino_t listed = 0;          // the inode its folder's listing gave
    int heldFd = -1;           // held for its change (HeldFiles) in the table of `worker`
    int worker = 0;
};

// The first bytes of open files. With `defer`, the held files of a part are
// opened for reading at its end (finish), one after another, so the
// descriptors of the part's held files and those of its reads each take a
// run of numbers, closed a run at a time; and a file whose first page is
// not in memory is not waited for: the disk is asked for that page (and no
// more) at once, and read after the others, so a slow disk serves the reads
// of a whole part together instead of one after another. Descriptors read
// go to spent(). With `held`, the descriptors of the files read are held
// for their changes (HeldFiles) by `worker`, this thread, while its budget
// allows.
class HeadReads {
public:
    explicit HeadReads(bool defer, HeldFiles *held = nullptr, int worker = 0)
        : m_defer(defer), m_held(held), m_worker(worker)
    {
    }
    ~HeadReads() { finish(); }
    HeadReads(const HeadReads &) = delete;
    HeadReads &operator=(const HeadReads &) = delete;

    SpentDescriptors &spent() { return m_spent; }
    // Gives `e` the kind the first bytes of the regular file open as `fd`
    // (taken) and `byName` make, of `size` bytes; now, or with `defer` and
    // unless `now`, in finish().
    void read(int fd, const TypeVerdict &byName, KindRead &e, off_t size, bool now);
    // Opens the regular file held as `heldFd` (examined as `held`) for
    // reading and reads it as read() does; with `defer` in finish(). With
    // `take`, `heldFd` is kept (keep) or spent once that is done.
    void reopenAndRead(int heldFd, const struct stat &held, const TypeVerdict &byName, KindRead &e, bool take);
    void finish();
    // Keeps `heldFd`, the path descriptor `e` was read through, for its
    // change when that is worth it and the budget allows; else it is spent.
    void keep(int heldFd, KindRead &e);

private:
    // One page serves both the program test and the private key test.
    static constexpr std::size_t headBytes = pcore::firstPageBytes;
    void readWaiting(int fd, const TypeVerdict &byName, KindRead &e, off_t size);
    void reopenNow(int heldFd, const struct stat &held, const TypeVerdict &byName, KindRead &e, bool take);
    struct Reopen {
        int heldFd;
        struct stat held;
        TypeVerdict byName;
        KindRead *e;
        bool take;
    };
    std::vector<Reopen> m_reopens;
    struct Waiting {
        int fd;
        TypeVerdict byName;
        KindRead *e;
        off_t size;
    };
    bool m_defer;
    HeldFiles *m_held;
    int m_worker;
    SpentDescriptors m_spent;
    std::vector<Waiting> m_waiting;
};

// Runs on a reader thread: the kind of the file `name` in the mapped folder
// `folder`, reached through `reach`, from its first bytes (read by `heads`)
// and `byName`, the type its name gives; `leftAloneBy` as for readKind.
void readFileKind(FolderReach &reach, std::int64_t folder, const std::string &name, const TypeVerdict &byName,
                  KindRead &e, HeadReads &heads, const pcore::TreeGuard *leftAloneBy);

// Sets `e`'s kind from the first bytes of the file held as `heldFd` (-1: it
// could not be held, errno says why) and the type its name gives; what is
// not a regular file keeps the kind its name gave, and so does a file that
// `leftAloneBy` leaves alone as it is held now (several names) at a mode no
// reset gives: no byte of it changes what is done or said of it. A file of
// the running user's own that its owner may not read is made owner-readable
// for the read, and its mode put back (the reset then gives it its mode);
// one whose bytes cannot be read is named.
// With `take`, `heldFd` is the readers' own: held for the change or spent
// (HeadReads::keep) once read.
void readKind(int heldFd, const TypeVerdict &byName, KindRead &e, HeadReads &heads,
              const pcore::TreeGuard *leftAloneBy, bool take = false);

// The line naming a file whose first bytes could not be read, with the
// system's reason.
std::string unreadLine(const KindRead &e, const pcore::BytePath &path);

// A few threads that read files' first bytes: together with this thread
// while it waits (run), or while it goes on walking (begin, finish).
class TypeReaders {
public:
    // On `workers` (readerThreads() of them), which the engine later
    // changes the rows on: what a reader holds is in its own table. With
    // `held`, the files read are held for their changes.
    TypeReaders(const MappedFolders &folders, BatchWorkers &workers, HeldFiles *held)
        : m_folders(folders), m_workers(workers), m_held(held),
          m_reaches(static_cast<std::size_t>(m_workers.size()))
    {
    }
    // As many helpers as threads change a batch: the walk's own thread
    // lists beside them, and reads only while it waits.
    static int readerThreads() { return pcore::changingThreads() + 1; }
    ~TypeReaders()
    {
        m_workers.finish();
        // A reach lets its descriptors go in the thread that opened them.
        m_workers.letGo(m_reaches);
    }
    TypeReaders(const TypeReaders &) = delete;
    TypeReaders &operator=(const TypeReaders &) = delete;

    // Runs read(i, reach, heads) for each i below `count` and returns when
    // all are done; `folderOf(i)` orders the closing of descriptors done with.
    template <typename Read, typename FolderOf>
    void run(std::size_t count, const Read &read, const FolderOf &folderOf)
    {
        m_parts = std::make_unique<JobParts>(count, partFiles);
        if (m_parts->count() == 1)
            return readParts(0, read, folderOf);
        m_workers.each([&](int worker) { readParts(worker, read, folderOf); });
    }
    // The same on the other threads only, while the caller goes on; in
    // finish() it takes the parts nobody has begun, then waits.
    template <typename Read, typename FolderOf>
    void begin(std::size_t count, Read read, FolderOf folderOf)
    {
        m_parts = std::make_unique<JobParts>(count, partFiles);
        m_begun = [this, read, folderOf](int worker) { readParts(worker, read, folderOf); };
        m_workers.start(m_begun);
    }
    // Whether the helpers are done with what begin() gave them.
    bool begunDone() const { return !m_workers.busy(); }
    void finish()
    {
        if (m_begun)
            m_begun(0);
        m_begun = nullptr;
        m_workers.finish();
    }

private:
    // A part smaller than this is not worth waking a thread.
    static constexpr std::size_t partFiles = 128;
    // Takes parts until none is left.
    template <typename Read, typename FolderOf>
    void readParts(int worker, const Read &read, const FolderOf &folderOf)
    {
        std::unique_ptr<FolderReach> &reach = m_reaches[static_cast<std::size_t>(worker)];
        if (!reach)
            reach = std::make_unique<FolderReach>(m_folders, static_cast<int>(m_reaches.size()));
        for (std::size_t part, first, end; m_parts->take(part, first, end);) {
            HeadReads heads(true, m_held, worker);
            forEachByFolder(first, end, heads.spent(), folderOf, [&](std::size_t i) { read(i, *reach, heads); });
        }
    }

    const MappedFolders &m_folders;
    BatchWorkers &m_workers;
    HeldFiles *m_held;
    std::vector<std::unique_ptr<FolderReach>> m_reaches;
    std::unique_ptr<JobParts> m_parts;         // of the job running
    std::function<void(int worker)> m_begun;   // what begin() started
};
