#include "reset_helper/held_files.h"

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Descriptors of a table kept for everything but held files and kept folders.
constexpr rlim_t reserved = 512;
} // namespace

HeldFiles::HeldFiles(int workers)
    : m_counts(std::make_unique<std::atomic<std::size_t>[]>(static_cast<std::size_t>(std::max(1, workers)))),
      m_workers(std::max(1, workers))
{
    // A helper's table holds little else than its reach's kept folders (a
    // share of half of the table among the reaches), a part's reads and the
    // descriptors it copied when it started: held files take three
    // quarters. Worker 0's is the process's own, which also holds the
    // walk's folders and the folders the listing again keeps (half of the
    // table): a quarter.
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur > reserved) {
        const rlim_t free = files.rlim_cur == RLIM_INFINITY ? 4 * mostHeld : files.rlim_cur - reserved;
        m_ownTable = static_cast<std::size_t>(free / 4 * 3);
        m_processTable = static_cast<std::size_t>(free / 4);
    }
}

HeldFiles::~HeldFiles()
{
    dropAll();
}

bool HeldFiles::reserve(int worker)
{
    if (worker < 0 || worker >= m_workers)
        return false;
    std::atomic<std::size_t> &count = m_counts[static_cast<std::size_t>(worker)];
    if (count.load(std::memory_order_relaxed) >= (worker == 0 ? m_processTable : m_ownTable))
        return false;
    if (m_total.fetch_add(1, std::memory_order_relaxed) >= mostHeld) {
        m_total.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    count.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void HeldFiles::unreserve(int worker)
{
    m_counts[static_cast<std::size_t>(worker)].fetch_sub(1, std::memory_order_relaxed);
    m_total.fetch_sub(1, std::memory_order_relaxed);
}

void HeldFiles::add(std::int64_t row, int worker, int fd, const pcore::HeldIdentity &identity)
{
    m_files.push_back({row, identity, fd, worker});
}

const HeldFiles::File *HeldFiles::find(std::int64_t row) const
{
    const auto it = std::lower_bound(m_files.begin(), m_files.end(), row,
                                     [](const File &file, std::int64_t id) { return file.row < id; });
    return it != m_files.end() && it->row == row && it->fd >= 0 ? &*it : nullptr;
}

int HeldFiles::take(const File &file)
{
    File &held = m_files[static_cast<std::size_t>(&file - m_files.data())];
    const int fd = held.fd;
    held.fd = -1;
    if (fd >= 0)
        unreserve(held.worker);
    return fd;
}

void HeldFiles::dropAll()
{
    for (const File &file : m_files)
        if (file.fd >= 0 && file.worker == 0)
            ::close(file.fd);
    m_files.clear();
    for (int worker = 0; worker < m_workers; ++worker)
        m_counts[static_cast<std::size_t>(worker)] = 0;
    m_total = 0;
}
