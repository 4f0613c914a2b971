#include "platform_core/tree_walk.h"

#include "platform_core/held_folder.h"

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

class Walker {
public:
    Walker(const Walk &how, dev_t device) : m_how(how), m_guard(how.rules, device) {}

    void item(int folderFd, const std::string &name, const BytePath &path, const Examined &seen, bool follow,
              bool isOperand);
    void finish();

private:
    void enter(int folderFd, const std::string &name, const BytePath &path, const struct stat &st, bool follow);
    void leave(LeftAlone why, const BytePath &path);

    const Walk &m_how;
    TreeGuard m_guard;
    LinkCensus<BytePath> m_census;
    std::unordered_set<std::uint64_t> m_entered;   // folder inodes (one filesystem when the rules apply)
};

void Walker::leave(LeftAlone why, const BytePath &path)
{
    if (m_how.leftAlone)
        m_how.leftAlone(why, path);
    else
        std::printf("%s\n", leftAloneLine(why, path).c_str());
}

void Walker::item(int folderFd, const std::string &name, const BytePath &path, const Examined &seen,
                  bool follow, bool isOperand)
{
    const struct stat &st = seen.st;
    if (m_how.keepRules) {
        if (!isOperand && m_guard.isMountPoint(st, seen.mountRoot))
            return leave(LeftAlone::mountPoint, path);
        if (m_guard.keepsDevice(st))
            return leave(LeftAlone::device, path);
        // Changed at its last name inside the tree, once all are found.
        if (m_guard.needsCensus(st) && !m_census.add(st, path))
            return;
    }
    m_how.visit({folderFd, name.c_str(), path, st, follow, seen, isOperand});
    if (m_how.recursive && S_ISDIR(st.st_mode))
        enter(folderFd, name, path, st, follow);
}

void Walker::enter(int folderFd, const std::string &name, const BytePath &path, const struct stat &st,
                   bool follow)
{
    // A folder met again (moved during the walk, or a loop) is not walked twice.
    const auto id = static_cast<std::uint64_t>(st.st_ino);
    if (!m_entered.insert(m_how.keepRules ? id : id ^ (static_cast<std::uint64_t>(st.st_dev) << 40)).second)
        return;
    const int fd = openChecked(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, st.st_dev, st.st_ino,
                               follow);
    if (fd < 0)
        return m_how.fail(path, errno);
    DIR *dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        return m_how.fail(path, error);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry)
            break;
        const std::string_view child(entry->d_name);
        if (child != "." && child != "..")
            names.emplace_back(child);
    }
    if (errno != 0)
        m_how.fail(path, errno);
    for (const std::string &child : names) {
        Examined seen;
        if (const int error = examine(dirfd(dir), child.c_str(), false, seen)) {
            m_how.fail(path / child, error);
            continue;
        }
        item(dirfd(dir), child, path / child, seen, false, false);
    }
    closedir(dir);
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
    Examined seen;
    if (const int error = examine(folder.get(), name.c_str(), how.followOperands, seen))
        return how.fail(operand, error);
    Walker walker(how, seen.st.st_dev);
    walker.item(folder.get(), name, operand, seen, how.followOperands, true);
    walker.finish();
}

} // namespace pcore
