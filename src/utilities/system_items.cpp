#include "utilities/system_items.h"

#include "native/native_path.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TAV2020 {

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

std::string resolvedParentPath(const std::string &path)
{
    const std::string clean = cleanAbsolute(path);
    if (clean == "/")
        return clean;
    const auto slash = clean.rfind('/');
    const std::string parent = slash == 0 ? "/" : clean.substr(0, slash);
    const std::string name = clean.substr(slash + 1);
    std::string realParent = parent;
    if (char *real = realpath(parent.c_str(), nullptr)) {
        realParent = real;
        std::free(real);
    }
    return realParent == "/" ? "/" + name : realParent + "/" + name;
}

bool isSystemItem(const std::string &path)
{
    const std::string resolved = resolvedParentPath(path);
    if (isSystemPath(resolved))
        return true;
    struct stat st {};
    return lstat(resolved.c_str(), &st) == 0 && isSharedStickyFolder(st.st_mode);
}

bool isSystemItem(const QString &path)
{
    return isSystemItem(native::pathBytes(path).toStdString());
}

} // namespace TAV2020
