// What a reset keeps from others by rules that reach programs nobody listed:
// a home's own data, each rule a table of rows, from a tree broken open and
// from a strict backup alike.
#include "kthelper_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kthelpertest;
using tmtest::modeOf;
using tmtest::ScratchDir;
using tmtest::writeFile;
using Lines = std::vector<std::string>;

namespace {

Lines sorted(Lines lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct Row {
    const char *name;   // below the tree; a name ending in "/" is a folder
    std::string content;
    unsigned mode;      // the mode it ends with
};

bool isFolder(const Row &row)
{
    return std::string(row.name).back() == '/';
}

std::string pathOf(const std::string &tree, const Row &row)
{
    std::string name = row.name;
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    return name.empty() ? tree : tree + "/" + name;
}

// Makes the rows (folders before what they hold) with modes `folders` and `files`.
void makeRows(const std::string &tree, const std::vector<Row> &rows, unsigned folders, unsigned files)
{
    for (const Row &row : rows) {
        if (isFolder(row))
            makeFolder(pathOf(tree, row), folders);
        else
            writeFile(pathOf(tree, row), row.content, files);
    }
}

void expectModes(const std::string &tree, const std::vector<Row> &rows)
{
    for (const Row &row : rows)
        EXPECT_EQ(modeOf(pathOf(tree, row)), row.mode) << row.name;
}

// A fixture file that the program that keeps such secrets wrote.
std::string fixture(const std::string &name)
{
    std::ifstream in(std::string(TM_SECRET_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string bashrc = "# ~/.bashrc: executed by bash(1) for non-login shells.\n";
const std::string profile = "# ~/.profile: executed by the command interpreter for login shells.\n";
const std::string logout = "# ~/.bash_logout: executed by bash(1) when login shell exits.\n";

struct Start {
    const char *name;
    unsigned folders, files;
};
const Start starts[] = {{"opened to everyone", 0777, 0777}, {"strict backup", 0700, 0600}};

} // namespace

namespace {

// A row of a system's copy: its owner and group by name, as Debian's
// base-passwd gives them on every system.
struct OwnedRow {
    const char *name;   // a name ending in "/" is a folder
    const char *owner, *group;
    unsigned mode;      // the mode it ends with
    const char *line;   // what its Kept private: line says, or nullptr for none
    std::string content = "x\n";
    unsigned setId = 0;   // set-id bits it starts with (a folder)
    unsigned fromStrict = 0;   // a service's folder: the mode it ends with from a strict backup
};

// A service's folder: its group's rights come from its group, others keep
// no more than they had; named where others get nothing, by its group where
// that keeps something, else by its service.
OwnedRow serviceFolder(const char *name, const char *owner, const char *group, unsigned fromOpened,
                       unsigned fromStrict, unsigned setId = 0)
{
    OwnedRow row{name, owner, group, fromOpened, nullptr, "", setId};
    row.fromStrict = fromStrict;
    return row;
}

std::optional<uid_t> userId(const char *name)
{
    const struct passwd *entry = getpwnam(name);
    return entry ? std::optional<uid_t>(entry->pw_uid) : std::nullopt;
}

std::optional<gid_t> groupId(const char *name)
{
    const struct group *entry = getgrnam(name);
    return entry ? std::optional<gid_t>(entry->gr_gid) : std::nullopt;
}

// Makes the rows in `tree` from `start`, each given its owner and group;
// false when this system lacks one of them.
bool makeOwnedRows(const std::string &tree, const std::vector<OwnedRow> &rows, const Start &start)
{
    for (const OwnedRow &row : rows) {
        const std::string name = row.name;
        const bool folder = name.back() == '/';
        const std::string path = tree + "/" + (folder ? name.substr(0, name.size() - 1) : name);
        if (folder)
            makeFolder(path, start.folders);
        else
            writeFile(path, row.content, start.files);
        const std::optional<uid_t> owner = userId(row.owner);
        const std::optional<gid_t> group = groupId(row.group);
        if (!owner || !group || lchown(path.c_str(), *owner, *group) != 0)
            return false;
        if (row.setId != 0 && chmod(path.c_str(), start.folders | row.setId) != 0)
            return false;
    }
    return true;
}

void checkOwnedRows(const std::string &tree, const std::vector<OwnedRow> &rows, const HelperRun &run,
                    const Start &start)
{
    Lines expected;
    for (const OwnedRow &row : rows) {
        std::string name = row.name;
        if (name.back() == '/')
            name.pop_back();
        const bool opened = start.folders == 0777;
        const unsigned mode = row.fromStrict != 0 && !opened ? row.fromStrict : row.mode;
        EXPECT_EQ(modeOf(tree + "/" + name), mode) << row.name;
        char octal[8];
        std::snprintf(octal, sizeof octal, "%o", mode);
        if (row.fromStrict != 0 && (mode & 07) == 0)
            expected.push_back("Kept private: " + tree + "/" + name + " (" + octal +
                               ((mode & 070) != 0 ? std::string(", only for its group ") + row.group
                                                  : std::string(", a service's own (") + row.owner + ")") +
                               ")");
        else if (row.line)
            expected.push_back("Kept private: " + tree + "/" + name + " (" + row.line + ")");
    }
    EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")), sorted(expected));
}

// Makes `rows` in a copy from each start, resets it as kthelper 20 does
// and checks each row's mode, owner and line.
void resetOwnedRowsFromEachStart(const std::vector<OwnedRow> &rows)
{
    for (const Start start : starts) {
        SCOPED_TRACE(start.name);
        ScratchDir dir;
        const std::string t = dir / "copy";
        makeFolder(t, 0755);
        if (!makeOwnedRows(t, rows, start))
            GTEST_SKIP() << "this system lacks one of Debian's base accounts";
        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        checkOwnedRows(t, rows, run, start);
    }
}

} // namespace

// A copy of a home (it holds what /etc/skel gives every home): what it keeps
// at its top under a dot-name gives others nothing, with all it holds,
// except what others must read; what is not at its top, a checkout of
// dotfiles and /etc/skel itself keep the usual modes.
TEST(KthelperPrivacyRules, AHomesOwnData)
{
    const std::string said = ", a home's own data)";
    const std::vector<Row> rows = {
        {"backup/", "", 0755},
        {"backup/alice/", "", 0755},
        {"backup/alice/.bashrc", bashrc, 0600},
        {"backup/alice/.profile", profile, 0600},
        {"backup/alice/.bash_logout", logout, 0600},
        {"backup/alice/.google_authenticator", "JBSWY3DPEHPK3PXP\n\" RATE_LIMIT 3 30\n\" TOTP_AUTH\n11111111\n", 0600},
        {"backup/alice/.config/", "", 0700},
        {"backup/alice/.config/aerc/", "", 0700},
        {"backup/alice/.config/aerc/accounts.conf", "[Work]\nsource = imaps://alice@mail.example.org\n", 0600},
        {"backup/alice/.vnc/", "", 0700},
        {"backup/alice/.vnc/passwd", "\x49\x40\x15\xf9\xa3\x5e\x8b\x22", 0600},
        {"backup/alice/.local/", "", 0700},
        {"backup/alice/.local/bin/", "", 0700},
        {"backup/alice/.local/bin/sync-mail", "#!/bin/sh\nmbsync -a\n", 0700},
        // what others must read: the login screen's picture, mail forwarding, finger's plan
        {"backup/alice/.face", "\x89PNG\r\n", 0644},
        {"backup/alice/.forward", "alice@example.org\n", 0644},
        {"backup/alice/.plan", "Out until Monday.\n", 0644},
        // not at its top
        {"backup/alice/Documents/", "", 0755},
        {"backup/alice/Documents/.notes", "x\n", 0644},
        // a checkout of dotfiles is shared on purpose
        {"backup/alice/Documents/dotfiles/", "", 0755},
        {"backup/alice/Documents/dotfiles/.bashrc", bashrc, 0644},
        {"backup/alice/Documents/dotfiles/.profile", profile, 0644},
        {"backup/alice/Documents/dotfiles/.git/", "", 0755},
        {"backup/alice/Documents/dotfiles/.git/HEAD", "ref: refs/heads/main\n", 0644},
        {"backup/alice/Documents/dotfiles/.config/", "", 0755},
        {"backup/alice/Documents/dotfiles/.config/starship.toml", "add_newline = false\n", 0644},
        // the template of every home is no home
        {"backup/etc/", "", 0755},
        {"backup/etc/skel/", "", 0755},
        {"backup/etc/skel/.bashrc", bashrc, 0644},
        {"backup/etc/skel/.profile", profile, 0644},
        {"backup/etc/skel/.bash_logout", logout, 0644},
        // one skeleton file makes no home
        {"backup/bob/", "", 0755},
        {"backup/bob/.bashrc", bashrc, 0644},
        {"backup/bob/.config/", "", 0755},
    };
    for (const Start start : starts) {
        SCOPED_TRACE(start.name);
        ScratchDir dir;
        const std::string t = dir / "t";
        makeFolder(t, 0755);
        makeRows(t, rows, start.folders, start.files);
        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        expectModes(t, rows);
        const std::string a = "Kept private: " + t + "/backup/alice/";
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")),
                  sorted({a + ".bashrc (600" + said, a + ".profile (600" + said, a + ".bash_logout (600" + said,
                          a + ".google_authenticator (600" + said,
                          a + ".config (folders and programs 700, files 600" + said,
                          a + ".vnc (folders and programs 700, files 600" + said,
                          a + ".local (folders and programs 700, files 600" + said}));
    }
}

// An item chosen inside a home's own data is private too, however deep.
TEST(KthelperPrivacyRules, AnItemInsideAHomesOwnData)
{
    const std::vector<Row> rows = {
        {"alice/", "", 0755},
        {"alice/.bashrc", bashrc, 0644},
        {"alice/.profile", profile, 0644},
        {"alice/.config/", "", 0755},
        {"alice/.config/aerc/", "", 0700},
        {"alice/.config/aerc/accounts.conf", "[Work]\n", 0600},
        {"alice/.config/aerc/stylesets/", "", 0700},
    };
    for (const char *item : {"alice/.config/aerc", "alice/.config/aerc/accounts.conf"}) {
        SCOPED_TRACE(item);
        ScratchDir dir;
        makeRows(dir.path(), rows, 0777, 0666);
        const HelperRun run = runKthelper("20", {dir / item});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        for (const Row &row : rows) {
            if (std::string(row.name).rfind(item, 0) == 0) {
                EXPECT_EQ(modeOf(pathOf(dir.path(), row)), row.mode) << row.name;
            }
        }
        EXPECT_EQ(linesStartingWith(run, "Kept private: "),
                  Lines{"Kept private: " + dir / item + " (folders and programs 700, files 600, a home's own data)"});
    }
}

// In a place of services' data (of the system or a copy), a file of a
// service's account or group gives others nothing: the service's own files
// are its alone, a group that is more than the service keeps its read; a
// service's folder is never opened wider than it was. In etc/ only files:
// a service's own, and root's that a service's group shares. What Debian shares with every user,
// and what lies outside a system place or belongs to root or to every
// person's group, keeps the usual modes.
TEST(KthelperPrivacyRules, AServicesOwnEntries)
{
    if (!tmtest::isRoot())
        GTEST_SKIP() << "needs root to give the fixture the system's accounts";
    const std::string session = "csrf|s:32:\"0f3c9b1e2a8d4c7f9e6b5a4d3c2b1a0f\";user|s:5:\"alice\";";
    const std::vector<OwnedRow> rows = {
        {"etc/", "root", "root", 0755, nullptr},
        {"etc/nsswitch.conf", "root", "root", 0644, nullptr, "passwd:         files\n"},
        {"etc/exim4/", "root", "root", 0755, nullptr},
        {"etc/exim4/passwd.client", "root", "mail", 0640, "640, only for its group mail",
         "*.example.org:alice:s3cret\n"},
        // in etc/ a service's folders stay readable, its files do not
        {"etc/inspircd/", "irc", "irc", 0755, nullptr},
        {"etc/inspircd/inspircd.motd", "irc", "irc", 0600, "600, a service's own (irc)", "Welcome\n"},
        // of group root: root reads it anyway, and programs refuse settings
        // their group may read (fetchmail's of fetchmail:root)
        {"etc/squid/", "root", "root", 0755, nullptr},
        {"etc/squid/passwords", "proxy", "root", 0600, "600, a service's own (proxy)",
         "alice:$apr1$kZ9p1n2Q$u8J0hH3w5m3n4o5p6q7r8.\n"},
        {"etc/cups/", "root", "lp", 0755, nullptr},
        {"etc/postgresql/", "root", "daemon", 0755, nullptr},
        {"etc/postgresql/15/", "daemon", "daemon", 0755, nullptr},
        {"etc/postgresql/15/main/", "daemon", "daemon", 0755, nullptr},
        {"etc/postgresql/15/main/postgresql.conf", "daemon", "daemon", 0644, nullptr, "port = 5432\n"},
        {"var/", "root", "root", 0755, nullptr},
        {"var/lib/", "root", "root", 0755, nullptr},
        {"var/lib/php/", "root", "root", 0755, nullptr},
        {"var/lib/php/sessions/", "root", "root", 01733, nullptr},
        {"var/lib/php/sessions/sess_1b2c3d4e5f6a7b8c9d0e1f2a3b", "www-data", "www-data", 0600,
         "600, a service's own (www-data)", session},
        // the service's own group reads its folder, others keep no more than they had
        serviceFolder("var/lib/nginx/", "www-data", "www-data", 0755, 0750),
        // of group root: neither gains anything
        serviceFolder("var/lib/nginx/body/", "www-data", "root", 0755, 0700),
        {"var/lib/shared/", "root", "users", 0755, nullptr},
        serviceFolder("var/lib/redis/", "daemon", "daemon", 02755, 02750, 02000),
        {"var/lib/redis/dump.rdb", "daemon", "daemon", 0600, "600, a service's own (daemon)", "REDIS0011"},
        {"var/log/", "root", "root", 0755, nullptr},
        // a group that is more than the service: it reads, others get nothing
        serviceFolder("var/log/exim4/", "daemon", "adm", 0750, 0750),
        {"var/log/exim4/mainlog", "daemon", "adm", 0640, "640, only for its group adm"},
        {"var/cache/", "root", "root", 0755, nullptr},
        {"var/cache/man/", "man", "man", 0755, nullptr},
        {"var/cache/man/index.db", "man", "man", 0644, nullptr},
        {"var/spool/", "root", "root", 0755, nullptr},
        serviceFolder("var/spool/lpd/", "lp", "lp", 0755, 0750),
        {"var/spool/lpd/job", "lp", "lp", 0700, "700, a service's own (lp)", "#!/bin/sh\nlpr x\n"},
        {"srv/", "root", "root", 0755, nullptr},
        {"srv/www/", "www-data", "www-data", 0755, nullptr},
        {"srv/www/index.html", "www-data", "www-data", 0644, nullptr},
    };
    resetOwnedRowsFromEachStart(rows);
}

// Debian's own modes of its drop folders and of folders a service's group
// writes in hold where Debian's owner and group are the entry's, apart from
// what they hold; with another owner a folder of that name is no drop
// folder.
TEST(KthelperPrivacyRules, DebiansFixedModes)
{
    if (!tmtest::isRoot())
        GTEST_SKIP() << "needs root to give the fixture the system's accounts";
    std::vector<OwnedRow> rows = {
        {"var/", "root", "root", 0755, nullptr},
        {"var/tmp/", "root", "root", 01777, nullptr},
        {"var/tmp/build.log", "root", "root", 0644, nullptr},
        {"var/lib/", "root", "root", 0755, nullptr},
        {"var/lib/php/", "root", "root", 0755, nullptr},
        {"var/lib/php/sessions/", "root", "root", 01733, nullptr},
        {"var/spool/", "root", "root", 0755, nullptr},
        {"var/spool/cron/", "root", "root", 0755, nullptr},
        {"var/spool/cron/atjobs/", "daemon", "daemon", 01770, nullptr},
        {"var/spool/cron/atjobs/a0000101a7b3c2", "daemon", "daemon", 0700, "700, a service's own (daemon)",
         "#!/bin/sh\n# atrun uid=0 gid=0\n# mail root 0\numask 22\ncd /root || {\n\t echo 'Execution directory "
         "inaccessible' >&2\n\t exit 1\n}\necho hello\n"},
        {"var/spool/cron/atjobs/.SEQ", "daemon", "daemon", 0600, "600, a service's own (daemon)", "1\n"},
        {"var/spool/cron/atspool/", "daemon", "daemon", 01770, nullptr},
        {"var/spool/cups/", "root", "lp", 0710, nullptr},
        {"var/spool/cups/tmp/", "root", "lp", 01770, nullptr},
        {"var/spool/cups/d00001-001", "root", "lp", 0640, "640, only for its group lp", "%!PS-Adobe-3.0\n"},
        {"etc/", "root", "root", 0755, nullptr},
        {"etc/sasldb2", "root", "sasl", 0660, nullptr, std::string("\0\0\0\0\x61\x15\x06\0", 8)},
        // root's folders that others may not list; what they hold is reset as usual
        {"var/lib/machines/", "root", "root", 0700, nullptr},
        {"var/lib/machines/debian/", "root", "root", 0755, nullptr},
        {"var/lib/libvirt/", "root", "root", 0755, nullptr},
        {"var/lib/libvirt/images/", "root", "root", 0711, nullptr},
        {"var/lib/libvirt/sanlock/", "root", "root", 0700, nullptr},
        {"var/lib/monit/", "root", "root", 0755, nullptr},
        {"var/lib/monit/events/", "root", "root", 0700, nullptr},
        {"var/lib/sss/", "root", "root", 0755, nullptr},
        {"var/lib/sss/deskprofile/", "root", "root", 0751, nullptr},
        {"var/cache/", "root", "root", 0755, nullptr},
        {"var/cache/ldconfig/", "root", "root", 0700, nullptr},
        {"var/cache/libvirt/", "root", "root", 0711, nullptr},
        {"var/cache/libvirt/qemu/", "root", "root", 0711, nullptr},
        // a user's copy
        {"backup/", "nobody", "nogroup", 0755, nullptr},
        {"backup/var/", "nobody", "nogroup", 0755, nullptr},
        {"backup/var/tmp/", "nobody", "nogroup", 0755, nullptr},
        {"backup/var/lib/", "nobody", "nogroup", 0755, nullptr},
        {"backup/var/lib/machines/", "nobody", "nogroup", 0755, nullptr},
    };
    // Where this system has the services' accounts, their folders too.
    if (userId("bind") && groupId("bind")) {
        rows.push_back({"var/lib/bind/", "root", "bind", 0775, nullptr});
        rows.push_back({"var/cache/bind/", "root", "bind", 0775, nullptr});
        // named's public keys and zones stay everyone's, its private keys its own
        rows.push_back({"var/cache/bind/Kexample.org.+013+43620.key", "bind", "bind", 0644, nullptr,
                        fixture("dnssec.key")});
        rows.push_back({"var/cache/bind/Kexample.org.+013+43620.private", "bind", "bind", 0600,
                        "600, holds a secret key", fixture("dnssec.private")});
        rows.push_back({"var/cache/bind/managed-keys.bind", "bind", "bind", 0644, nullptr,
                        "$ORIGIN .\n$TTL 0\t; 0 seconds\n@\t\t\tIN SOA\t. . (\n"});
    }
    resetOwnedRowsFromEachStart(rows);
}

// Passwords and tokens in text count in configuration places, in the forms
// their programs write them, and never in a program or below usr/; other
// programs' secret keys count anywhere. What only names a password
// (nsswitch.conf's "passwd: files", openssl.cnf, PAM's common-password, a
// variable) stays readable, as do the keys' public halves.
TEST(KthelperPrivacyRules, SecretsByWhatTheyHold)
{
    const std::string password = "600, holds a password or token", key = "600, holds a secret key";
    const std::string pem = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----\n";
    struct Content { const char *name; std::string content; unsigned mode; const char *line; };
    const std::vector<Content> files = {
        {"etc/bind/rndc.key", fixture("rndc.key"), 0600, password.c_str()},
        {"etc/bind/transfer.key", fixture("tsig.key"), 0600, password.c_str()},
        {"etc/bind/named.conf.options", "options {\n\tdirectory \"/var/cache/bind\";\n};\n", 0644, nullptr},
        {"etc/wpa_supplicant/wpa_supplicant-wlan0.conf", fixture("wpa_supplicant.conf"), 0600, password.c_str()},
        {"etc/hostapd/hostapd.conf", "interface=wlan0\nssid=home\nwpa=2\nwpa_passphrase=correct-horse-battery\n",
         0600, password.c_str()},
        {"etc/apt/auth.conf.d/private.conf", "machine deb.example.org\nlogin alice\npassword s3cret\n", 0600,
         password.c_str()},
        {"etc/app/config.yml", "database:\n  url: postgres://app:s3cret@db.example.org/app\n", 0600,
         password.c_str()},
        {"etc/app/settings.json", "{\n  \"port\": 8080,\n  \"api_token\": \"f3a9c2\"\n}\n", 0600, password.c_str()},
        {"opt/app/etc/app.conf", "[db]\nsmtp_pass = s3cret\n", 0600, password.c_str()},
        {"etc/opendmarc/dbconfig.conf",
         "dbc_install='true'\ndbc_dbuser='opendmarc'\ndbc_dbpass='Zq3x9Lr2'\ndbc_dbtype='mysql'\n", 0600, password.c_str()},
        // what only names one
        {"etc/nsswitch.conf", fixture("nsswitch.conf"), 0644, nullptr},
        {"etc/ssl/openssl.cnf", fixture("openssl.cnf"), 0644, nullptr},
        {"etc/pam.d/common-password", fixture("common-password"), 0644, nullptr},
        {"etc/login.defs", "PASS_MAX_DAYS\t99999\nPASS_MIN_DAYS\t0\n", 0644, nullptr},
        {"etc/samba/smb.conf", "[global]\n   passdb backend = tdbsam\n   unix password sync = yes\n", 0644, nullptr},
        {"etc/ssh/sshd_config", "PasswordAuthentication no\n", 0644, nullptr},
        {"etc/app/template.conf", "password = ${DB_PASSWORD}\ntoken = <your token>\n# secret = s3cret\n", 0644,
         nullptr},
        // no program, nothing below usr/ or outside a configuration place
        {"etc/cron.daily/backup", "#!/bin/sh\nPASSWORD=s3cret rsync -a /srv backup::srv\n", 0755, nullptr},
        {"usr/share/doc/app/examples/etc/app.conf", "password = example\n", 0644, nullptr},
        // what a package ships below usr/ is public by construction: its
        // example and test keys; the administrator's own in usr/local count
        {"usr/share/doc/openvpn/examples/sample-keys/server.key", fixture("static.key"), 0644, nullptr},
        {"usr/lib/python3/dist-packages/twisted/test/server.pem", pem, 0644, nullptr},
        {"usr/share/doc/minisign/test.key", fixture("minisign.key"), 0644, nullptr},
        {"usr/share/doc/openvpn/examples/sample-keys/client.p12", fixture("bundle.p12"), 0644, nullptr},
        {"usr/local/etc/app/client.p12", fixture("bundle.p12"), 0600, "600, a private name"},
        {"usr/local/etc/app/server.pem", pem, 0600, "600, holds a private key"},
        {"usr/local/share/app/deploy.key", pem, 0600, "600, holds a private key"},
        // a Lua comment names a secret; an option gives one
        {"etc/prosody/conf.avail/example.com.cfg.lua", "--\tcomponent_secret = \"password\"\n-- password = x\n", 0644,
         nullptr},
        {"etc/app/args.conf", "--password=s3cret\n", 0600, password.c_str()},
        {"data/notes.conf", "password = s3cret\n", 0644, nullptr},
        // other programs' secret keys, anywhere
        {"data/tor/hs/hs_ed25519_secret_key", fixture("tor_hs_ed25519_secret_key"), 0600, key.c_str()},
        {"data/tor/keys/ed25519_signing_secret_key", fixture("tor_ed25519_signing_secret_key"), 0600, key.c_str()},
        {"data/tor/keys/ed25519_master_id_secret_key_encrypted", fixture("tor_ed25519_master_id_secret_key_encrypted"),
         0600, key.c_str()},
        {"data/Kexample.org.+013+43620.private", fixture("dnssec.private"), 0600, key.c_str()},
        {"data/minisign.key", fixture("minisign.key"), 0600, key.c_str()},
        {"data/signify.sec", fixture("signify.sec"), 0600, key.c_str()},
        {"data/borg/keys/srv_backup", fixture("borg_keyfile"), 0600, key.c_str()},
        {"data/tor/hs/hs_ed25519_public_key", fixture("tor_hs_ed25519_public_key"), 0644, nullptr},
        {"data/Kexample.org.+013+43620.key", fixture("dnssec.key"), 0644, nullptr},
        {"data/minisign.pub", fixture("minisign.pub"), 0644, nullptr},
        {"data/signify.pub", fixture("signify.pub"), 0644, nullptr},
    };
    for (const Content &f : files)
        ASSERT_FALSE(f.content.empty()) << f.name << " in " << TM_SECRET_FIXTURES;
    for (const Start start : starts) {
        SCOPED_TRACE(start.name);
        ScratchDir dir;
        const std::string t = dir / "copy";
        Lines expected;
        makeFolder(t, start.folders);
        for (const Content &f : files) {
            const std::string path = t + "/" + f.name;
            for (std::size_t cut = path.find('/', t.size() + 1); cut != std::string::npos; cut = path.find('/', cut + 1))
                if (access(path.substr(0, cut).c_str(), F_OK) != 0)
                    makeFolder(path.substr(0, cut), start.folders);
            writeFile(path, f.content, start.files);
            if (f.line)
                expected.push_back("Kept private: " + path + " (" + f.line + ")");
        }
        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        for (const Content &f : files)
            EXPECT_EQ(modeOf(t + "/" + f.name), f.mode) << f.name;
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")), sorted(expected));
    }
}

// Data stores wherever they are kept, known by what their programs write
// when they make one (borg, restic, gpg): the store gives others nothing,
// with all it holds; the same names in another layout or with other bytes
// are no marker.
TEST(KthelperPrivacyRules, DataStoresByTheirMarker)
{
    const std::string resticKey =
        "backup/restic-repo/keys/c20cb34414a93bd7934c7a58b8bb483c1207b457043180ad7051a286ffad5b67";
    const std::vector<Row> rows = {
        {"backup/", "", 0755},
        {"backup/borg-repo/", "", 0700},
        {"backup/borg-repo/README", fixture("borg_repo_README"), 0600},
        {"backup/borg-repo/config", fixture("borg_repo_config"), 0600},
        {"backup/borg-repo/nonce", fixture("borg_repo_nonce"), 0600},
        {"backup/borg-repo/hints.1", "x", 0600},
        {"backup/borg-repo/data/", "", 0700},
        {"backup/borg-repo/data/0/", "", 0700},
        {"backup/borg-repo/data/0/1", "x", 0600},
        {"backup/restic-repo/", "", 0700},
        {"backup/restic-repo/config", fixture("restic_repo_config"), 0600},
        {"backup/restic-repo/data/", "", 0700},
        {"backup/restic-repo/data/b1/", "", 0700},
        {"backup/restic-repo/data/b1/b1f30c9e", "x", 0600},
        {"backup/restic-repo/index/", "", 0700},
        {"backup/restic-repo/keys/", "", 0700},
        {resticKey.c_str(), fixture("restic_repo_key"), 0600},
        {"backup/restic-repo/locks/", "", 0700},
        {"backup/restic-repo/snapshots/", "", 0700},
        // a GnuPG home of a service's (spamassassin's keys for its rule updates)
        {"var/", "", 0755},
        {"var/lib/", "", 0755},
        {"var/lib/spamassassin/", "", 0755},
        {"var/lib/spamassassin/sa-update-keys/", "", 0700},
        {"var/lib/spamassassin/sa-update-keys/pubring.kbx", std::string("\x00\x00\x00\x20\x01\x01\x00\x02KBXf", 12),
         0600},
        {"var/lib/spamassassin/sa-update-keys/trustdb.gpg", fixture("gnupg_trustdb.gpg"), 0600},
        {"music/", "", 0755},
        {"music/trustdb.gpg", "not gpg's\n", 0644},
        // borg's README copied alone, beside a file named data
        {"notes/", "", 0755},
        {"notes/README", fixture("borg_repo_README"), 0644},
        {"notes/config", fixture("borg_repo_config"), 0644},
        {"notes/data", "x", 0644},
        // a project of the same layout
        {"project/", "", 0755},
        {"project/README", "This is my project.\n", 0644},
        {"project/config", "[repository]\n", 0644},
        {"project/data/", "", 0755},
        // restic's folders but one
        {"mirror/", "", 0755},
        {"mirror/config", fixture("restic_repo_config"), 0644},
        {"mirror/keys/", "", 0755},
        {"mirror/data/", "", 0755},
        {"mirror/index/", "", 0755},
        {"mirror/snapshots/", "", 0755},
    };
    for (const Row &row : rows)
        ASSERT_TRUE(isFolder(row) || !row.content.empty()) << row.name << " in " << TM_SECRET_FIXTURES;
    for (const Start start : starts) {
        SCOPED_TRACE(start.name);
        ScratchDir dir;
        const std::string t = dir / "copy";
        makeFolder(t, 0755);
        makeRows(t, rows, start.folders, start.files);
        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        expectModes(t, rows);
        const std::string marked = " (folders and programs 700, files 600, a data store by its marker)";
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")),
                  sorted({"Kept private: " + t + "/backup/borg-repo" + marked,
                          "Kept private: " + t + "/backup/restic-repo" + marked,
                          "Kept private: " + t + "/var/lib/spamassassin/sa-update-keys" + marked}));
    }
}

// Reset by its owner from 000, a data store's marker cannot be read until
// the walk lends it: its name and what stands beside it decide.
TEST(KthelperPrivacyRules, ADataStoreShutToAllIsKnownToItsOwner)
{
    if (!tmtest::isRoot())
        GTEST_SKIP() << "needs root to give the fixture to another user";
    const std::vector<Row> rows = {
        {"borg-repo/", "", 0700},
        {"borg-repo/README", fixture("borg_repo_README"), 0600},
        {"borg-repo/config", fixture("borg_repo_config"), 0600},
        {"borg-repo/data/", "", 0700},
        {"borg-repo/data/0/", "", 0700},
        {"borg-repo/data/0/1", "x", 0600},
        {"keys/", "", 0700},
        {"keys/trustdb.gpg", fixture("gnupg_trustdb.gpg"), 0600},
        {"keys/pubring.kbx", std::string("\x00\x00\x00\x20\x01\x01\x00\x02KBXf", 12), 0600},
        {"notes/", "", 0755},
        {"notes/README", fixture("borg_repo_README"), 0644},
    };
    ScratchDir dir;
    const std::string t = dir / "backup";
    makeFolder(t, 0755);
    makeRows(t, rows, 0, 0);
    tmtest::giveToNobody(t);
    const HelperRun run = runKthelper("20", {t}, true);
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
    expectModes(t, rows);
    const std::string marked = " (folders and programs 700, files 600, a data store by its marker)";
    EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")),
              sorted({"Kept private: " + t + "/borg-repo" + marked, "Kept private: " + t + "/keys" + marked}));
}

// A file that an OpenVPN configuration names as holding a password (its
// user name and password, a key's passphrase, a proxy's login) gives others
// nothing wherever it is, found from the configuration's folder as OpenVPN
// finds it; a folder, a file outside the tree, a file another user owns and
// a name in a program or below usr/ are passed over.
TEST(KthelperPrivacyRules, APasswordFileItsSettingsName)
{
    const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIBfTCCAS+gAwIBAgIU\n-----END CERTIFICATE-----\n";
    const std::vector<Row> rows = {
        {"vpn/", "", 0755},
        {"vpn/client.ovpn", fixture("openvpn_client.ovpn"), 0644},
        {"vpn/auth.txt", "survey\nOvpnSecret\n", 0600},
        {"vpn/ta.key", fixture("static.key"), 0600},
        {"vpn/ca.crt", cert, 0644},
        {"work/", "", 0755},
        {"work/office.conf", "client\nremote vpn.example.org 1194\naskpass ../keys/office.pass\n"
                             "http-proxy proxy.lan 3128 \"proxy/login\" basic\nauth-user-pass conf.d\n"
                             "auth-user-pass /nonexistent/auth.txt\n", 0644},
        {"work/proxy/", "", 0755},
        {"work/proxy/login", "alice\nproxy-pass\n", 0600},
        {"work/conf.d/", "", 0755},
        {"work/conf.d/routes", "route 10.1.0.0 255.255.0.0\n", 0644},
        {"keys/", "", 0755},
        {"keys/office.pass", "passphrase\n", 0600},
        {"bin/", "", 0755},
        {"bin/connect", "#!/bin/sh\nauth-user-pass token.txt\n", 0755},
        {"bin/token.txt", "t\n", 0644},
        {"usr/share/doc/openvpn/examples/", "", 0755},
        {"usr/share/doc/openvpn/examples/client.conf", "client\nauth-user-pass login.txt\n", 0644},
        {"usr/share/doc/openvpn/examples/login.txt", "user\npass\n", 0644},
    };
    for (const Row &row : rows)
        ASSERT_TRUE(isFolder(row) || !row.content.empty()) << row.name << " in " << TM_SECRET_FIXTURES;
    for (const Start start : starts) {
        SCOPED_TRACE(start.name);
        ScratchDir dir;
        const std::string t = dir / "home";
        makeFolder(t, 0755);
        makeFolder(t + "/usr", 0755);
        makeFolder(t + "/usr/share", 0755);
        makeFolder(t + "/usr/share/doc", 0755);
        makeFolder(t + "/usr/share/doc/openvpn", 0755);
        makeRows(t, rows, start.folders, start.files);
        // By its whole path inside the tree.
        makeFolder(t + "/abs", start.folders);
        writeFile(t + "/abs/site.conf", "auth-user-pass " + t + "/abs/login\n", start.files);
        writeFile(t + "/abs/login", "bob\npw\n", start.files);
        // Another user's configuration names no file of the running one's.
        const bool root = tmtest::isRoot();
        if (root) {
            makeFolder(t + "/shared", start.folders);
            writeFile(t + "/shared/their.ovpn", "auth-user-pass mine.txt\n", start.files);
            writeFile(t + "/shared/mine.txt", "x\n", 0644);
            ASSERT_EQ(lchown((t + "/shared/their.ovpn").c_str(), 65534, 65534), 0);
        }
        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        expectModes(t, rows);
        EXPECT_EQ(modeOf(t + "/abs/login"), 0600u);
        const std::string named = " (600, a password file its settings name)";
        Lines expected = {"Kept private: " + t + "/vpn/auth.txt" + named,
                          "Kept private: " + t + "/vpn/ta.key (600, holds an OpenVPN key)",
                          "Kept private: " + t + "/work/proxy/login" + named,
                          "Kept private: " + t + "/keys/office.pass" + named,
                          "Kept private: " + t + "/abs/login" + named};
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")), sorted(expected));
        if (root) {
            EXPECT_EQ(modeOf(t + "/shared/mine.txt"), 0644u);
        }
    }
}

// named reads its keys as group bind: a key of root's, of group bind, keeps
// the group's read.
TEST(KthelperPrivacyRules, AServicesGroupKeepsReadingItsKey)
{
    const std::optional<gid_t> bind = groupId("bind");
    if (!tmtest::isRoot() || !bind)
        GTEST_SKIP() << "needs root and a group bind";
    ScratchDir dir;
    const std::string t = dir / "copy";
    for (const char *folder : {"", "/etc", "/etc/bind"})
        makeFolder(t + folder, 0777);
    writeFile(t + "/etc/bind/rndc.key", fixture("rndc.key"), 0666);
    ASSERT_EQ(lchown((t + "/etc/bind/rndc.key").c_str(), 0, *bind), 0);
    const HelperRun run = runKthelper("20", {t});
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(modeOf(t + "/etc/bind/rndc.key"), 0640u);
    EXPECT_EQ(linesStartingWith(run, "Kept private: "),
              Lines{"Kept private: " + t + "/etc/bind/rndc.key (640, holds a password or token)"});
}

// What no rule can know is named in its place: systemd's seed and its
// credentials' host key (400, as systemd-creds demands), debconf's
// passwords, davfs2's and s3fs's passwords, tor's data; an Erlang cookie in a
// service's home. A source tree's file of such a name is ordinary.
TEST(KthelperPrivacyRules, NamesInPlace)
{
    const std::vector<Row> rows = {
        {"var/", "", 0755},
        {"var/lib/", "", 0755},
        {"var/lib/systemd/", "", 0755},
        {"var/lib/systemd/random-seed", std::string("\x8f\x02\xa1\x17\xc4\x33\x5e\x09", 8), 0600},
        {"var/lib/systemd/credential.secret", std::string("\x00\x00\x00\x00\xd1\x7e\x90\x4c", 8), 0400},
        {"var/lib/tor/", "", 0700},
        {"var/lib/tor/hs/", "", 0700},
        {"var/lib/tor/hs/hostname", "abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuv.onion\n", 0600},
        // a GnuPG home of a service's: its secret keys show no format in their first page
        {"var/lib/spamassassin/", "", 0755},
        {"var/lib/spamassassin/sa-update-keys/", "", 0755},
        {"var/lib/spamassassin/sa-update-keys/pubring.kbx", "\x00\x00\x00\x20\x01\x01KBXf", 0644},
        {"var/lib/spamassassin/sa-update-keys/private-keys-v1.d/", "", 0700},
        {"var/lib/spamassassin/sa-update-keys/private-keys-v1.d/6C1F3A8E2B.key",
         "Created: 20240101T120000\nKey: (private-key (ecc (curve Ed25519)(flags eddsa)(q #40A1#)(d #0B2C#)))\n",
         0600},
        {"var/lib/rabbitmq/", "", 0755},
        {"var/lib/rabbitmq/.erlang.cookie", "QXKZJTRCWBNPMAVLYSDE", 0600},
        {"var/cache/", "", 0755},
        {"var/cache/debconf/", "", 0755},
        {"var/cache/debconf/passwords.dat", "Name: mysql-server/root_password\nTemplate: mysql-server/root_password\n"
                                            "Value: s3cret\nOwners: mysql-server\n", 0600},
        {"var/cache/debconf/config.dat", "Name: adduser/homedir-permission\nValue: true\n", 0644},
        {"var/cache/private/", "", 0700},
        {"var/cache/private/app/", "", 0700},
        {"var/cache/private/app/state", "x\n", 0600},
        {"etc/", "", 0755},
        {"etc/davfs2/", "", 0755},
        {"etc/davfs2/secrets", "https://dav.example.org/alice alice s3cret\n", 0600},
        {"etc/passwd-s3fs", "AKIAIOSFODNN7EXAMPLE:wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n", 0600},
        // folders Debian gives every user to list, their files root's alone
        {"etc/sudoers.d/", "", 0755},
        {"etc/sudoers.d/admins", "%admin ALL=(ALL) ALL\n", 0600},
        {"etc/dbconfig-common/", "", 0755},
        {"etc/dbconfig-common/phpmyadmin.conf", "dbc_dbuser='phpmyadmin'\ndbc_dbpass='Zq3x9Lr2'\n", 0600},
        {"etc/libvirt/", "", 0755},
        {"etc/libvirt/qemu/", "", 0755},
        {"etc/libvirt/qemu/vm1.xml", "<domain type='kvm'>\n  <graphics type='vnc' passwd='s3cret'/>\n</domain>\n",
         0600},
        {"etc/libvirt/qemu/networks/", "", 0755},
        {"etc/libvirt/qemu/networks/default.xml", "<network>\n  <name>default</name>\n</network>\n", 0600},
        {"etc/NetworkManager/", "", 0755},
        {"etc/NetworkManager/system-connections/", "", 0755},
        {"etc/NetworkManager/system-connections/home.nmconnection", "[wifi-security]\npsk=correct-horse\n", 0600},
        {"etc/msmtprc", "account default\nhost smtp.example.org\nuser alice\npassword s3cret\n", 0600},
        {"etc/openvpn/", "", 0755},
        {"etc/openvpn/client/", "", 0755},
        {"etc/openvpn/client/auth.txt", "alice\ns3cret\n", 0600},
        {"var/lib/ucf/", "", 0755},
        {"var/lib/ucf/cache/", "", 0755},
        {"var/lib/ucf/cache/:etc:dbconfig-common:config", "dbc_remember_admin_pass='true'\n", 0600},
        {"var/lib/ucf/cache/:etc:ssh:sshd_config", "PasswordAuthentication no\n", 0644},
        {"src/", "", 0755},
        {"src/random-seed", "x\n", 0644},
    };
    for (const Start start : starts) {
        SCOPED_TRACE(start.name);
        ScratchDir dir;
        const std::string t = dir / "copy";
        makeFolder(t, 0755);
        makeRows(t, rows, start.folders, start.files);
        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        expectModes(t, rows);
        Lines expected;
        const std::string place = ", a system secret in its place)";
        for (const char *folder : {"/var/lib/tor", "/var/cache/private"})
            expected.push_back("Kept private: " + t + folder + " (folders and programs 700, files 600" + place);
        expected.push_back("Kept private: " + t +
                           "/var/lib/spamassassin/sa-update-keys/private-keys-v1.d (folders and programs 700, files "
                           "600, a private name)");
        for (const Row &row : rows)
            if (!isFolder(row) && (row.mode & 077) == 0 && std::string(row.name).rfind("var/lib/tor/", 0) != 0 &&
                std::string(row.name).rfind("var/cache/private/", 0) != 0 &&
                std::string(row.name).find("/private-keys-v1.d/") == std::string::npos)
                expected.push_back("Kept private: " + t + "/" + row.name + " (" + (row.mode == 0400 ? "400" : "600") +
                                   (std::string(row.name).find(".erlang.cookie") != std::string::npos
                                        ? ", a private name)"
                                        : place));
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")), sorted(expected));
    }
}

namespace {

// An entry of a system's copy made with the mode it comes with, and the
// mode it ends with.
struct ModeRow {
    const char *name;   // a name ending in "/" is a folder
    const char *owner, *group;
    unsigned before, after;
    std::string content = "x\n";
};

// Makes `rows` under `tree` (folders before what they hold), each of its
// owner and group, with its mode set last (chown clears set-id bits); false
// when this system lacks one of the accounts.
bool makeModeRows(const std::string &tree, const std::vector<ModeRow> &rows)
{
    for (const ModeRow &row : rows) {
        std::string name = row.name;
        const bool folder = name.back() == '/';
        if (folder)
            name.pop_back();
        const std::string path = tree + "/" + name;
        if (folder)
            makeFolder(path, 0700);
        else
            writeFile(path, row.content, 0600);
        const std::optional<uid_t> owner = userId(row.owner);
        const std::optional<gid_t> group = groupId(row.group);
        if (!owner || !group || lchown(path.c_str(), *owner, *group) != 0)
            return false;
    }
    // Folders last, deepest first, so that none shuts out what it holds.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        std::string name = row->name;
        if (name.back() == '/')
            name.pop_back();
        if (chmod((tree + "/" + name).c_str(), row->before) != 0)
            return false;
    }
    return true;
}

void expectModeRows(const std::string &tree, const std::vector<ModeRow> &rows)
{
    for (const ModeRow &row : rows) {
        std::string name = row.name;
        if (name.back() == '/')
            name.pop_back();
        EXPECT_EQ(modeOf(tree + "/" + name), row.after)
            << row.name << " from " << std::oct << row.before << std::dec;
    }
}

// The bytes of a program Linux runs.
std::string programBytes()
{
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string bytes(4096, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace

// A program of root's or a system account's keeps the set-id bits the
// system gave it, in a place of the system's programs, in a folder and of a
// mode that show no breaking (su, pkexec's helper, ssh-keysign, D-Bus's
// helper, utempter and at stop working without them); a bit a broken tree
// could have put there is cleared: on a program group or others could
// write, a sticky one, a script, one of a person or of group root, one in a
// folder others could write or that has a sticky or set-id bit of its own,
// one outside a program place.
TEST(KthelperPrivacyRules, SetIdProgramsKeepTheirBitsWhereTheSystemPutThem)
{
    if (!tmtest::isRoot())
        GTEST_SKIP() << "needs root to give the programs the system's accounts";
    const std::string elf = programBytes();
    ASSERT_EQ(elf.substr(0, 4), "\x7f" "ELF");
    const std::vector<ModeRow> rows = {
        {"usr/", "root", "root", 0755, 0755},
        {"usr/bin/", "root", "root", 0755, 0755},
        {"usr/bin/passwd", "root", "root", 04755, 04755, elf},
        {"usr/bin/crontab", "root", "crontab", 02755, 02755, elf},
        {"usr/bin/at", "daemon", "daemon", 06755, 06755, elf},
        {"usr/bin/chage", "root", "shadow", 02555, 02755, elf},   // the owner gets its write
        {"usr/bin/opened", "root", "root", 04777, 0755, elf},       // others could write it
        {"usr/bin/group-writes", "root", "mail", 02775, 0755, elf},
        {"usr/bin/sticky", "root", "root", 05755, 0755, elf},
        {"usr/bin/script", "root", "root", 04755, 0755, "#!/bin/sh\nid\n"},
        {"usr/bin/of-group-root", "root", "root", 06755, 04755, elf},
        {"usr/bin/of-nobody", "nobody", "nogroup", 06755, 0755, elf},
        {"usr/bin/owner-cannot-run", "root", "root", 04655, 0755, elf},
        {"usr/lib/", "root", "root", 0755, 0755},
        {"usr/lib/dbus-1.0/", "root", "root", 0755, 0755},
        // only group messagebus runs it, as before
        {"usr/lib/dbus-1.0/dbus-daemon-launch-helper", "root", "messagebus", 04754, 04754, elf},
        // a service's folder below usr/ is never opened wider: its helper stays its own
        {"usr/lib/mysql/", "root", "root", 0755, 0755},
        {"usr/lib/mysql/auth_pam_tool_dir/", "mysql", "root", 0700, 0700},
        {"usr/lib/mysql/auth_pam_tool_dir/auth_pam_tool", "root", "root", 04755, 04755, elf},
        // CUPS runs a backend that others may not run as root
        {"usr/lib/cups/", "root", "root", 0755, 0755},
        {"usr/lib/cups/backend/", "root", "root", 0755, 0755},
        {"usr/lib/cups/backend/usb", "root", "root", 0744, 0744, elf},
        {"usr/lib/cups/backend/cups-brf", "root", "root", 0755, 0700, elf},
        {"usr/lib/cups/backend/ipp", "root", "root", 0700, 0755, elf},
        // folders that show a breaking
        {"usr/lib/opened/", "root", "root", 0777, 0755},
        {"usr/lib/opened/helper", "root", "root", 04755, 0755, elf},
        {"usr/lib/sticky/", "root", "root", 01755, 0755},
        {"usr/lib/sticky/helper", "root", "root", 04755, 0755, elf},
        {"usr/lib/set-uid/", "root", "root", 04755, 0755},
        {"usr/lib/set-uid/helper", "root", "root", 04755, 0755, elf},
        // no program place
        {"usr/local/", "root", "root", 0755, 0755},
        {"usr/local/bin/", "root", "root", 0755, 0755},
        {"usr/local/bin/tool", "root", "root", 04755, 0755, elf},
        {"srv/", "root", "root", 0755, 0755},
        {"srv/passwd", "root", "root", 04755, 0755, elf},
    };
    ScratchDir dir;
    const std::string t = dir / "copy";
    makeFolder(t, 0755);
    if (!makeModeRows(t, rows))
        GTEST_SKIP() << "this system lacks one of Debian's accounts";
    const HelperRun run = runKthelper("20", {t});
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
    expectModeRows(t, rows);
    EXPECT_EQ(linesStartingWith(run, "Kept private: "),
              Lines{"Kept private: " + t + "/usr/lib/mysql/auth_pam_tool_dir (700, a service's own (mysql))"});
}

// A service's folder gets its group's rights from its group, whatever mode a
// breaking gave it: group adm reads and searches its log folders (Debian's
// 750 and 2750), others get nothing, no sticky bit stays, the set-group-ID
// bit stays as chmod keeps it; a drop folder gets Debian's mode.
TEST(KthelperPrivacyRules, ServiceFoldersWhateverModeTheyCameWith)
{
    if (!tmtest::isRoot())
        GTEST_SKIP() << "needs root to give the fixture the system's accounts";
    for (const unsigned start : {0777u, 0700u, 0u, 03417u, 01745u, 05123u, 02000u}) {
        SCOPED_TRACE(start);
        const unsigned setGroup = start & 02000;
        const std::vector<ModeRow> rows = {
            {"var/", "root", "root", 0755, 0755},
            {"var/log/", "root", "root", 0755, 0755},
            {"var/log/apache2/", "root", "adm", start, 0750 | setGroup},
            {"var/log/apache2/access.log", "root", "adm", 0666, 0640},
            {"var/log/redis/", "redis", "adm", start | 02000, 02750},
            {"var/log/redis/redis-server.log", "redis", "adm", 0666, 0640},
            {"var/cache/", "root", "root", 0755, 0755},
            {"var/cache/cups/", "root", "lp", start, 0770},
            {"var/cache/cups/rss/", "root", "lp", start, 0775},
            // MariaDB's folder, private by its marker: no group bit stays for its line
            {"var/lib/", "root", "root", 0755, 0755},
            {"var/lib/mysql/", "mysql", "mysql", start, 0700 | setGroup},
            {"var/lib/mysql/aria_log_control", "mysql", "mysql", 0660, 0600},
            {"var/lib/mysql/mysql/", "mysql", "mysql", start, 0700 | setGroup},
            {"var/lib/mysql/mysql/user.MAD", "mysql", "mysql", 0660, 0600},
            // a service's backups in a borg repository: named once, by its marker
            {"var/lib/borg/", "backup", "backup", start, 0700 | setGroup},
            {"var/lib/borg/README", "backup", "backup", 0644, 0600, fixture("borg_repo_README")},
            {"var/lib/borg/config", "backup", "backup", 0644, 0600, fixture("borg_repo_config")},
            {"var/lib/borg/data/", "backup", "backup", start, 0700 | setGroup},
            {"var/lib/borg/data/0/", "backup", "backup", start, 0700 | setGroup},
            {"var/lib/borg/data/0/1", "backup", "backup", 0644, 0600},
        };
        ScratchDir dir;
        const std::string t = dir / "copy";
        makeFolder(t, 0755);
        if (!makeModeRows(t, rows))
            GTEST_SKIP() << "this system lacks one of Debian's accounts";
        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        expectModeRows(t, rows);
        Lines expected;
        if (setGroup)
            for (const char *inside : {"/var/lib/mysql/mysql", "/var/lib/borg/data", "/var/lib/borg/data/0"})
                expected.push_back("Kept private: " + t + inside + " (2700, inside a private folder)");
        for (const std::string &line :
             {"Kept private: " + t + "/var/log/apache2 (" + (setGroup ? "2750" : "750") +
                              ", only for its group adm)",
                          "Kept private: " + t + "/var/log/apache2/access.log (640, only for its group adm)",
                          "Kept private: " + t + "/var/log/redis (2750, only for its group adm)",
                          "Kept private: " + t + "/var/log/redis/redis-server.log (640, only for its group adm)",
                          "Kept private: " + t + "/var/lib/mysql (" +
                              (setGroup ? "2700, inside it folders and programs 700, files 600"
                                        : "folders and programs 700, files 600") +
                              ", a data store by its marker)",
                          "Kept private: " + t + "/var/lib/borg (" +
                              (setGroup ? "2700, inside it folders and programs 700, files 600"
                                        : "folders and programs 700, files 600") +
                              ", a data store by its marker)"})
            expected.push_back(line);
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")), sorted(expected));
    }
}
