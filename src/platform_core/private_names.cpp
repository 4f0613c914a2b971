#include "platform_core/private_names.h"

#include <cstdlib>
#include <pwd.h>
#include <set>
#include <string>
#include <utility>

namespace pcore {

namespace {

// Whether the path ends with the names of `entry`, whole names only.
bool endsWithNames(std::string_view path, std::string_view entry)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path.size() < entry.size() || path.substr(path.size() - entry.size()) != entry)
        return false;
    return path.size() == entry.size() || path[path.size() - entry.size() - 1] == '/';
}

bool matches(const std::vector<std::string_view> &table, std::string_view path)
{
    for (const std::string_view entry : table)
        if (endsWithNames(path, entry))
            return true;
    return false;
}

// Accounts of people (and root), not the system's services, whose homes are
// shared folders such as /var/www.
bool isPersonsAccount(uid_t uid)
{
    constexpr uid_t firstPersonId = 1000, nobody = 65534;
    return uid == 0 || (uid >= firstPersonId && uid != nobody);
}

std::set<std::pair<dev_t, ino_t>> homeFolders()
{
    std::set<std::pair<dev_t, ino_t>> homes;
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
    add(std::getenv("HOME"));
    return homes;
}

} // namespace

const std::vector<std::string_view> &privateFolderTable()
{
    static const std::vector<std::string_view> table = {
        // keys, passwords and the keyrings that hold them
        ".ssh", ".gnupg", ".password-store", ".local/share/keyrings", ".pki",
        // credentials of command-line clients
        ".aws", ".kube", ".docker",
        // browser and mail profiles (saved passwords, cookies)
        ".mozilla", ".thunderbird", ".config/chromium", ".config/google-chrome",
        // in a copy of a system folder
        "ssl/private", "sudoers.d", "polkit-1/rules.d", "log/private", "lib/private",
    };
    return table;
}

const std::vector<std::string_view> &privateFileTable()
{
    static const std::vector<std::string_view> table = {
        // passwords of clients
        ".netrc", ".pgpass", ".my.cnf", ".git-credentials",
        // shell and interpreter histories
        ".bash_history", ".zsh_history", ".sh_history", ".histfile", ".local/share/fish/fish_history",
        ".python_history", ".node_repl_history", ".mysql_history", ".psql_history", ".sqlite_history",
        ".lesshst",
        // X session cookies
        ".Xauthority", ".ICEauthority",
        // in a copy of /etc (password hashes, and the old ones pam_pwhistory keeps)
        "shadow", "gshadow", "shadow-", "gshadow-", "security/opasswd",
        // the host's private keys, which sshd refuses once others can read them
        "ssh/ssh_host_rsa_key", "ssh/ssh_host_ecdsa_key", "ssh/ssh_host_ed25519_key", "ssh/ssh_host_dsa_key",
        // the Java trust store's password (ca-certificates-java)
        "default/cacerts",
    };
    return table;
}

bool isPrivateFolderPath(std::string_view path)
{
    return matches(privateFolderTable(), path);
}

bool isPrivateFilePath(std::string_view path)
{
    return matches(privateFileTable(), path);
}

bool isInPrivateFolder(std::string_view path)
{
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        if (isPrivateFolderPath(path.substr(0, end)))
            return true;
        if (end == std::string_view::npos)
            return false;
    }
}

bool isHomeFolder(const struct stat &st)
{
    static const std::set<std::pair<dev_t, ino_t>> homes = homeFolders();
    return S_ISDIR(st.st_mode) && homes.count({st.st_dev, st.st_ino}) != 0;
}

mode_t homeFolderMode(mode_t now)
{
    if (now & (S_IWGRP | S_IWOTH))
        return S_IRWXU;
    return S_IRWXU | (now & (S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH));
}

} // namespace pcore
