// Regular files the mapper's readers keep holding after their first bytes
// were read: the path descriptor (O_PATH) a reader opened and examined stays
// open until the engine changes the file through it, so the change needs
// neither a second open nor a second status read of the descriptor. A
// descriptor lives in the table of the worker that opened it
// (batch_workers.h); the engine changes a held row on that worker, and the
// descriptor is closed there once the row is changed, or ends with that
// worker's table (also when another worker, with nothing else to do, took
// the row and reached it by name). Only as many are held as descriptors and
// kernel memory allow: a file past the budget is closed after its read and
// opened again by name at its change. A file is held only while it is the inode its
// folder's listing gave (MappedFolders::rowInode) on the mapped item's
// filesystem: that is its identity.
#pragma once

#include "platform_core/reset_commands.h"

#include <cstdint>
#include <deque>
#include <sys/types.h>
#include <vector>

class HeldFiles {
public:
    // At most this many in all: about 250 bytes of kernel memory each.
    static constexpr long mostHeld = 262144;

    // For `workers` tables, each letting held files take a share of what
    // RLIMIT_NOFILE leaves beside a reserve for everything else, and an
    // even share of mostHeld. A worker's count is its own thread's: no
    // worker waits for another's.
    explicit HeldFiles(int workers);
    ~HeldFiles();
    HeldFiles(const HeldFiles &) = delete;
    HeldFiles &operator=(const HeldFiles &) = delete;

    // The files held are on `device` (the mapped item's filesystem): one on
    // another is not held.
    void holdOn(dev_t device) { m_device = device; }
    dev_t device() const { return m_device; }
    // On worker `worker`'s thread: whether it may hold one more file, held
    // as `held`, that its folder's listing gave as `listed`; true takes a
    // place in the budget until the file is taken or unreserved.
    bool reserve(int worker, const pcore::HeldIdentity &held, ino_t listed);
    // A place reserve() took that is not used after all.
    void unreserve(int worker);

    // On the mapping thread, in increasing row order: the row's file is held
    // as `fd` in `worker`'s table.
    void add(std::int64_t row, int worker, int fd);
    // The worker that holds the row's file, or -1 (never held, or taken).
    // Safe from several threads while nothing is added.
    int holder(std::int64_t row) const;
    // Takes the row's descriptor on its worker's thread (-1 when none): the
    // caller closes it there. Each row is taken once, by one thread.
    int take(std::int64_t row);

    // Forgets every held file: those of worker 0 (the calling thread) are
    // closed, the others end with their workers' tables.
    void dropAll();

private:
    // What one worker holds and may hold, on a cache line of its own.
    struct alignas(64) Share {
        std::size_t held = 0;   // held and reserved
        std::size_t most = 0;
    };
    std::vector<Share> m_shares;
    dev_t m_device = 0;
    // By row from m_first: the descriptor held (-1: none) and its worker.
    std::int64_t m_first = 0;
    std::deque<int> m_fds;
    std::deque<std::uint8_t> m_holders;
};
