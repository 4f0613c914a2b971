#include "platform_core/tree_walk.h"

#include "platform_core/held_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace pcore {

namespace {

mode_t modeFromType(unsigned char type)
{
    switch (type) {
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_REG: return S_IFREG;
    case DT_FIFO: return S_IFIFO;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    case DT_SOCK: return S_IFSOCK;
    default: return 0;
    }
}

struct Listed {
    std::string name;
    unsigned char type;
};

class Walker {
public:
    Walker(const Walk &how, dev_t device) : m_how(how), m_guard(how.rules, device) {}

    void item(int folderFd, const std::string &name, const BytePath &path, const Examined &seen, bool follow,
              bool isOperand, int depth, int error, bool examined);
    void finish();

private:
    void enter(int folderFd, const std::string &name, const BytePath &path, const struct stat &st, bool follow,
               int depth);
    bool list(int fd, const BytePath &path, std::vector<Listed> &names);
    void leave(LeftAlone why, const BytePath &path);

    const Walk &m_how;
    TreeGuard m_guard;
    LinkCensus<BytePath> m_census;
    std::unordered_set<std::uint64_t> m_entered;   // folder inodes (one filesystem when the rules apply)
    std::vector<char> m_buffer;                    // one listing buffer for the whole walk
};

void Walker::leave(LeftAlone why, const BytePath &path)
{
    if (m_how.leftAlone)
        m_how.leftAlone(why, path);
    else
        std::printf("%s\n", leftAloneLine(why, path).c_str());
}

void Walker::item(int folderFd, const std::string &name, const BytePath &path, const Examined &seen,
                  bool follow, bool isOperand, int depth, int error, bool examined)
{
    const struct stat &st = seen.st;
    if (m_how.keepRules && error == 0) {
        if (!isOperand && m_guard.isMountPoint(st, seen.mountRoot))
            return leave(LeftAlone::mountPoint, path);
        if (m_guard.keepsDevice(st))
            return leave(LeftAlone::device, path);
        // Changed at its last name inside the tree, once all are found.
        if (m_guard.needsCensus(st) && !m_census.add(st, path))
            return;
    }
    const WalkItem visited{folderFd, name.c_str(), path, st, follow, seen, isOperand, depth, error, examined};
    m_how.visit(visited);
    if (!m_how.recursive || !S_ISDIR(st.st_mode) || (m_how.enters && !m_how.enters(visited)))
        return;
    if (error != 0)
        m_how.fail(path, error);
    else
        enter(folderFd, name, path, st, follow, depth);
    if (m_how.left)
        m_how.left(visited);
}

// The names in an open folder, from the folder descriptor itself; false when
// the listing was cut short (what was read is kept).
bool Walker::list(int fd, const BytePath &path, std::vector<Listed> &names)
{
    if (m_buffer.empty())
        m_buffer.resize(64 * 1024);
    for (;;) {
        const ssize_t n = getdents64(fd, m_buffer.data(), m_buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_how.fail(path, errno);
            return false;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *d = reinterpret_cast<const dirent64 *>(m_buffer.data() + at);
            at += d->d_reclen;
            const std::string_view child(d->d_name);
            if (child != "." && child != "..")
                names.push_back({std::string(child), d->d_type});
        }
    }
}

void Walker::enter(int folderFd, const std::string &name, const BytePath &path, const struct stat &st,
                   bool follow, int depth)
{
    // A folder met again (moved during the walk, or a loop) is not walked twice.
    const auto id = static_cast<std::uint64_t>(st.st_ino);
    if (!m_entered.insert(m_how.keepRules ? id : id ^ (static_cast<std::uint64_t>(st.st_dev) << 40)).second)
        return;
    const UniqueFd fd(openChecked(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, st.st_dev,
                                  st.st_ino, follow));
    if (!fd.valid())
        return m_how.fail(path, errno);
    std::vector<Listed> names;
    list(fd.get(), path, names);
    if (m_how.sortNames)
        std::sort(names.begin(), names.end(), [](const Listed &a, const Listed &b) { return a.name < b.name; });
    const bool byListing = m_how.typesFromListing && !m_how.keepRules;
    for (Listed &child : names) {
        Examined seen;
        int error = 0;
        const bool listed = byListing && child.type != DT_DIR && child.type != DT_UNKNOWN;
        if (listed || (error = examine(fd.get(), child.name.c_str(), false, seen)) != 0) {
            if (error != 0 && !m_how.visitUnexamined) {
                m_how.fail(path.empty() ? BytePath(child.name) : path / child.name, error);
                continue;
            }
            seen.st.st_mode = modeFromType(child.type);
        }
        item(fd.get(), child.name, path.empty() ? BytePath(child.name) : path / child.name, seen, false, false,
             depth + 1, error, !listed && error == 0);
        std::string().swap(child.name);
    }
}

void Walker::finish()
{
    m_census.forEachOutside([this](const BytePath &path) { leave(LeftAlone::namesOutside, path); });
}

} // namespace

void walk(const BytePath &operand, const Walk &how)
{
    std::string name;
    const UniqueFd folder(openHoldingFolder(operand, name));
    if (!folder.valid())
        return how.fail(operand, errno);
    walk(folder.get(), name, operand, how);
}

void walk(int folderFd, const std::string &name, const BytePath &path, const Walk &how)
{
    Examined seen;
    const int error = examine(folderFd, name.c_str(), how.followOperands, seen);
    if (error != 0 && !how.visitUnexamined)
        return how.fail(path, error);
    Walker walker(how, seen.st.st_dev);
    walker.item(folderFd, name, path, seen, how.followOperands, true, 0, error, error == 0);
    walker.finish();
}

} // namespace pcore
