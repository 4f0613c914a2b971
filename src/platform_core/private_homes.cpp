// Homes and a home's own data, as the rules of what a reset keeps private
// know them.
#include "platform_core/private_names.h"

#include "platform_core/private_paths.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>

namespace pcore {

using namespace pathnames;

namespace {

// Accounts of people (and root), not the system's services, whose homes are
// shared folders such as /var/www.
bool isPersonsAccount(uid_t uid)
{
    // Root and ids from 1000 up count as persons, except the nobody id: uid 33 and uid 65534 are
    // both passed over.
    constexpr uid_t firstPersonId = 1000, nobody = 65534;
    return uid == 0 || (uid >= firstPersonId && uid != nobody);
}

std::set<std::pair<dev_t, ino_t>> homeFolders()
{
    std::set<std::pair<dev_t, ino_t>> homes;
    // Only an absolute path other than "/" that stat, following links, shows to be a folder is
    // kept, by device and inode, so one folder reached by two paths counts once.
    const auto add = [&homes](const char *path) {
        struct stat st {};
        if (path && *path == '/' && std::string_view(path) != "/" && stat(path, &st) == 0 && S_ISDIR(st.st_mode))
            homes.emplace(st.st_dev, st.st_ino);
    };
    setpwent();
    while (const struct passwd *account = getpwent())
        if (isPersonsAccount(account->pw_uid))
            add(account->pw_dir);
    endpwent();
    // $HOME counts as well, even when no account lists it.
    add(std::getenv("HOME"));
    return homes;
}

} // namespace

const std::vector<std::string_view> &homeSharedNames()
{
    static const std::vector<std::string_view> names = {".face", ".face.icon", ".forward", ".plan", ".project",
                                                        ".pgpkey"};
    return names;
}

bool isHomeDataName(std::string_view name)
{
    // A name without a leading dot, a lone ".", or ".." is never home data; "." fails the length
    // test.
    if (name.size() < 2 || name.front() != '.' || name == "..")
        return false;
    const std::vector<std::string_view> &shared = homeSharedNames();
    return std::find(shared.begin(), shared.end(), name) == shared.end();
}

namespace {

// Whether the folder open as `fd`, examined as `folder`, holds what /etc/skel
// gives every new home and is no git checkout.
bool isHomeCopy(int fd, const struct stat &folder)
{
    struct stat st {};
    // Any entry named .git, of any kind, rules the folder out.
    if (fstatat(fd, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    int found = 0;
    for (const char *skel : {".bashrc", ".profile", ".bash_logout"})
        if (fstatat(fd, skel, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            (st.st_uid == 0 || st.st_uid == folder.st_uid))
            ++found;
    // Two of the three are enough; a folder that holds only .bashrc is no home copy.
    return found >= 2;
}

} // namespace

bool isHomeAt(int folderFd, std::string_view folderPath)
{
    struct stat st {};
    if (fstat(folderFd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    struct Answer {
        dev_t device = 0;
        ino_t inode = 0;
        bool home = false;
    };
    // One answer is kept per thread, for the last folder asked, since the same folder is asked
    // once for each of its dot-names.
    static thread_local Answer last;
    // The zeroed starting answer never matches, because a hit needs a nonzero inode.
    if (last.inode == st.st_ino && last.device == st.st_dev && st.st_ino != 0)
        return last.home;
    // An account's home counts whatever its path; a folder whose path ends in etc/skel can only be
    // a home that way.
    const bool home = isHomeFolder(st) || (!endsWithNames(folderPath, "etc/skel") && isHomeCopy(folderFd, st));
    last = {st.st_dev, st.st_ino, home};
    return home;
}

bool isInHomeData(std::string_view realFolder)
{
    if (realFolder.empty() || realFolder.front() != '/')
        return false;
    // Each folder on the way, and the name below it.
    for (std::size_t cut = 0; cut != std::string_view::npos && cut + 1 < realFolder.size();) {
        // For "/home/u/.config/x" the names are "home", "u" and then ".config", which is tested
        // against the folder "/home/u".
        const std::size_t next = realFolder.find('/', cut + 1);
        const std::string_view name =
            realFolder.substr(cut + 1, next == std::string_view::npos ? std::string_view::npos : next - cut - 1);
        if (isHomeDataName(name)) {
            const std::string folder(cut == 0 ? std::string_view("/") : realFolder.substr(0, cut));
            // The folder is opened without following a final link, and one that cannot be opened
            // counts as no home.
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            const bool home = fd >= 0 && isHomeAt(fd, folder);
            if (fd >= 0)
                close(fd);
            if (home)
                return true;
        }
        cut = next;
    }
    return false;
}

bool isHomeFolder(const struct stat &st)
{
    // The set is built once, on the first call, so accounts added later are not seen.
    static const std::set<std::pair<dev_t, ino_t>> homes = homeFolders();
    return S_ISDIR(st.st_mode) && homes.count({st.st_dev, st.st_ino}) != 0;
}

mode_t homeFolderMode(mode_t now)
{
    // The owner always gets rwx, and group and others keep only their read and execute bits: 0775
    // gives 0700, 0755 stays 0755, and 0640 gives 0740.
    if (now & (S_IWGRP | S_IWOTH))
        return S_IRWXU;
    return S_IRWXU | (now & (S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH));
}

} // namespace pcore
