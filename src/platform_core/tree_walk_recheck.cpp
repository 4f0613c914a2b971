#include "platform_core/tree_walker.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pcore {

using namespace walking;

namespace {

// Rounds of listing again the folders that changed; the last one only looks.
constexpr int recheckRounds = 4;

} // namespace

BytePath Walker::pathOf(std::size_t node) const
{
    std::vector<const std::string *> names;
    for (std::size_t at = node; m_nodes[at].parent != noNode; at = m_nodes[at].parent)
        names.push_back(&m_nodes[at].way.name);
    BytePath path = m_operandPath;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path = path.empty() ? BytePath(**it) : path / **it;
    return path;
}

// Reaches the wanted folders (and those on the way to them) in tree order,
// each opened from its folder and checked, keeping a few open at a time;
// `visit` has each with its status as read for the check.
template <class Visit>
void Walker::reachInTreeOrder(const std::vector<std::size_t> &wanted, Visit visit)
{
    std::vector<char> needed(m_nodes.size(), 0);   // 1 on the way, 2 wanted
    for (std::size_t n : wanted) {
        needed[n] = 2;
        for (std::size_t at = m_nodes[n].parent; at != noNode && needed[at] == 0; at = m_nodes[at].parent)
            needed[at] = 1;
    }
    // Each node's needed children, in order (a child comes after its folder).
    std::vector<std::size_t> first(m_nodes.size(), noNode), next(m_nodes.size(), noNode), last(m_nodes.size(), noNode);
    std::vector<std::size_t> roots;
    for (std::size_t n = 0; n < m_nodes.size(); ++n) {
        if (!needed[n])
            continue;
        const std::size_t parent = m_nodes[n].parent;
        if (parent == noNode) {
            roots.push_back(n);
            continue;
        }
        (last[parent] == noNode ? first[parent] : next[last[parent]]) = n;
        last[parent] = n;
    }
    std::vector<std::size_t> chain;   // nodes, each inside the one before
    std::vector<Way> ways;
    const auto wayAt = [&ways](std::size_t i) -> Way & { return ways[i]; };
    std::vector<std::size_t> todo(roots.rbegin(), roots.rend());
    while (!todo.empty()) {
        const std::size_t n = todo.back();
        todo.pop_back();
        const std::size_t parent = m_nodes[n].parent;
        // Up to its folder, then one name down.
        while (!chain.empty() && chain.back() != parent) {
            const Holder child = ways.back().fd;
            chain.pop_back();
            ways.pop_back();
            if (!ways.empty() && !restoreWay(ways.size() - 1, child ? child->get() : -1, m_base, wayAt)) {
                chain.clear();
                ways.clear();
            }
        }
        if (parent != noNode && chain.empty())
            continue;   // its folder could not be reached again: it is gone from the tree
        const Way &way = m_nodes[n].way;
        struct stat st {};
        const int fd = openChecked(ways.empty() ? m_base->get() : ways.back().fd->get(), way.name.c_str(), folderFlags,
                                   way.device, way.inode, way.follow, st);
        if (fd < 0)
            continue;   // moved or gone: what it holds was walked, or is not the tree's
        chain.push_back(n);
        ways.push_back(Way{way.name, way.device, way.inode, way.follow, std::make_shared<const UniqueFd>(fd)});
        if (ways.size() > keptLevels)
            ways[ways.size() - 1 - keptLevels].fd.reset();
        if (needed[n] == 2)
            visit(n, fd, st);
        std::vector<std::size_t> children;
        for (std::size_t c = first[n]; c != noNode; c = next[c])
            children.push_back(c);
        todo.insert(todo.end(), children.rbegin(), children.rend());
    }
}

// Lists a changed folder again and walks what is new in it; in the last
// round only tells whether anything new is still there.
void Walker::relist(std::size_t node, int fd, const struct stat &st, bool lastRound)
{
    const struct timespec before = stampClockNow();
    const Holder folder = std::make_shared<const UniqueFd>(reopenHeld(fd, st));
    struct stat now {};
    if (!folder->valid() || fstat(folder->get(), &now) != 0)
        return;
    const BytePath path = pathOf(node);
    std::vector<Entry> names;
    list(folder->get(), path, names);
    if (m_how.sortNames)
        std::sort(names.begin(), names.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    std::vector<std::uint64_t> keys = listingKeys(names);
    const int depth = m_nodes[node].depth;
    bool unreached = false;
    for (Entry &child : names) {
        if (std::binary_search(m_nodes[node].listed.begin(), m_nodes[node].listed.end(), entryKey(child.name, child.inode)))
            continue;
        if (lastRound) {
            // Still there, and not a folder walked elsewhere before it moved here.
            Examined seen;
            if (examine(folder->get(), child.name.c_str(), false, seen) == 0 &&
                (!S_ISDIR(seen.st.st_mode) || firstEntry(seen.st)))
                unreached = true;
            continue;
        }
        Folder enter;
        BytePath at = path;
        if (meetEntry(folder->get(), at, child, depth + 1, enter)) {
            enter.path = std::move(at);
            descend(folder, node, std::move(enter));
        }
    }
    if (lastRound) {
        if (unreached)
            m_how.changed ? m_how.changed(path) : m_how.fail(path, EAGAIN);
        return;
    }
    m_nodes[node].changed = recordCtime(folder->get(), now, before);
    m_nodes[node].listed = std::move(keys);
}

// A folder whose ctime moved after its listing began may hold what moved in
// from a folder not yet listed: it is listed again, and so on for a few
// rounds, each checking what the round before listed. So is one whose ctime
// was stamped at the kernel's tick within one step of its listing, which a
// move then may have left as it was.
void Walker::recheck()
{
    if (!m_how.recursive || !m_how.recheck || m_nodes.empty())
        return;
    std::vector<std::size_t> due(m_nodes.size());
    for (std::size_t n = 0; n < due.size(); ++n)
        due[n] = n;
    for (int round = 0; round <= recheckRounds && !due.empty(); ++round) {
        const std::size_t known = m_nodes.size();
        std::vector<std::size_t> changed;
        reachInTreeOrder(due, [&](std::size_t n, int fd, const struct stat &st) {
            if (!mayHaveChangedSince(m_nodes[n].changed, st.st_ctim))
                return;
            changed.push_back(n);
            relist(n, fd, st, round == recheckRounds);
        });
        due = std::move(changed);
        for (std::size_t n = known; n < m_nodes.size(); ++n)
            due.push_back(n);
        std::sort(due.begin(), due.end());
    }
}

} // namespace pcore
