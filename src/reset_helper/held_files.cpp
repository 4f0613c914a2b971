#include "reset_helper/held_files.h"

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Descriptors of a table kept for everything but held files and kept folders.
constexpr rlim_t reserved = 512;
} // namespace

HeldFiles::HeldFiles(int workers) : m_shares(static_cast<std::size_t>(std::clamp(workers, 1, 256)))
{
    // A helper's table holds little else than its reach's kept folders (a
    // share of half of the table among the reaches), a part's reads and the
    // descriptors it copied when it started: held files take three
    // quarters. Worker 0's is the process's own, which also holds the
    // walk's folders and the folders the listing again keeps (half of the
    // table): a quarter.
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur <= reserved)
        return;
    const rlim_t free = files.rlim_cur == RLIM_INFINITY ? 4 * mostHeld : files.rlim_cur - reserved;
    const auto even = static_cast<rlim_t>(mostHeld) / m_shares.size();
    for (std::size_t worker = 0; worker < m_shares.size(); ++worker)
        m_shares[worker].most = static_cast<std::size_t>(std::min(worker == 0 ? free / 4 : free / 4 * 3, even));
}

HeldFiles::~HeldFiles()
{
    dropAll();
}

bool HeldFiles::reserve(int worker, const pcore::HeldIdentity &held, ino_t listed)
{
    if (worker < 0 || static_cast<std::size_t>(worker) >= m_shares.size() || held.device != m_device ||
        held.inode != listed)
        return false;
    Share &share = m_shares[static_cast<std::size_t>(worker)];
    if (share.held >= share.most)
        return false;
    ++share.held;
    return true;
}

void HeldFiles::unreserve(int worker)
{
    --m_shares[static_cast<std::size_t>(worker)].held;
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
    for (Share &share : m_shares)
        share.held = 0;
}
