#include "platform_core/private_names.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <initializer_list>
#include <optional>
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
    // The name before it, compared next ("etc/sudoers.d/*" matches every
    // last name); none for an entry of one name.
    std::optional<NamePattern> parent;
};

// The name before the last one of a path, or an empty name for none.
std::string_view parentName(std::string_view path)
{
    path = trimmed(path);
    const std::size_t cut = path.rfind('/');
    return cut == std::string_view::npos ? std::string_view() : lastName(path.substr(0, cut));
}

ParsedEntry parsed(std::string_view entry)
{
    ParsedEntry e{entry, NamePattern(lastName(entry)), std::nullopt};
    if (trimmed(entry).find('/') != std::string_view::npos)
        e.parent.emplace(parentName(entry));
    return e;
}

std::vector<ParsedEntry> parsedTable(const std::vector<std::string_view> &table, bool folder)
{
    std::vector<ParsedEntry> entries;
    for (const std::string_view entry : table)
        entries.push_back(parsed(entry));
    for (const SystemSecret &secret : systemSecretTable())
        if (secret.folder == folder && !secret.open)
            entries.push_back(parsed(secret.place));
    return entries;
}

// Each path is checked against every entry of a table and the system
// secrets of its kind: its last two names are found once and compared first.
bool matches(const std::vector<ParsedEntry> &table, std::string_view path)
{
    const std::string_view name = lastName(path), parent = parentName(path);
    for (const ParsedEntry &entry : table)
        if (entry.last.matches(name) && (!entry.parent || (!parent.empty() && entry.parent->matches(parent))) &&
            endsWithNames(path, entry.entry))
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

namespace {

using Names = std::vector<std::string_view>;
using Places = std::vector<SystemSecret>;

} // namespace

const std::vector<SecretKind> &secretKindTable()
{
    using K = KnownBy;
    static const std::vector<SecretKind> table = {
        // By content, in the first page of a regular file (secret_content.h).
        {"private keys", "openssh-client, openssl, gnupg, putty-tools", K::content,
         {"-----BEGIN ... PRIVATE KEY-----", "-----BEGIN PGP PRIVATE KEY BLOCK-----", "PuTTY-User-Key-File-"}, false,
         {}, ContentSecret::privateKey},
        {"age secret keys", "age (age-keygen)", K::content, {"AGE-SECRET-KEY-1"}, false, {}, ContentSecret::ageIdentity},
        {"OpenVPN static and tls-crypt-v2 keys", "openvpn (--genkey)", K::content,
         {"-----BEGIN OpenVPN Static key V1-----", "-----BEGIN OpenVPN tls-crypt-v2 server key-----"}, false, {},
         ContentSecret::openVpnKey},
        {"WireGuard configurations", "wireguard-tools (wg-quick)", K::content, {"[Interface]", "PrivateKey"}, false, {},
         ContentSecret::wireGuardConfig},
        {"KeePass databases (.kdbx, .kdb)", "keepassxc", K::content, {"03 D9 A2 9A 67 FB 4B B5", "03 D9 A2 9A 65 FB 4B B5"},
         false, {}, ContentSecret::keePassDatabase},
        {"Java key stores (JKS, JCEKS)", "openjdk (keytool)", K::content, {"FE ED FE ED", "CE CE CE CE"}, false, {},
         ContentSecret::javaKeyStore},
        // By extension.
        {"PKCS#12 bundles", "openssl (pkcs12 -export), keytool", K::extension, {"*.p12", "*.pfx"}},
        // By a marker in the folder it makes private.
        {"PostgreSQL clusters", "postgresql (initdb)", K::marker, {"PG_VERSION"}},
        {"MariaDB and MySQL data folders", "mariadb-server (mariadb-install-db)", K::marker,
         {"aria_log_control", "ibdata1"}},
        {"Mozilla profiles, wherever kept", "firefox-esr, thunderbird", K::marker, {"key4.db", "logins.json"}},
        {"Chromium-family profiles, also in snap and flatpak homes", "chromium, Electron programs", K::marker,
         {"Local State"}},
        // By name, wherever they are: folders with all they hold, then files.
        {"keys, password stores and keyrings", "openssh-client, gnupg, pass, gnome-keyring, libnss3", K::name,
         {".ssh", ".gnupg", ".password-store", ".local/share/keyrings", ".pki"}, true},
        {"cloud, registry and cluster credentials", "awscli, kubectl, docker.io, azure-cli, google-cloud-cli", K::name,
         {".aws", ".kube", ".docker", ".azure", ".config/gcloud"}, true},
        {"browser and mail profiles", "firefox-esr, thunderbird, chromium and its family", K::name,
         {".mozilla", ".config/mozilla", ".thunderbird", ".config/chromium", ".config/google-chrome",
          ".config/google-chrome-beta", ".config/google-chrome-unstable", ".config/BraveSoftware",
          ".config/microsoft-edge", ".config/microsoft-edge-beta", ".config/microsoft-edge-dev", ".config/vivaldi",
          ".config/vivaldi-snapshot", ".config/opera", ".config/opera-beta", ".config/opera-developer",
          ".config/yandex-browser"},
         true},
        {"mail and chat clients, mail stores", "claws-mail, evolution, pidgin, irssi, hexchat, weechat, dovecot", K::name,
         {"Maildir", ".claws-mail", ".config/evolution", ".local/share/evolution", ".purple", ".irssi", ".config/hexchat",
          ".config/weechat", ".local/share/weechat"},
         true},
        {"remote-desktop and file-transfer clients, wallets", "remmina, filezilla, kwalletmanager", K::name,
         {".config/remmina", ".local/share/remmina", ".config/filezilla", ".local/share/kwalletd"}, true},
        {"passwords and tokens of clients",
         "netrc, postgresql-client, mariadb-client, git, npm, twine, cargo, gem, gh, podman, vault, fetchmail, msmtp, "
         "rclone, s3cmd, lftp, terraform",
         K::name,
         {".netrc", ".pgpass", ".my.cnf", ".mylogin.cnf", ".git-credentials", ".config/git/credentials", ".npmrc",
          ".pypirc", ".cargo/credentials", ".cargo/credentials.toml", ".gem/credentials", ".config/gh/hosts.yml",
          ".config/containers/auth.json", ".vault-token", ".fetchmailrc", ".msmtprc", ".config/msmtp/config",
          ".config/rclone/rclone.conf", ".s3cfg", ".local/share/lftp/bookmarks", ".terraform.d/credentials.tfrc.json"}},
        {"service account and OAuth client keys", "Google Cloud's consoles", K::name, {"credentials.json"}},
        // Files only: a virtual environment is often a folder named .env.
        {"environment files", "docker compose, node, python-dotenv", K::name, {".env", ".env.*"}},
        {"shell and interpreter histories", "bash, zsh, fish, python3, nodejs, mariadb-client, psql, sqlite3, less",
         K::name,
         {".bash_history", ".zsh_history", ".sh_history", ".histfile", ".local/share/fish/fish_history",
          ".python_history", ".node_repl_history", ".mysql_history", ".psql_history", ".sqlite_history", ".lesshst"}},
        {"X session cookies", "xauth, libice", K::name, {".Xauthority", ".ICEauthority"}},
        // Also in a service's home (rabbitmq's in var/lib/rabbitmq).
        {"Erlang cookies and one-time password seeds", "erlang-base, libpam-google-authenticator", K::name,
         {".erlang.cookie", ".google_authenticator"}},
        // By name in their place below the system's root.
        {"password hashes", "passwd, login (pam_pwhistory)", K::place, {}, false,
         Places{{"etc/shadow", false, "shadow", 0640, 0},
                {"etc/gshadow", false, "shadow", 0640, 0},
                {"etc/shadow-", false, "shadow", 0640, 0},
                {"etc/gshadow-", false, "shadow", 0640, 0},
                {"etc/security/opasswd", false, {}, 0, 0}}},
        {"TLS keys", "ssl-cert, certbot", K::place, {}, false,
         Places{{"etc/ssl/private", true, "ssl-cert", 0710, 0640},
                {"etc/letsencrypt/accounts", true, {}, 0, 0},
                {"etc/letsencrypt/archive", true, {}, 0, 0},
                {"etc/letsencrypt/keys", true, {}, 0, 0},
                {"etc/letsencrypt/live", true, {}, 0, 0},
                {"var/log/letsencrypt", true, {}, 0, 0}}},
        {"host keys", "openssh-server", K::place, {}, false, Places{{"etc/ssh/ssh_host_*_key", false, {}, 0, 0}}},
        {"rights", "sudo, opendoas, polkitd", K::place, {}, false,
         Places{{"etc/sudoers", false, {}, 0, 0, 0440},
                // Debian's folder is everyone's to list; what it holds is root's alone.
                {"etc/sudoers.d/*", false, {}, 0, 0},
                {"etc/doas.conf", false, {}, 0, 0},
                {"etc/polkit-1/rules.d", true, {}, 0, 0},
                {"var/lib/polkit-1", true, {}, 0, 0}}},
        {"network, VPN and tunnel secrets", "network-manager, ppp, strongswan, wireguard-tools", K::place, {}, false,
         Places{{"etc/NetworkManager/system-connections/*", false, {}, 0, 0},   // NetworkManager reads only 600
                {"var/lib/NetworkManager", true, {}, 0, 0},
                {"etc/ppp/*-secrets", false, {}, 0, 0},
                {"etc/ipsec.secrets", false, {}, 0, 0},
                {"etc/ipsec.d/private", true, {}, 0, 0},
                {"var/lib/strongswan", true, {}, 0, 0},
                {"etc/wireguard", true, {}, 0, 0}}},
        {"Kerberos keys and databases", "krb5-user, krb5-kdc", K::place, {}, false,
         Places{{"etc/krb5.keytab", false, {}, 0, 0}, {"etc/krb5kdc", true, {}, 0, 0}, {"var/lib/krb5kdc", true, {}, 0, 0}}},
        {"directory and login services", "sssd, slapd, samba", K::place, {}, false,
         Places{{"etc/sssd/sssd.conf", false, {}, 0, 0},
                {"var/lib/sss/db", true, {}, 0, 0},
                {"var/lib/sss/secrets", true, {}, 0, 0},
                {"var/lib/sss/keytabs", true, {}, 0, 0},
                {"var/lib/samba/private/*", false, {}, 0, 0},
                {"var/lib/samba/*.tdb", false, {}, 0, 0},
                {"var/log/sssd", true, {}, 0, 0}}},
        // Mailboxes of group mail, which the delivery agents write as that group.
        {"mail services and mailboxes", "dovecot, fetchmail, exim4", K::place, {}, false,
         Places{{"var/lib/fetchmail", true, {}, 0, 0},
                {"var/mail", true, "mail", 02775, 0660}}},
        // PostgreSQL reads its client authentication as group postgres.
        {"database servers' passwords", "mariadb-server, postgresql", K::place, {}, false,
         Places{{"etc/mysql/debian.cnf", false, {}, 0, 0},
                {"etc/postgresql/*/*/pg_hba.conf", false, "postgres", 0640, 0},
                {"etc/postgresql/*/*/pg_ident.conf", false, "postgres", 0640, 0}}},
        {"the Java trust store's password", "ca-certificates-java", K::place, {}, false,
         Places{{"etc/default/cacerts", false, {}, 0, 0}}},
        {"users' crontabs", "cron (crontab, set-group-ID crontab)", K::place, {}, false,
         Places{{"var/spool/cron/crontabs", true, "crontab", 01730, 0}}},
        // wtmp and lastlog of the same group stay readable for last and lastlog.
        {"failed logins (user names, often a password typed for one)", "login", K::place, {}, false,
         Places{{"var/log/btmp", false, "utmp", 0660, 0}}},
        {"services' private state and logs", "systemd", K::place, {}, false,
         Places{{"var/lib/private", true, {}, 0, 0}, {"var/log/private", true, {}, 0, 0}}},
        // systemd-creds refuses a host key of another mode than 400.
        {"the random seed, the credentials' host key and debconf's passwords", "systemd, debconf", K::place, {},
         false,
         Places{{"var/lib/systemd/random-seed", false, {}, 0, 0},
                {"var/lib/systemd/credential.secret", false, {}, 0, 0, 0400},
                {"var/cache/debconf/passwords.dat", false, {}, 0, 0}}},
        // etckeeper's history holds every file of etc, shadow and keys included.
        {"etc's history, monit's settings, logs of passwords", "etckeeper, monit, dbconfig-common, rsyslog", K::place,
         {}, false,
         Places{{"etc/.git", true, {}, 0, 0},
                {"etc/.etckeeper", false, {}, 0, 0},
                {"etc/monit/monitrc", false, {}, 0, 0},   // monit refuses one others may read
                {"var/log/dbconfig-common/dbc.log", false, {}, 0, 0},
                {"var/spool/rsyslog", true, {}, 0, 0}}},
        {"mounts' and mail relays' passwords, Wi-Fi passphrases", "davfs2, s3fs, postfix, iwd, libnss-ldap, postsrsd, "
         "libvirt-daemon-system, msmtp, ocserv, openvpn, ucf", K::place, {}, false,
         Places{{"etc/davfs2/secrets", false, {}, 0, 0},
                {"etc/passwd-s3fs", false, {}, 0, 0},
                {"etc/ldap.secret", false, {}, 0, 0},
                {"etc/postsrsd.secret", false, {}, 0, 0},
                {"etc/libvirt/qemu.conf", false, {}, 0, 0},
                // its machines and networks, with their consoles' passwords
                {"etc/libvirt/qemu/*.xml", false, {}, 0, 0},
                {"etc/libvirt/qemu/networks/*.xml", false, {}, 0, 0},
                {"etc/msmtprc", false, {}, 0, 0},
                {"etc/ocserv/ocpasswd", false, {}, 0, 0},
                {"etc/openvpn/*/auth*.txt", false, {}, 0, 0},   // auth-user-pass: a user and a password
                {"etc/dbconfig-common/*", false, {}, 0, 0},   // the databases' passwords of the packages
                // ucf's pristine copies of settings that hold passwords
                {"var/lib/ucf/cache/:etc:dbconfig-common:*", false, {}, 0, 0},
                {"var/lib/ucf/cache/:etc:ejabberd:*", false, {}, 0, 0},
                {"var/lib/ucf/cache/:etc:default:ejabberd", false, {}, 0, 0},
                {"var/lib/ucf/cache/:etc:chrony:chrony.keys", false, {}, 0, 0},
                {"etc/postfix/sasl_passwd", false, {}, 0, 0},
                {"etc/postfix/sasl_passwd.db", false, {}, 0, 0},
                {"var/lib/iwd", true, {}, 0, 0}}},
        // tor refuses a data or onion service folder its group or others may read.
        {"tor's keys and onion services", "tor", K::place, {}, false, Places{{"var/lib/tor", true, {}, 0, 0}}},
        // No secrets: places a group writes in, whose Debian modes a reset keeps.
        // The journal's folders stay searchable, so that a user reaches the
        // journal of their own (its files stay the group's only).
        {"login records, logs and shares a group writes", "login (utempter), systemd-journald, postgresql, samba",
         K::place, {}, false,
         Places{{"var/log/wtmp", false, "utmp", 0664, 0, 0, true},
                {"var/log/journal", true, "systemd-journal", 02755, 0, 0, true},
                {"var/log/journal/*", true, "systemd-journal", 02755, 0, 0, true},
                {"var/log/lastlog", false, "utmp", 0664, 0, 0, true},
                {"var/log/postgresql", true, "postgres", 01775, 0, 0, true},
                {"var/lib/samba/usershares", true, "sambashare", 01770, 0, 0, true}}},
    };
    return table;
}

namespace {

// The names of the rows known `by`, of folders or of files.
Names namesOf(std::initializer_list<KnownBy> by, std::optional<bool> folder = std::nullopt)
{
    Names names;
    for (const SecretKind &kind : secretKindTable())
        for (const KnownBy wanted : by)
            if (kind.by == wanted && (!folder || kind.folder == *folder))
                names.insert(names.end(), kind.names.begin(), kind.names.end());
    return names;
}

} // namespace

const std::vector<std::string_view> &privateFolderTable()
{
    static const Names table = namesOf({KnownBy::name}, true);
    return table;
}

const std::vector<std::string_view> &privateFileTable()
{
    static const Names table = namesOf({KnownBy::name, KnownBy::extension}, false);
    return table;
}

const std::vector<std::string_view> &markerTable()
{
    static const Names table = namesOf({KnownBy::marker});
    return table;
}


const std::vector<SystemSecret> &systemSecretTable()
{
    static const Places table = [] {
        Places places;
        for (const SecretKind &kind : secretKindTable())
            places.insert(places.end(), kind.places.begin(), kind.places.end());
        return places;
    }();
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
    // Asked of every entry: the few distinct ids, once.
    static const std::vector<gid_t> ids = [] {
        std::vector<gid_t> distinct;
        for (const std::optional<gid_t> &id : secretGroups())
            if (id && std::find(distinct.begin(), distinct.end(), *id) == distinct.end())
                distinct.push_back(*id);
        return distinct;
    }();
    return std::find(ids.begin(), ids.end(), group) != ids.end();
}

std::optional<mode_t> sharedSystemMode(std::string_view path, const struct stat &st, mode_t privateMode)
{
    const std::vector<SystemSecret> &table = systemSecretTable();
    const std::vector<std::optional<gid_t>> &groups = secretGroups();
    const bool file = privateMode == 0600;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SystemSecret &secret = table[i];
        if (secret.open || !groups[i] || *groups[i] != st.st_gid)
            continue;
        if (endsWithNames(path, secret.place) && (secret.folder ? S_ISDIR(st.st_mode) : file && S_ISREG(st.st_mode)))
            return secret.sharedMode;
        if (secret.folder && secret.sharedFileMode != 0 && file && S_ISREG(st.st_mode) && isInside(path, secret.place))
            return secret.sharedFileMode;
    }
    return std::nullopt;
}

std::optional<mode_t> openSystemMode(std::string_view path, const struct stat &st)
{
    const std::vector<SystemSecret> &table = systemSecretTable();
    const std::vector<std::optional<gid_t>> &groups = secretGroups();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SystemSecret &place = table[i];
        if (place.open && groups[i] && *groups[i] == st.st_gid &&
            (place.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && endsWithNames(path, place.place))
            return place.sharedMode;
    }
    return std::nullopt;
}

const SystemSecret *systemSecretAt(std::string_view path)
{
    for (const SystemSecret &secret : systemSecretTable())
        if (!secret.open && endsWithNames(path, secret.place))
            return &secret;
    return nullptr;
}


bool isInSystemPlace(std::string_view path)
{
    for (const std::string_view place : {"etc", "var/lib", "var/cache", "var/log", "var/spool", "var/mail"})
        if (isInside(path, place))
            return true;
    return false;
}

bool isInServiceDataPlace(std::string_view path)
{
    for (const std::string_view place : {"var/lib", "var/cache", "var/log", "var/spool", "var/mail"})
        if (isInside(path, place))
            return true;
    return false;
}

bool isInConfigPlace(std::string_view path)
{
    if (!isInside(path, "etc"))
        return false;
    return !isInside(path, "usr") || isInside(path, "usr/local/etc");
}

bool isInUsr(std::string_view path)
{
    return isInside(path, "usr");
}

bool contentCountsAt(std::string_view path)
{
    return !isInUsr(path) || isInside(path, "usr/local");
}

std::string_view privatePathReason(std::string_view path)
{
    return systemSecretAt(path) ? placeReason : nameReason;
}

bool isSystemId(uid_t id)
{
    // Debian's dynamic system ids, and its globally allocated ones
    // (libvirt-qemu 64055); not nobody's 65534.
    constexpr uid_t firstPersonId = 1000, firstGlobal = 60000, lastGlobal = 64999;
    return (id > 0 && id < firstPersonId) || (id >= firstGlobal && id <= lastGlobal);
}

bool isSystemGroup(gid_t group)
{
    static const std::optional<gid_t> users = [] () -> std::optional<gid_t> {
        struct group entry {};
        struct group *found = nullptr;
        std::vector<char> buffer(16384);
        if (getgrnam_r("users", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            return found->gr_gid;
        return std::nullopt;
    }();
    return isSystemId(group) && group != users;
}

bool isOwnGroup(uid_t owner, gid_t group)
{
    // Asked of the few service accounts of a tree: each looked up once per thread.
    static thread_local std::vector<std::pair<uid_t, std::optional<gid_t>>> known;
    for (const auto &[uid, gid] : known)
        if (uid == owner)
            return !gid || *gid == group;
    struct passwd entry {};
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    std::optional<gid_t> primary;
    if (getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        primary = found->pw_gid;
    known.emplace_back(owner, primary);
    return !primary || *primary == group;
}

const std::vector<std::string_view> &sharedServicePlaces()
{
    static const std::vector<std::string_view> places = {"var/cache/man", "etc/postgresql", "etc/bind",
                                                         "var/cache/munin/www", "var/lib/spamassassin"};
    return places;
}

bool isSharedServicePlace(std::string_view path)
{
    for (const std::string_view place : sharedServicePlaces())
        if (endsWithNames(path, place) || isInside(path, place))
            return true;
    return false;
}

bool mayHaveFixedMode(std::string_view name)
{
    for (const SystemSecret &secret : systemSecretTable())
        if (secret.fixedMode != 0 && nameMatches(name, lastName(secret.place)))
            return true;
    return false;
}

std::optional<mode_t> fixedSystemMode(std::string_view path, const struct stat &st)
{
    for (const SystemSecret &secret : systemSecretTable())
        if (secret.fixedMode != 0 && (secret.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
            endsWithNames(path, secret.place))
            return secret.fixedMode;
    return std::nullopt;
}

const std::vector<DebianMode> &debianModeTable()
{
    static const std::vector<DebianMode> table = {
        {"var/tmp", true, "root", "root", 01777},
        {"var/lib/php/sessions", true, "root", "root", 01733},   // php's sessions, each its writer's
        {"var/spool/cron/atjobs", true, "daemon", "daemon", 01770},
        {"var/spool/cron/atspool", true, "daemon", "daemon", 01770},
        {"var/spool/cups", true, "root", "lp", 0710},
        {"var/spool/cups/tmp", true, "root", "lp", 01770},
        {"var/cache/cups", true, "root", "lp", 0770},
        {"var/lib/bind", true, "root", "bind", 0775},   // named writes its zones and keys
        {"var/cache/bind", true, "root", "bind", 0775},
        {"var/lib/libuuid", true, "uuidd", "uuidd", 02775},
        {"var/lib/knot", true, "root", "knot", 0770},
        {"var/lib/nut", true, "root", "nut", 0770},
        {"var/cache/davfs2", true, "root", "davfs2", 0775},
        {"var/lib/amavis/tmp", true, "amavis", "amavis", 0770},
        {"var/lib/nagios4/rw", true, "nagios", "www-data", 02710},
        {"var/spool/icinga2/perfdata", true, "nagios", "nagios", 0770},
        {"var/cache/cups/rss", true, "root", "lp", 0775},   // cups-notifier writes its feeds as lp
        {"var/lib/turn", true, "turnserver", "turnserver", 0775},
        {"var/lib/transmission-daemon/downloads", true, "debian-transmission", "debian-transmission", 0775},
        // CUPS runs a backend that others may not run as root: usb and
        // serial reach their devices so, cups-brf writes as root.
        {"usr/lib/cups/backend/cups-brf", false, "root", "root", 0700},
        {"usr/lib/cups/backend/usb", false, "root", "root", 0744},
        {"usr/lib/cups/backend/serial", false, "root", "root", 0744},
        {"usr/lib/cups/backend/lpd", false, "root", "root", 0744},
        {"usr/lib/cups/backend/dnssd", false, "root", "root", 0744},
        {"usr/lib/cups/backend/mdns", false, "root", "root", 0744},
        {"etc/sasldb2", false, "root", "sasl", 0660},   // saslpasswd2 and the services of group sasl
        {"var/spool/postfix/maildrop", true, "postfix", "postdrop", 01730},
        {"var/spool/postfix/public", true, "postfix", "postdrop", 02710},
    };
    return table;
}

bool mayHaveDebianMode(std::string_view name)
{
    for (const DebianMode &entry : debianModeTable())
        if (lastName(entry.place) == name)
            return true;
    return false;
}

std::optional<mode_t> debianModeAt(std::string_view path, const struct stat &st)
{
    // The owners' and groups' ids on this system, looked up once.
    static const std::vector<std::pair<std::optional<uid_t>, std::optional<gid_t>>> ids = [] {
        std::vector<std::pair<std::optional<uid_t>, std::optional<gid_t>>> found;
        std::vector<char> buffer(16384);
        for (const DebianMode &entry : debianModeTable()) {
            struct passwd user {};
            struct passwd *u = nullptr;
            struct group group {};
            struct group *g = nullptr;
            std::optional<uid_t> uid;
            std::optional<gid_t> gid;
            if (getpwnam_r(std::string(entry.owner).c_str(), &user, buffer.data(), buffer.size(), &u) == 0 && u)
                uid = u->pw_uid;
            if (getgrnam_r(std::string(entry.group).c_str(), &group, buffer.data(), buffer.size(), &g) == 0 && g)
                gid = g->gr_gid;
            found.emplace_back(uid, gid);
        }
        return found;
    }();
    const std::vector<DebianMode> &table = debianModeTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const DebianMode &entry = table[i];
        if ((entry.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && ids[i].first == st.st_uid &&
            ids[i].second == st.st_gid && endsWithNames(path, entry.place))
            return entry.mode;
    }
    return std::nullopt;
}

const std::vector<std::string_view> &homeSharedNames()
{
    static const std::vector<std::string_view> names = {".face", ".face.icon", ".forward", ".plan", ".project",
                                                        ".pgpkey"};
    return names;
}

bool isHomeDataName(std::string_view name)
{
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
    if (fstatat(fd, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    int found = 0;
    for (const char *skel : {".bashrc", ".profile", ".bash_logout"})
        if (fstatat(fd, skel, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            (st.st_uid == 0 || st.st_uid == folder.st_uid))
            ++found;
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
    static thread_local Answer last;
    if (last.inode == st.st_ino && last.device == st.st_dev && st.st_ino != 0)
        return last.home;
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
        const std::size_t next = realFolder.find('/', cut + 1);
        const std::string_view name =
            realFolder.substr(cut + 1, next == std::string_view::npos ? std::string_view::npos : next - cut - 1);
        if (isHomeDataName(name)) {
            const std::string folder(cut == 0 ? std::string_view("/") : realFolder.substr(0, cut));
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
