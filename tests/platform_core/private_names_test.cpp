// The table of what a reset keeps private, and the rule for home folders.
#include "platform_core/private_names.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <optional>
#include <string>

using namespace pcore;

// Paths are matched on their final names, sometimes with the parent names that place them: shadow
// counts directly under an etc folder but not alone or under src.
TEST(PrivateNames, PathsMatchOnTheirLastNames)
{
    // For each path, folder is what isPrivateFolderPath must answer and file what
    // isPrivateFilePath must answer; a row may be false for both.
    struct Case { const char *path; bool folder; bool file; };
    // The rows pair hits with near misses: "Maildir" is private but "maildir" is not, so case
    // counts; "btmp" is private but "wtmp" beside it is not; libvirt's "networks/default.xml"
    // matches while one level deeper, "autostart/default.xml", does not. A trailing slash still
    // matches, and a relative path such as "etc/polkit-1/rules.d" matches like an absolute one.
    const Case cases[] = {
        {"/home/a/.ssh", true, false},
        {".gnupg", true, false},
        {"/home/a/.password-store/", true, false},
        {"/home/a/.local/share/keyrings", true, false},
        {"/home/a/.config/chromium", true, false},
        {"/home/a/.config/BraveSoftware", true, false},
        {"/home/a/.config/gcloud", true, false},
        {"/home/a/.azure", true, false},
        {"/home/a/.netrc", false, true},
        {"/home/a/.bash_history", false, true},
        {"/home/a/.local/share/fish/fish_history", false, true},
        // credentials of common programs
        {"/home/a/.npmrc", false, true},
        {"/home/a/.pypirc", false, true},
        {"/home/a/.mylogin.cnf", false, true},
        {"/home/a/.cargo/credentials.toml", false, true},
        {"/home/a/.cargo/credentials", false, true},
        {"/home/a/.gem/credentials", false, true},
        {"/home/a/.config/gh/hosts.yml", false, true},
        {"/home/a/.config/containers/auth.json", false, true},
        {"/home/a/.config/rclone/rclone.conf", false, true},
        {"/home/a/.vault-token", false, true},
        {"/home/a/.fetchmailrc", false, true},
        {"/home/a/.msmtprc", false, true},
        {"/home/a/.s3cfg", false, true},
        {"/home/a/credentials.toml", false, false},
        // the survey's kinds
        {"/home/a/.config/mozilla", true, false},
        {"/home/a/.claws-mail", true, false},
        {"/home/a/Maildir", true, false},
        {"/home/a/maildir", false, false},
        {"/home/a/.purple", true, false},
        {"/home/a/.local/share/evolution", true, false},
        {"/home/a/.config/remmina", true, false},
        {"/home/a/proj/.env", false, true},
        {"/home/a/proj/.env.production", false, true},
        {"/home/a/proj/.envrc", false, false},
        {"/home/a/proj/env", false, false},
        {"/home/a/certs/server.p12", false, true},
        {"/home/a/certs/server.pfx", false, true},
        {"/home/a/certs/server.p12.txt", false, false},
        {"/home/a/proj/credentials.json", false, true},
        {"/home/a/.config/git/credentials", false, true},
        {"/home/a/.config/msmtp/config", false, true},
        {"/backup/etc/wireguard", true, false},
        {"/backup/etc/letsencrypt/live", true, false},
        {"/backup/var/lib/samba/private/secrets.tdb", false, true},
        {"/backup/var/lib/samba/private", false, false},
        {"/backup/etc/sssd/sssd.conf", false, true},
        {"/backup/etc/postgresql/15/main/pg_hba.conf", false, true},
        {"/backup/var/log/btmp", false, true},
        {"/backup/var/log/wtmp", false, false},
        {"/src/proj/wireguard", false, false},
        {"/home/a/.config/gh/config.yml", false, false},
        // the system's secrets, in their place
        {"/backup/etc/ssl/private", true, false},
        {"etc/polkit-1/rules.d", true, false},
        {"/backup/etc/NetworkManager/system-connections/home.nmconnection", false, true},
        {"/backup/etc/NetworkManager/system-connections", false, false},
        {"/backup/etc/sudoers.d/admins", false, true},
        {"/backup/etc/sudoers.d", false, false},
        {"/backup/etc/dbconfig-common/phpmyadmin.conf", false, true},
        {"/backup/etc/libvirt/qemu/vm1.xml", false, true},
        {"/backup/etc/libvirt/qemu/networks", false, false},
        {"/backup/etc/libvirt/qemu/networks/default.xml", false, true},
        {"/backup/etc/libvirt/qemu/networks/autostart/default.xml", false, false},
        {"/backup/etc/letsencrypt/keys", true, false},
        {"/backup/var/spool/cron/crontabs", true, false},
        {"/backup/var/log/private", true, false},
        {"/backup/var/lib/private", true, false},
        {"/backup/etc/gshadow-", false, true},
        {"/etc/shadow", false, true},
        {"/backup/etc/security/opasswd", false, true},
        {"/backup/etc/ssh/ssh_host_ed25519_key", false, true},
        {"/backup/etc/ssh/ssh_host_rsa_key", false, true},
        {"/backup/etc/ppp/chap-secrets", false, true},
        {"/backup/etc/ipsec.secrets", false, true},
        {"/backup/etc/krb5.keytab", false, true},
        {"/backup/etc/mysql/debian.cnf", false, true},
        {"/backup/etc/default/cacerts", false, true},
        // and out of it
        {"/src/proj/lib/private", false, false},
        {"/src/proj/src/shadow", false, false},
        {"shadow", false, false},
        {"/src/proj/assets/default/cacerts", false, false},
        {"/src/proj/ssl/private", false, false},
        {"/src/proj/sudoers.d", false, false},
        {"/backup/lib/private", false, false},
        {"/backup/etc/opasswd", false, false},
        {"/backup/etc/ssh/ssh_host_ed25519_key.pub", false, false},
        {"/backup/etc/ssh/ssh_host_key", false, false},
        {"/backup/etc/ppp/options", false, false},
        // whole names only
        {"/home/a/keyrings", false, false},
        {"/home/a/share/keyrings", false, false},
        {"/home/a/x.ssh", false, false},
        {"/home/a/.sshx", false, false},
        {"/home/a/.SSH", false, false},
        {"/home/a/my-ssl/private", false, false},
        {"/etc/private", false, false},
        {"/etc/shadow.bak", false, false},
        {"/etc/myshadow", false, false},
        {"/home/a/.netrc/x", false, false},
        {"", false, false},
    };
    // No row is both a private folder and a private file, and a path below a private file, such as
    // "/home/a/.netrc/x", is neither.
    for (const Case &c : cases) {
        // The path is streamed with each failure, so a failing row names itself.
        EXPECT_EQ(isPrivateFolderPath(c.path), c.folder) << c.path;
        EXPECT_EQ(isPrivateFilePath(c.path), c.file) << c.path;
    }
}

// A private folder itself counts as inside, and so does any path below it, however deep.
TEST(PrivateNames, InsideAPrivateFolderAtAnyDepth)
{
    for (const char *path : {"/home/a/.ssh", "/home/a/.ssh/id_ed25519", "/h/.gnupg/private-keys-v1.d/K.key",
                             "/b/etc/ssl/private/x/y.pem", "/h/.config/chromium/Default/Login Data",
                             "/h/.config/BraveSoftware/Brave-Browser/Default/Login Data"})
        EXPECT_TRUE(isInPrivateFolder(path)) << path;
    // A name that only begins like a private one (".sshkeys"), a private folder's name under an
    // unlisted parent ("/h/.config/other/chromium"), and a file merely named private.pem in certs
    // are all outside, as are "/" and "".
    for (const char *path : {"/home/a", "/home/a/.sshkeys/id", "/h/.config/other/chromium", "/", "",
                             "/b/etc/ssl/certs/private.pem", "/src/proj/lib/private/gen.sh"})
        EXPECT_FALSE(isInPrivateFolder(path)) << path;
}

// Traced through the rows, the owner's read, write and search bits always end set (0500 becomes
// 0700, 0644 becomes 0744), and the group and other bits are kept only when none of them grants
// write.
TEST(PrivateNames, AHomeFolderIsNeverOpenedWider)
{
    struct Case { mode_t now; mode_t ends; };
    // 0755, 0750 and 0711 keep their group and other bits; 0775 and 0757, each with a write bit,
    // drop to 0700 outright rather than losing just that bit.
    const Case cases[] = {
        {0777, 0700}, {0775, 0700}, {0757, 0700}, {0700, 0700}, {0000, 0700},
        {0755, 0755}, {0750, 0750}, {0711, 0711}, {0500, 0700}, {0644, 0744},
    };
    // std::oct prints a failing mode in octal, as the table writes it.
    for (const Case &c : cases)
        EXPECT_EQ(homeFolderMode(c.now), c.ends) << std::oct << c.now;
}

// A file with a marker's name marks the folder that holds it, wherever
// that folder is (a snap's or a flatpak's home included).
TEST(PrivateNames, MarkersByTheirWholeName)
{
    // Each of these names marks the folder that holds it, a name with a space ("Local State")
    // included.
    for (const char *name : {"PG_VERSION", "aria_log_control", "ibdata1", "key4.db", "logins.json", "Local State"})
        EXPECT_TRUE(marksPrivateFolder(name)) << name;
    // A suffix, a change of case, a neighbouring number ("ibdata10"), another version ("key3.db")
    // or the empty name marks nothing.
    for (const char *name : {"PG_VERSION.txt", "pg_version", "ibdata", "ibdata10", "key3.db", "cert9.db",
                             "local state", "Local State~", ""})
        EXPECT_FALSE(marksPrivateFolder(name)) << name;
}

// Debian's secrets shared with a system group keep Debian's mode in their
// place, where the entry's group is that group; otherwise they stay 600/700.
TEST(PrivateNames, GroupSharedModesOnlyWithTheirSystemGroup)
{
    // Looks a group up by name in the system's group database and answers nullopt when the system
    // has no such group, so rows built on it are skipped.
    const auto groupId = [](const char *name) -> std::optional<gid_t> {
        const struct group *g = getgrnam(name);
        return g ? std::optional<gid_t>(g->gr_gid) : std::nullopt;
    };
    const std::optional<gid_t> shadow = groupId("shadow"), sslCert = groupId("ssl-cert"),
                               crontab = groupId("crontab");
    // A gid the test expects isSharedSystemGroup to refuse, unlike every group found by name.
    constexpr gid_t other = 4242;
    struct Case {
        const char *name;
        const char *path;
        mode_t type;
        std::optional<gid_t> group;   // none: the system lacks it, no row to try
        mode_t privateMode;
        std::optional<mode_t> shared;
    };
    // A shared mode comes only when place, type, group and privateMode all fit: shadow under etc
    // with group shadow gets 0640, but not with group 4242, out of etc, or as a folder; inside
    // ssl/private only a 0600 file of group ssl-cert gets 0640, not a 0700 program or a folder;
    // crontabs gets 01730 as a folder, while a crontab inside it gets none.
    const Case cases[] = {
        {"shadow of group shadow", "/b/etc/shadow", S_IFREG, shadow, 0600, 0640},
        {"gshadow- of group shadow", "/b/etc/gshadow-", S_IFREG, shadow, 0600, 0640},
        {"shadow of another group", "/b/etc/shadow", S_IFREG, other, 0600, std::nullopt},
        {"shadow out of its place", "/src/shadow", S_IFREG, shadow, 0600, std::nullopt},
        {"shadow that is a folder", "/b/etc/shadow", S_IFDIR, shadow, 0700, std::nullopt},
        {"ssl/private of group ssl-cert", "/b/etc/ssl/private", S_IFDIR, sslCert, 0700, 0710},
        {"a key inside it of that group", "/b/etc/ssl/private/snakeoil.key", S_IFREG, sslCert, 0600, 0640},
        {"a key inside it of another group", "/b/etc/ssl/private/snakeoil.key", S_IFREG, other, 0600, std::nullopt},
        {"a program inside it", "/b/etc/ssl/private/tool", S_IFREG, sslCert, 0700, std::nullopt},
        {"a folder inside it", "/b/etc/ssl/private/old", S_IFDIR, sslCert, 0700, std::nullopt},
        {"ssl/private of another group", "/b/etc/ssl/private", S_IFDIR, other, 0700, std::nullopt},
        {"crontabs of group crontab", "/b/var/spool/cron/crontabs", S_IFDIR, crontab, 0700, 01730},
        {"a crontab inside", "/b/var/spool/cron/crontabs/me", S_IFREG, crontab, 0600, std::nullopt},
        {"a private folder without a group", "/b/etc/wireguard", S_IFDIR, shadow, 0700, std::nullopt},
    };
    for (const Case &c : cases) {
        // A row whose group this system lacks is skipped rather than failed, so the table also
        // runs where shadow, ssl-cert or crontab is missing.
        if (!c.group)
            continue;
        // Only the type bits of st_mode and st_gid are filled; every other field of the status
        // stays zero.
        struct stat st {};
        st.st_mode = c.type;
        st.st_gid = *c.group;
        EXPECT_EQ(sharedSystemMode(c.path, st, c.privateMode), c.shared) << c.name;
        // Every group found by name here counts as a shared system group; 4242 does not.
        EXPECT_EQ(isSharedSystemGroup(*c.group), *c.group != other) << c.name;
    }
}

// The system places, services' ids and what they share, and Debian's fixed modes.
TEST(PrivateNames, SystemPlacesServicesAndFixedModes)
{
    // etc counts as a whole name with something below it, whether the path is absolute or
    // relative; under var, log, lib, spool, cache and mail count here.
    for (const char *path : {"/backup/etc/x", "etc/postgresql/15/main/pg_hba.conf", "/b/var/log/auth.log",
                             "/b/var/lib/redis/dump.rdb", "/b/var/spool/exim4/input", "/b/var/cache/x",
                             "/b/var/mail/alice"})
        EXPECT_TRUE(isInSystemPlace(path)) << path;
    // "/backup/etc" itself, "myetc", "vars" and "caches" do not count, nor does var followed by a
    // name not listed above, as in "/b/lib/var/x".
    for (const char *path : {"/backup/etc", "/src/log/auth.log", "/b/var/caches/x", "/b/lib/var/x", "/b/vars/log/x",
                             "/b/myetc/x"})
        EXPECT_FALSE(isInSystemPlace(path)) << path;
    // System ids here run from 1 to 999: 0, 1000 and 65534 fall outside.
    EXPECT_TRUE(isSystemId(1) && isSystemId(999));
    EXPECT_FALSE(isSystemId(0) || isSystemId(1000) || isSystemId(65534));
    // The users group is checked only where the system has it, and is then never a system group.
    if (const struct group *g = getgrnam("users")) {
        EXPECT_FALSE(isSystemGroup(g->gr_gid));
    }
    // "/var/cache/man" and what lies below it count as a shared service place, as do postgresql's
    // cluster folder and bind's folder under etc.
    for (const char *path : {"/b/var/cache/man", "/b/var/cache/man/cat1/ls.1.gz", "etc/postgresql/15/main/start.conf",
                             "/etc/bind/named.conf"})
        EXPECT_TRUE(isSharedServicePlace(path)) << path;
    // "mandb", "/var/cache" alone and "bind9" do not count: the names must match whole, and
    // "/b/var/lib/man" is not the cache's man.
    for (const char *path : {"/b/var/cache/mandb", "/b/var/cache", "/etc/bind9/named.conf", "/b/var/lib/man"})
        EXPECT_FALSE(isSharedServicePlace(path)) << path;
    // Statuses carrying only a file type, enough for fixedSystemMode to tell a file from a folder.
    struct stat file {}, folder {};
    file.st_mode = S_IFREG;
    folder.st_mode = S_IFDIR;
    // sudoers gets its fixed 0440 only as a regular file under etc; a folder of that name, a file
    // outside etc, or a file inside sudoers.d gets none.
    EXPECT_EQ(fixedSystemMode("/backup/etc/sudoers", file), std::optional<mode_t>(0440));
    EXPECT_EQ(fixedSystemMode("/backup/etc/sudoers", folder), std::nullopt);
    EXPECT_EQ(fixedSystemMode("/src/proj/sudoers", file), std::nullopt);
    EXPECT_EQ(fixedSystemMode("/backup/etc/sudoers.d/README", file), std::nullopt);
    // The same sudoers path is also a private file, so both rules reach it.
    EXPECT_TRUE(isPrivateFilePath("/backup/etc/sudoers"));
}
