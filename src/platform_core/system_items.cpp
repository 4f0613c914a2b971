#include "platform_core/system_items.h"

#include "platform_core/tree_rules.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pcore {

namespace {

bool atOrUnder(std::string_view path, std::string_view folder)
{
    return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                              path[folder.size()] == '/');
}

// Lexically cleaned absolute form: no empty or "." names, ".." taken back.
std::string cleanAbsolute(const std::string &path)
{
    std::string base;
    if (path.empty() || path.front() != '/') {
        char *cwd = getcwd(nullptr, 0);
        base = cwd ? cwd : "/";
        std::free(cwd);
    }
    std::vector<std::string> names;
    const std::string whole = base + "/" + path;
    std::size_t start = 0;
    while (start <= whole.size()) {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        const std::string name = whole.substr(start, end - start);
        if (name == "..") {
            if (!names.empty())
                names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string &name : names)
        out += "/" + name;
    return out.empty() ? "/" : out;
}

} // namespace

bool isSystemPath(std::string_view path)
{
    static constexpr std::string_view trees[] = {
        "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/run", "/sbin",
        "/sys", "/usr", "/var/lib", "/var/log", "/var/cache", "/var/spool", "/var/mail",
    };
    static constexpr std::string_view topFolders[] = {"/", "/var", "/home", "/opt", "/srv", "/mnt", "/media"};
    for (std::string_view top : topFolders) {
        if (path == top)
            return true;
    }
    if (atOrUnder(path, "/usr/local"))
        return false;
    for (std::string_view tree : trees) {
        if (atOrUnder(path, tree))
            return true;
    }
    return false;
}

bool isSharedStickyFolder(mode_t mode)
{
    return S_ISDIR(mode) && (mode & S_IWOTH) && (mode & S_ISVTX);
}

BytePath resolvedParentPath(const BytePath &path)
{
    const std::string clean = cleanAbsolute(path.bytes());
    if (clean == "/")
        return BytePath(clean);
    const BytePath parent = BytePath(clean).parent();
    BytePath realParent = parent;
    if (char *real = realpath(parent.c_str(), nullptr)) {
        realParent = BytePath(real);
        std::free(real);
    }
    return realParent / BytePath(clean).name();
}

bool isSystemItem(const BytePath &path)
{
    // Whatever it shows, a path cut at a NUL byte may name any item.
    if (path.holdsNul())
        return true;
    const BytePath resolved = resolvedParentPath(path);
    if (isSystemPath(resolved.bytes()))
        return true;
    struct stat st {};
    return lstat(resolved.c_str(), &st) == 0 && isSharedStickyFolder(st.st_mode);
}

std::vector<MountTableEntry> mountTable()
{
    std::vector<MountTableEntry> table;
    std::FILE *file = std::fopen("/proc/self/mountinfo", "re");
    if (!file)
        return table;
    // Fields: id parent major:minor root mount-point options [optional...] - type source super-options
    // The mount point escapes blanks, tabs, line feeds and backslashes as \ooo.
    auto unescape = [](std::string_view field) {
        std::string out;
        for (std::size_t i = 0; i < field.size(); ++i) {
            if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
                field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
                out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
                i += 3;
            } else {
                out += field[i];
            }
        }
        return out;
    };
    char *line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, file)) > 0) {
        std::string_view rest(line, static_cast<std::size_t>(length));
        if (rest.back() == '\n')
            rest.remove_suffix(1);
        std::vector<std::string_view> fields;
        for (std::size_t start = 0; start <= rest.size();) {
            std::size_t end = rest.find(' ', start);
            if (end == std::string_view::npos)
                end = rest.size();
            fields.push_back(rest.substr(start, end - start));
            start = end + 1;
        }
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 6 || dash + 1 >= fields.size())
            continue;
        MountTableEntry entry;
        entry.mountPoint = unescape(fields[4]);
        entry.fsType = std::string(fields[dash + 1]);
        const std::string options = "," + std::string(fields[5]) + ",";
        entry.readOnly = options.find(",ro,") != std::string::npos;
        table.push_back(std::move(entry));
    }
    std::free(line);
    std::fclose(file);
    return table;
}

bool isVolumeRootAt(int folderFd, const char *name, std::string_view resolvedPath)
{
    if (resolvedPath == "/")
        return true;
    struct statx sx {};
    if (statx(folderFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0) {
        if (S_ISLNK(sx.stx_mode))
            return false;
        if (const std::optional<bool> root = mountRootOf(sx))
            return *root;
    }
    for (const MountTableEntry &entry : mountTable()) {
        if (entry.mountPoint == resolvedPath)
            return true;
    }
    return false;
}

} // namespace pcore
