#include "native/item_replacement.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace native {

namespace {

std::mutex madeLock;
std::set<std::string> &madeFolders()
{
    static std::set<std::string> made;
    return made;
}

// The folder that holds path, and path's last component.
std::pair<std::string, std::string> splitPath(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

std::optional<std::string> makeItemReplacementFolder(const std::string &base, std::string &error)
{
    auto [folder, name] = splitPath(base);
    if (name.empty() || name == "/")
        name = "item";
    std::string templ = folder + "/." + name + ".replace-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::lock_guard<std::mutex> guard(madeLock);
    madeFolders().insert(buffer.data());
    return std::string(buffer.data());
}

bool replaceItem(const std::string &destination, const std::string &replacement,
                 std::string &error)
{
    struct stat dest {}, repl {};
    if (lstat(replacement.c_str(), &repl) != 0) {
        error = std::strerror(errno);
        return false;
    }
    bool exists = lstat(destination.c_str(), &dest) == 0;
    if (exists && !S_ISLNK(repl.st_mode))
        chmod(replacement.c_str(), dest.st_mode & 07777);

    if (exists && S_ISDIR(dest.st_mode) && S_ISDIR(repl.st_mode)) {
        // rename() cannot put a folder over a non-empty one: swap them, then
        // remove the old one, which now lies at the replacement's place.
        if (renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, destination.c_str(),
                      RENAME_EXCHANGE) != 0) {
            error = std::strerror(errno);
            return false;
        }
        std::error_code ignored;
        std::filesystem::remove_all(replacement, ignored);
        return true;
    }
    if (rename(replacement.c_str(), destination.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool removeItemReplacementFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> guard(madeLock);
    auto it = madeFolders().find(folder);
    if (it == madeFolders().end())
        return false;
    if (rmdir(folder.c_str()) != 0)
        return false;
    madeFolders().erase(it);
    return true;
}

} // namespace native
