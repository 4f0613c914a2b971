#include "reset_helper/held_files.h"

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Descriptors of a table kept for everything but held files and kept folders.
constexpr rlim_t reserved = 512;
} // namespace

HeldFiles::HeldFiles(int workers)
    : m_counts(std::make_unique<std::atomic<std::size_t>[]>(static_cast<std::size_t>(std::clamp(workers, 1, 256)))),
      m_workers(std::clamp(workers, 1, 256))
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

bool HeldFiles::reserve(int worker, const pcore::HeldIdentity &held, ino_t listed)
{
    if (worker < 0 || worker >= m_workers || held.device != m_device || held.inode != listed)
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

void HeldFiles::add(std::int64_t row, int worker, int fd)
{
    if (m_fds.empty())
        m_first = row;
    while (m_first + static_cast<std::int64_t>(m_fds.size()) <= row) {
        m_fds.push_back(-1);
        m_holders.push_back(0);
    }
    const auto at = static_cast<std::size_t>(row - m_first);
    m_fds[at] = fd;
    m_holders[at] = static_cast<std::uint8_t>(worker);
}

int HeldFiles::holder(std::int64_t row) const
{
    if (row < m_first || row - m_first >= static_cast<std::int64_t>(m_fds.size()))
        return -1;
    const auto at = static_cast<std::size_t>(row - m_first);
    return m_fds[at] >= 0 ? m_holders[at] : -1;
}

int HeldFiles::take(std::int64_t row)
{
    const int worker = holder(row);
    if (worker < 0)
        return -1;
    // Only the taker reads or writes its row's place from now on.
    const auto at = static_cast<std::size_t>(row - m_first);
    const int fd = m_fds[at];
    m_fds[at] = -1;
    unreserve(worker);
    return fd;
}

void HeldFiles::dropAll()
{
    for (std::size_t at = 0; at < m_fds.size(); ++at)
        if (m_fds[at] >= 0 && m_holders[at] == 0)
            ::close(m_fds[at]);
    m_fds.clear();
    m_holders.clear();
    for (int worker = 0; worker < m_workers; ++worker)
        m_counts[static_cast<std::size_t>(worker)] = 0;
    m_total = 0;
}
