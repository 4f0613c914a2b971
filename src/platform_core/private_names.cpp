#include "platform_core/private_names.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <string>
#include <utility>

namespace pcore {

namespace {

// One name where a "*" stands for any bytes, cut at its "*".
struct NamePattern {
    std::string_view head, tail;   // before and after the "*"; the whole name when none
    bool star = false;

    explicit NamePattern(std::string_view pattern) : head(pattern)
    {
        if (const std::size_t at = pattern.find('*'); at != std::string_view::npos) {
            head = pattern.substr(0, at);
            tail = pattern.substr(at + 1);
            star = true;
        }
    }
    bool matches(std::string_view name) const
    {
        if (!star)
            return name == head;
        return name.size() >= head.size() + tail.size() && name.substr(0, head.size()) == head &&
               name.substr(name.size() - tail.size()) == tail;
    }
};

// Whether `name` is `pattern`, where a "*" stands for any bytes.
bool nameMatches(std::string_view name, std::string_view pattern)
{
    return NamePattern(pattern).matches(name);
}

// The path without the slashes that end it.
std::string_view trimmed(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// The last name of a path (without the slashes that end it).
std::string_view lastName(std::string_view path)
{
    path = trimmed(path);
    const std::size_t cut = path.rfind('/');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Whether the path ends with the names of `entry`, whole names only.
bool endsWithNames(std::string_view path, std::string_view entry)
{
    path = trimmed(path);
    for (;;) {
        const std::size_t cut = entry.rfind('/'), pathCut = path.rfind('/');
        const std::string_view want = cut == std::string_view::npos ? entry : entry.substr(cut + 1);
        const std::string_view name = pathCut == std::string_view::npos ? path : path.substr(pathCut + 1);
        if (name.empty() || !nameMatches(name, want))
            return false;
        if (cut == std::string_view::npos)
            return true;
        if (pathCut == std::string_view::npos)
            return false;
        entry = entry.substr(0, cut);
        path = path.substr(0, pathCut);
    }
}

// A table entry with its last name cut at its "*" once, for the first
// compare: most paths differ from most entries in that name's length.
struct ParsedEntry {
    std::string_view entry;
    NamePattern last;
};

std::vector<ParsedEntry> parsedTable(const std::vector<std::string_view> &table, bool folder)
{
    std::vector<ParsedEntry> entries;
    for (const std::string_view entry : table)
        entries.push_back({entry, NamePattern(lastName(entry))});
    for (const SystemSecret &secret : systemSecretTable())
        if (secret.folder == folder)
            entries.push_back({secret.place, NamePattern(lastName(secret.place))});
    return entries;
}

// Each path is checked against every entry of a table and the system
// secrets of its kind: its last name is found once and compared first.
bool matches(const std::vector<ParsedEntry> &table, std::string_view path)
{
    const std::string_view name = lastName(path);
    for (const ParsedEntry &entry : table)
        if (entry.last.matches(name) && endsWithNames(path, entry.entry))
            return true;
    return false;
}

const std::vector<ParsedEntry> &privateFolderEntries()
{
    static const std::vector<ParsedEntry> entries = parsedTable(privateFolderTable(), true);
    return entries;
}

const std::vector<ParsedEntry> &privateFileEntries()
{
    static const std::vector<ParsedEntry> entries = parsedTable(privateFileTable(), false);
    return entries;
}

// Whether a leading part of the path, shorter than the whole, is `place`.
bool isInside(std::string_view path, std::string_view place)
{
    for (std::size_t end = path.find('/', 1); end != std::string_view::npos; end = path.find('/', end + 1))
        if (endsWithNames(path.substr(0, end), place))
            return true;
    return false;
}

// The id of each system secret's group, where the system has that group.
const std::vector<std::optional<gid_t>> &secretGroups()
{
    static const std::vector<std::optional<gid_t>> groups = [] {
        std::vector<std::optional<gid_t>> ids;
        std::vector<char> buffer(16384);
        for (const SystemSecret &secret : systemSecretTable()) {
            struct group entry {};
            struct group *found = nullptr;
            if (!secret.group.empty() &&
                getgrnam_r(std::string(secret.group).c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
                found)
                ids.emplace_back(found->gr_gid);
            else
                ids.emplace_back();
        }
        return ids;
    }();
    return groups;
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
        ".aws", ".kube", ".docker", ".azure", ".config/gcloud",
        // browser and mail profiles (saved passwords, cookies); any other
        // Chromium-family profile under .config is known by its "Local State"
        ".mozilla", ".thunderbird", ".config/chromium", ".config/google-chrome", ".config/google-chrome-beta",
        ".config/google-chrome-unstable", ".config/BraveSoftware", ".config/microsoft-edge",
        ".config/microsoft-edge-beta", ".config/microsoft-edge-dev", ".config/vivaldi", ".config/vivaldi-snapshot",
        ".config/opera", ".config/opera-beta", ".config/opera-developer", ".config/yandex-browser",
        // Firefox ESR keeps new profiles here (any profile is also known by its key4.db)
        ".config/mozilla",
        // mail and chat clients, with their passwords and messages
        ".claws-mail", ".config/evolution", ".local/share/evolution", ".purple", ".irssi", ".config/hexchat",
        ".config/weechat", ".local/share/weechat",
        // remote-desktop and file-transfer clients, wallets
        ".config/remmina", ".local/share/remmina", ".config/filezilla", ".local/share/kwalletd",
    };
    return table;
}

const std::vector<std::string_view> &privateFileTable()
{
    static const std::vector<std::string_view> table = {
        // passwords and tokens of clients
        ".netrc", ".pgpass", ".my.cnf", ".mylogin.cnf", ".git-credentials", ".npmrc", ".pypirc",
        ".cargo/credentials", ".cargo/credentials.toml", ".gem/credentials", ".config/gh/hosts.yml",
        ".config/containers/auth.json", ".vault-token", ".fetchmailrc", ".msmtprc", ".config/rclone/rclone.conf",
        ".s3cfg", ".config/git/credentials", ".config/msmtp/config", ".local/share/lftp/bookmarks",
        ".terraform.d/credentials.tfrc.json",
        // a service account's or an OAuth client's keys, as Google's consoles name them
        "credentials.json",
        // environment files of docker compose, node and python-dotenv (files
        // only: a virtual environment is often a folder named .env)
        ".env", ".env.*",
        // PKCS#12 bundles (a key with its certificates), known by their extension
        "*.p12", "*.pfx",
        // shell and interpreter histories
        ".bash_history", ".zsh_history", ".sh_history", ".histfile", ".local/share/fish/fish_history",
        ".python_history", ".node_repl_history", ".mysql_history", ".psql_history", ".sqlite_history",
        ".lesshst",
        // X session cookies
        ".Xauthority", ".ICEauthority",
    };
    return table;
}

const std::vector<std::string_view> &markerTable()
{
    static const std::vector<std::string_view> table = {
        // a PostgreSQL cluster (the server refuses to start unless it is 700 or 750)
        "PG_VERSION",
        // a MariaDB or MySQL data folder (mariadb-install-db, mysqld --initialize)
        "aria_log_control", "ibdata1",
        // a Mozilla profile (Firefox, Thunderbird), wherever its program keeps it
        "key4.db", "logins.json",
        // a Chromium-family profile (also an Electron program's), also in a
        // snap's or a flatpak's home
        "Local State",
    };
    return table;
}

const std::vector<SystemSecret> &systemSecretTable()
{
    static const std::vector<SystemSecret> table = {
        // password hashes (and the old ones pam_pwhistory keeps); unix_chkpwd
        // reads them as group shadow
        {"etc/shadow", false, "shadow", 0640, 0},
        {"etc/gshadow", false, "shadow", 0640, 0},
        {"etc/shadow-", false, "shadow", 0640, 0},
        {"etc/gshadow-", false, "shadow", 0640, 0},
        {"etc/security/opasswd", false, {}, 0, 0},
        // TLS keys, which the services of group ssl-cert read
        {"etc/ssl/private", true, "ssl-cert", 0710, 0640},
        // the host's private keys, which sshd refuses once others can read them
        {"etc/ssh/ssh_host_*_key", false, {}, 0, 0},
        // rights, and the passwords of networks, tunnels and services
        {"etc/sudoers.d", true, {}, 0, 0},
        {"etc/polkit-1/rules.d", true, {}, 0, 0},
        {"etc/NetworkManager/system-connections", true, {}, 0, 0},
        {"etc/ppp/*-secrets", false, {}, 0, 0},
        {"etc/ipsec.secrets", false, {}, 0, 0},
        {"etc/krb5.keytab", false, {}, 0, 0},
        {"etc/mysql/debian.cnf", false, {}, 0, 0},
        {"etc/letsencrypt/accounts", true, {}, 0, 0},
        {"etc/letsencrypt/archive", true, {}, 0, 0},
        {"etc/letsencrypt/keys", true, {}, 0, 0},
        {"etc/letsencrypt/live", true, {}, 0, 0},
        {"var/log/letsencrypt", true, {}, 0, 0},
        // VPN keys and configurations
        {"etc/wireguard", true, {}, 0, 0},
        {"etc/ipsec.d/private", true, {}, 0, 0},
        {"var/lib/strongswan", true, {}, 0, 0},
        {"var/lib/NetworkManager", true, {}, 0, 0},
        // the keys and password databases of mail, directory and login services
        {"etc/dovecot/private", true, {}, 0, 0},
        {"etc/krb5kdc", true, {}, 0, 0},
        {"var/lib/krb5kdc", true, {}, 0, 0},
        {"etc/sssd/sssd.conf", false, {}, 0, 0},
        {"var/lib/sss/db", true, {}, 0, 0},
        {"var/lib/sss/secrets", true, {}, 0, 0},
        {"var/lib/sss/keytabs", true, {}, 0, 0},
        {"var/lib/samba/private", true, {}, 0, 0},
        {"etc/ldap/slapd.d", true, {}, 0, 0},
        {"var/lib/ldap", true, {}, 0, 0},
        {"var/lib/polkit-1", true, {}, 0, 0},
        {"var/lib/fetchmail", true, {}, 0, 0},
        // PostgreSQL's client authentication, which the server reads as group postgres
        {"etc/postgresql/*/*/pg_hba.conf", false, "postgres", 0640, 0},
        {"etc/postgresql/*/*/pg_ident.conf", false, "postgres", 0640, 0},
        // failed logins (user names, often a password typed for one); wtmp
        // and lastlog of the same group stay readable for last and lastlog
        {"var/log/btmp", false, "utmp", 0660, 0},
        // the Java trust store's password (ca-certificates-java)
        {"etc/default/cacerts", false, {}, 0, 0},
        // users' crontabs, which crontab (set-group-ID crontab) writes
        {"var/spool/cron/crontabs", true, "crontab", 01730, 0},
        // systemd's private state and logs of services
        {"var/lib/private", true, {}, 0, 0},
        {"var/log/private", true, {}, 0, 0},
    };
    return table;
}

bool isPrivateFolderPath(std::string_view path)
{
    return matches(privateFolderEntries(), path);
}

bool isPrivateFilePath(std::string_view path)
{
    return matches(privateFileEntries(), path);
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

bool marksPrivateFolder(std::string_view name)
{
    for (const std::string_view marker : markerTable())
        if (name == marker)
            return true;
    return false;
}

bool isSharedSystemGroup(gid_t group)
{
    for (const std::optional<gid_t> &id : secretGroups())
        if (id && *id == group)
            return true;
    return false;
}

std::optional<mode_t> sharedSystemMode(std::string_view path, const struct stat &st, mode_t privateMode)
{
    const std::vector<SystemSecret> &table = systemSecretTable();
    const std::vector<std::optional<gid_t>> &groups = secretGroups();
    const bool file = privateMode == 0600;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SystemSecret &secret = table[i];
        if (!groups[i] || *groups[i] != st.st_gid)
            continue;
        if (endsWithNames(path, secret.place) && (secret.folder ? S_ISDIR(st.st_mode) : file && S_ISREG(st.st_mode)))
            return secret.sharedMode;
        if (secret.folder && secret.sharedFileMode != 0 && file && S_ISREG(st.st_mode) && isInside(path, secret.place))
            return secret.sharedFileMode;
    }
    return std::nullopt;
}

const SystemSecret *systemSecretAt(std::string_view path)
{
    for (const SystemSecret &secret : systemSecretTable())
        if (endsWithNames(path, secret.place))
            return &secret;
    return nullptr;
}

const std::vector<std::string_view> &secretGroupTable()
{
    static const std::vector<std::string_view> table = {
        "shadow", "adm", "systemd-journal", "ssl-cert", "crontab",
        // the services' own groups, which read their passwords through them
        // (exim4's passwd.client, dovecot's SQL passwords, redis.conf's
        // requirepass, slapd's configuration)
        "Debian-exim", "dovecot", "redis", "openldap",
    };
    return table;
}

bool isSecretGroup(gid_t group)
{
    static const std::vector<gid_t> ids = [] {
        std::vector<gid_t> found;
        std::vector<char> buffer(16384);
        for (const std::string_view name : secretGroupTable()) {
            struct group entry {};
            struct group *result = nullptr;
            if (getgrnam_r(std::string(name).c_str(), &entry, buffer.data(), buffer.size(), &result) == 0 && result)
                found.push_back(result->gr_gid);
        }
        return found;
    }();
    for (const gid_t id : ids)
        if (id == group)
            return true;
    return false;
}

bool isInSystemPlace(std::string_view path)
{
    for (const std::string_view place : {"etc", "var/lib", "var/log", "var/spool"})
        if (isInside(path, place))
            return true;
    return false;
}

bool mayHaveFixedMode(std::string_view name)
{
    return name == "sudoers";
}

std::optional<mode_t> fixedSystemMode(std::string_view path, const struct stat &st)
{
    // sudo reads it as root; Debian makes it read-only for root too.
    if (S_ISREG(st.st_mode) && mayHaveFixedMode(lastName(path)) && endsWithNames(path, "etc/sudoers"))
        return 0440;
    return std::nullopt;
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
