// The kinds of secrets a reset keeps private, how each is known and which
// programs make them: one row each. The lookups over it are in
// private_names.cpp.
#include "platform_core/private_names.h"

#include <vector>

namespace pcore {

namespace {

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
        // gpg warns of a home that others may list; its trust database is in
        // every home that gpg has used (a service's in var/lib included).
        {"GnuPG homes, wherever kept", "gnupg", K::marker, {"trustdb.gpg"}, false, {}, ContentSecret::none, {},
         std::string_view("\x01gpg", 4)},
        // Backup repositories: their keys (borg's repokey in its config,
        // restic's keys/) and what they back up, encrypted or not.
        {"borg repositories", "borgbackup (borg init)", K::marker, {"README"}, false, {}, ContentSecret::none,
         {"config", "data/"}, "This is a Borg Backup repository."},
        {"restic repositories", "restic (restic init)", K::marker, {"config"}, false, {}, ContentSecret::none,
         {"keys/", "data/", "index/", "snapshots/", "locks/"}},
        // By name, wherever they are: folders with all they hold, then files.
        {"keys, password stores and keyrings", "openssh-client, gnupg, pass, gnome-keyring, libnss3", K::name,
         // GnuPG's secret keys wherever its home is (a service's in var/lib, a
         // GNUPGHOME of its own): their files show no format in their first page.
         {".ssh", ".gnupg", "private-keys-v1.d", ".password-store", ".local/share/keyrings", ".pki"}, true},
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
         Places{{"var/lib/private", true, {}, 0, 0},
                {"var/cache/private", true, {}, 0, 0},
                {"var/log/private", true, {}, 0, 0}}},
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

} // namespace pcore
