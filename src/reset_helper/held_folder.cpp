/*
 * Turns a path into an open O_PATH descriptor of the folder that holds its item plus that item's
 * last name, builds /proc/self/fd paths that look a name up under such a descriptor, and raises
 * the open-file limit to its hard maximum. The descriptor and name openHoldingFolder gives are
 * what pathAt takes.
 */
#include "reset_helper/held_folder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

int openHoldingFolder(const std::string &path, std::string &name)
{
    std::string p = path;
    // Trailing slashes go, but a lone "/" stays: "a/b//" becomes "a/b".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty()) {
        errno = ENOENT;
        return -1;
    }
    auto lastNameOf = [](const std::string &text) {
        const auto slash = text.rfind('/');
        return slash == std::string::npos ? text : text.substr(slash + 1);
    };
    const std::string last = lastNameOf(p);
    // A last name of "." or ".." is no entry of its folder, so the real path is found first;
    // "a/.." becomes a's real parent, and "/" itself gets the name ".".
    if (p == "/" || last == "." || last == "..") {
        char *real = realpath(p.c_str(), nullptr);
        if (!real)
            return -1;
        p = real;
        std::free(real);
        if (p == "/") {
            name.assign(1, '.');   // (not = ".": a false -Wrestrict of GCC 12 at -O3)
            return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
    }
    const auto slash = p.rfind('/');
    // With no slash the folder is the current one, and a slash at index 0 means root: "b" gives
    // ".", "/b" gives "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    name = slash == std::string::npos ? p : p.substr(slash + 1);
    return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::string pathAt(int folderFd, std::string_view name)
{
    std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/";
    path += name;
    return path;
}

void raiseOpenFileLimit()
{
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}
