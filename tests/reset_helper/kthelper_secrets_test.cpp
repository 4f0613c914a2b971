// Secrets known by what they are: a private key by its content, a
// PostgreSQL cluster by its marker, what a private link leads to, and
// Debian's secrets shared with a system group.
#include "kthelper_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace kthelpertest;
using tmtest::modeOf;
using tmtest::ScratchDir;
using tmtest::writeFile;
using Lines = std::vector<std::string>;

namespace {

const std::string pem = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----\n";
const std::string folderValues = " (folders and programs 700, files 600";
// What each line says kept the entry.
const std::string byName = ", a private name)", byPlace = ", a system secret in its place)",
                  byMarker = ", a data store by its marker)", byLink = ", a private link's target)";

Lines sorted(Lines lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A fixture file that the program that keeps such secrets wrote.
std::string fixture(const std::string &name)
{
    std::ifstream in(std::string(TM_SECRET_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// From a tree opened to everyone and from a strict backup alike, secrets
// that no name gives away end private, each named once; what merely looks
// like them (a public key, a certificate, a key beyond the first page, a
// link out of the tree) keeps the usual modes.
TEST(KthelperSecrets, KnownByContentMarkerAndPrivateLink)
{
    struct Start { const char *name; unsigned folders, files; };
    for (const Start start : {Start{"opened to everyone", 0777, 0777}, Start{"strict backup", 0700, 0600}}) {
        SCOPED_TRACE(start.name);
        ScratchDir dir;
        const std::string h = dir / "home";
        for (const char *folder : {"", "/keys", "/db", "/db/base", "/db/base/1", "/db/global", "/dotfiles",
                                   "/dotfiles/ssh", "/.dotfiles", "/.dotfiles/pki", "/.gnupg", "/.config",
                                   "/.config/thorium", "/.config/thorium/Default", "/notes"})
            makeFolder(h + folder, start.folders);
        makeFolder(dir / "outside", 0755);
        writeFile(dir / "outside/key", "k", 0644);

        struct File { const char *name; std::string content; unsigned mode; };
        const std::vector<File> files = {
            // private keys, whatever their names
            {"/keys/server.key", pem, 0600},
            {"/keys/deploy_key", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\n", 0600},
            {"/keys/bag.pem", "Bag Attributes\n    localKeyID: 01 00 00 00\nKey Attributes: <No Attributes>\n" + pem,
             0600},
            {"/keys/id.ppk", "PuTTY-User-Key-File-3: ssh-ed25519\n", 0600},
            {"/keys/secring.asc", "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF\n", 0600},
            {"/notes/notes.txt", "server login\nuser: me\n\n" + pem, 0600},
            // what only looks like one
            {"/keys/server.crt", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", 0644},
            {"/keys/id.pub", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 me@host\n", 0644},
            {"/notes/late.txt", std::string(5000, 'x') + "\n" + pem, 0644},
            {"/notes/quoted.txt", "KEY = '-----BEGIN PRIVATE KEY-----'\n", 0644},
            // a PostgreSQL cluster, with an entry mapped before its marker
            {"/db/PG_VERSION", "15\n", 0600},
            {"/db/Aa.conf", "x", 0600},
            {"/db/base/1/1259", "x", 0600},
            {"/db/global/1260", "x", 0600},
            {"/db/postmaster.opts", "x", 0600},
            // what private links lead to, after the link and before it
            {"/dotfiles/ssh/id_ed25519", "k", 0600},
            {"/dotfiles/ssh/config", "Host x\n", 0600},
            {"/dotfiles/netrc", "machine x\n", 0600},
            {"/dotfiles/pubring.kbx", "x", 0600},
            {"/dotfiles/plain.txt", "x", 0644},
            {"/.dotfiles/pki/cert9.db", "x", 0600},
            // a Chromium-family profile known by its Local State
            {"/.config/thorium/Local State", "{}", 0600},
            {"/.config/thorium/Default/Login Data", "x", 0600},
        };
        for (const File &f : files)
            writeFile(h + f.name, f.content, start.files);
        const struct Link { const char *name; std::string target; } links[] = {
            {"/.ssh", "dotfiles/ssh"},                  // a folder, walked after the link
            {"/.pki", ".dotfiles/pki"},                 // a folder, walked before it
            {"/.netrc", h + "/dotfiles/netrc"},         // a file, by its whole path
            {"/.gnupg/pubring.kbx", "../dotfiles/pubring.kbx"},   // from inside a private folder
            {"/.aws", dir / "outside"},                 // out of the tree
            {"/.kube", "."},                            // the folder that holds it
            {"/plain", "dotfiles/plain.txt"},           // not private
        };
        for (const Link &l : links)
            ASSERT_EQ(symlink(l.target.c_str(), (h + l.name).c_str()), 0) << l.name;

        const HelperRun run = runKthelper("20", {h});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        const std::string key = " (600, holds a private key)";
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")),
                  sorted({"Kept private: " + h + "/keys/server.key" + key,
                          "Kept private: " + h + "/keys/deploy_key" + key, "Kept private: " + h + "/keys/bag.pem" + key,
                          "Kept private: " + h + "/keys/id.ppk" + key,
                          "Kept private: " + h + "/keys/secring.asc" + key,
                          "Kept private: " + h + "/notes/notes.txt" + key, "Kept private: " + h + "/db" + folderValues + byMarker,
                          "Kept private: " + h + "/dotfiles/ssh" + folderValues + byLink,
                          "Kept private: " + h + "/.dotfiles/pki" + folderValues + byLink,
                          "Kept private: " + h + "/dotfiles/netrc (600" + byLink,
                          "Kept private: " + h + "/dotfiles/pubring.kbx (600" + byLink,
                          "Kept private: " + h + "/.gnupg" + folderValues + byName,
                          "Kept private: " + h + "/.config/thorium" + folderValues + byMarker}));
        for (const File &f : files)
            EXPECT_EQ(modeOf(h + f.name), f.mode) << f.name;
        struct Folder { const char *name; unsigned mode; };
        for (const Folder f : {Folder{"", 0755}, Folder{"/keys", 0755}, Folder{"/db", 0700},
                               Folder{"/db/base", 0700}, Folder{"/db/base/1", 0700}, Folder{"/db/global", 0700},
                               Folder{"/dotfiles", 0755}, Folder{"/dotfiles/ssh", 0700}, Folder{"/.dotfiles", 0755},
                               Folder{"/.dotfiles/pki", 0700}, Folder{"/.config/thorium", 0700},
                               Folder{"/.config/thorium/Default", 0700}})
            EXPECT_EQ(modeOf(h + f.name), f.mode) << f.name;
        EXPECT_EQ(modeOf(dir / "outside"), 0755u);
        EXPECT_EQ(modeOf(dir / "outside/key"), 0644u);
    }
}

// Secrets in the formats their programs write, under names that give
// nothing away, end 600 from any start, each named with what it holds; a
// Java runtime's trust store stays readable.
TEST(KthelperSecrets, KnownByWhatTheyHold)
{
    struct File { const char *name; std::string content; const char *holds; };
    const std::vector<File> files = {
        {"keys/key.txt", fixture("age.txt"), "holds an age secret key"},
        {"vpn/ta.key", fixture("static.key"), "holds an OpenVPN key"},
        {"vpn/server.tc2", fixture("tls-crypt-v2-server.key"), "holds an OpenVPN key"},
        {"vpn/wg0.conf", fixture("wg0.conf"), "holds a WireGuard private key"},
        {"Documents/Passwords", fixture("db.kdbx"), "is a KeePass database"},
        {"app/keystore", fixture("keystore.jks"), "is a Java key store"},
        {"app/secrets.store", fixture("secret.jceks"), "is a Java key store"},
        {"app/truststore.jks", fixture("truststore.jks"), "is a Java trust store"},
        {"keys/bom.pem", "\xEF\xBB\xBF" + pem, "holds a private key"},
        {"keys/blanks.pem", "  " + pem.substr(0, pem.find('\n')) + " \n-----END PRIVATE KEY-----\n",
         "holds a private key"},
        {"keys/mac.pem", "-----BEGIN RSA PRIVATE KEY-----\rMIIEow\r-----END RSA PRIVATE KEY-----\r",
         "holds a private key"},
    };
    ASSERT_FALSE(files.front().content.empty()) << "fixtures in " << TM_SECRET_FIXTURES;
    for (const unsigned start : {0777u, 0600u}) {
        SCOPED_TRACE(start);
        ScratchDir dir;
        const std::string h = dir / "home";
        for (const char *folder : {"", "/keys", "/vpn", "/Documents", "/app", "/jdk", "/jdk/lib", "/jdk/lib/security"})
            makeFolder(h + folder, start | 0700);
        for (const File &f : files)
            writeFile(h + "/" + f.name, f.content, start);
        // Debian's own trust store is a JKS of certificates, which every
        // user's Java reads.
        writeFile(h + "/jdk/lib/security/cacerts", fixture("truststore.jks"), start);

        const HelperRun run = runKthelper("20", {h});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        Lines expected;
        for (const File &f : files) {
            EXPECT_EQ(modeOf(h + "/" + f.name), 0600u) << f.name;
            expected.push_back("Kept private: " + h + "/" + f.name + " (600, " + f.holds + ")");
        }
        EXPECT_EQ(modeOf(h + "/jdk/lib/security/cacerts"), 0644u);
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")), sorted(expected));
    }
}

// Profiles and data folders known by a marker wherever their programs keep
// them, and files known by their names (a .env folder, a virtual
// environment, is no secret).
TEST(KthelperSecrets, MarkedFoldersAndNamedFiles)
{
    ScratchDir dir;
    const std::string h = dir / "home";
    const std::string firefox = "/.config/mozilla/firefox/k2x.default-esr", mariadb = "/srv/mysql",
                      snap = "/snap/chromium/common/chromium";
    for (const std::string &folder : std::vector<std::string>{
             "", "/.config", "/.config/mozilla", "/.config/mozilla/firefox", firefox, firefox + "/storage", "/srv",
             mariadb, mariadb + "/mysql", "/snap", "/snap/chromium", "/snap/chromium/common", snap, snap + "/Default",
             "/proj", "/proj/.env", "/proj/.env/bin", "/certs"})
        makeFolder(h + folder, 0777);
    const std::vector<std::string> kept = {
        firefox + "/key4.db", firefox + "/cookies.sqlite", firefox + "/storage/ls.sqlite",
        mariadb + "/aria_log_control", mariadb + "/ibdata1", mariadb + "/mysql/global_priv.MAD",
        snap + "/Local State", snap + "/Default/Login Data",
        "/proj/.env.production", "/certs/bundle.p12", "/proj/credentials.json",
    };
    for (const std::string &f : kept)
        writeFile(h + f, f.find(".p12") != std::string::npos ? fixture("bundle.p12") : "x", 0666);
    writeFile(h + "/.config/mozilla/firefox/profiles.ini", "[Profile0]\n", 0666);
    writeFile(h + "/proj/.env/pyvenv.cfg", "home = /usr/bin\n", 0666);
    writeFile(h + "/proj/notes.txt", "print()\n", 0666);

    const HelperRun run = runKthelper("20", {h});
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
    for (const std::string &f : kept)
        EXPECT_EQ(modeOf(h + f), 0600u) << f;
    for (const std::string &folder : std::vector<std::string>{"/.config/mozilla", firefox, firefox + "/storage",
                                                              mariadb, mariadb + "/mysql", snap, snap + "/Default"})
        EXPECT_EQ(modeOf(h + folder), 0700u) << folder;
    EXPECT_EQ(modeOf(h + "/proj/.env"), 0755u);
    EXPECT_EQ(modeOf(h + "/proj/.env/pyvenv.cfg"), 0644u);
    EXPECT_EQ(modeOf(h + "/proj/notes.txt"), 0644u);
    EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")),
              sorted({"Kept private: " + h + "/.config/mozilla" + folderValues + byName,
                      "Kept private: " + h + mariadb + folderValues + byMarker,
                      "Kept private: " + h + snap + folderValues + byMarker,
                      "Kept private: " + h + "/proj/.env.production (600" + byName,
                      "Kept private: " + h + "/certs/bundle.p12 (600" + byName,
                      "Kept private: " + h + "/proj/credentials.json (600" + byName}));
}

// A Mozilla profile outside any known folder is known by its key4.db alone.
TEST(KthelperSecrets, AMozillaProfileAnywhere)
{
    ScratchDir dir;
    const std::string p = dir / "backup/firefox/abc.default";
    for (const std::string &folder : std::vector<std::string>{dir / "backup", dir / "backup/firefox", p, p + "/storage"})
        makeFolder(folder, 0755);
    for (const char *f : {"/key4.db", "/logins.json", "/storage/x.sqlite"})
        writeFile(p + f, "x", 0644);
    const HelperRun run = runKthelper("20", {dir / "backup"});
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(modeOf(p), 0700u);
    EXPECT_EQ(modeOf(p + "/storage"), 0700u);
    EXPECT_EQ(modeOf(p + "/storage/x.sqlite"), 0600u);
    EXPECT_EQ(modeOf(dir / "backup/firefox"), 0755u);
}

// In a folder a group shares, a member's marker or private-named link in a
// colleague's folder makes nothing private: the colleague's work stays the
// group's. Root's, or the owner's own, would.
TEST(KthelperSecrets, AMarkerOrLinkOfAnotherOwnerCountsForNothing)
{
    TM_ROOT_ONLY() << "needs root to give the fixture two owners";
    constexpr uid_t colleague = 4701, member = 4702;
    constexpr gid_t team = 4700;
    ScratchDir dir;
    const std::string shared = dir / "shared";
    makeFolder(shared, 02775);
    for (const char *folder : {"/colleague", "/colleague/project", "/colleague/db", "/member"})
        makeFolder(shared + folder, 02775);
    for (const char *f : {"/colleague/project/plan.txt", "/colleague/db/data.txt"})
        writeFile(shared + f, "x", 0664);
    writeFile(shared + "/colleague/db/PG_VERSION", "", 0664);
    ASSERT_EQ(symlink("../colleague/project", (shared + "/member/.ssh").c_str()), 0);
    ASSERT_EQ(symlink("../colleague/project/plan.txt", (shared + "/member/.netrc").c_str()), 0);
    for (const char *entry : {"", "/colleague", "/colleague/project", "/colleague/db", "/colleague/project/plan.txt",
                              "/colleague/db/data.txt"})
        ASSERT_EQ(lchown((shared + entry).c_str(), colleague, team), 0) << entry;
    for (const char *entry : {"/member", "/member/.ssh", "/member/.netrc", "/colleague/db/PG_VERSION"})
        ASSERT_EQ(lchown((shared + entry).c_str(), member, team), 0) << entry;

    const HelperRun run = runKthelper("20", {shared});
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(linesStartingWith(run, "Kept private: "), Lines{});
    for (const char *folder : {"/colleague/project", "/colleague/db"})
        EXPECT_EQ(modeOf(shared + folder), 02755u) << folder;
    for (const char *f : {"/colleague/project/plan.txt", "/colleague/db/data.txt", "/colleague/db/PG_VERSION"})
        EXPECT_EQ(modeOf(shared + f), 0644u) << f;
}

// In a copy of /etc, Debian's secrets that a system group shares keep their
// mode where their group is that group (the screen locker's unix_chkpwd
// reads shadow as group shadow; PostgreSQL reads its TLS key as group
// ssl-cert); with another group they end 600 and 700, and a folder of that
// group elsewhere in etc/ stays readable while its files keep the group's.
TEST(KthelperSecrets, DebiansGroupSharedModesAreKept)
{
    TM_ROOT_ONLY() << "needs root to give the fixture the system's groups";
    const auto groupId = [](const char *name) {
        const struct group *g = getgrnam(name);
        return g ? g->gr_gid : static_cast<gid_t>(-1);
    };
    const gid_t shadowId = groupId("shadow"), sslCertId = groupId("ssl-cert");
    if (shadowId == static_cast<gid_t>(-1) || sslCertId == static_cast<gid_t>(-1))
        GTEST_SKIP() << "the system has no group shadow or ssl-cert";
    for (const unsigned start : {0777u, 0600u}) {
        SCOPED_TRACE(start);
        ScratchDir dir;
        const std::string t = dir / "copy";
        for (const char *folder : {"", "/etc", "/etc/ssl", "/etc/ssl/private", "/etc/ssl/old", "/etc/ssl/old/private"})
            makeFolder(t + folder, start | 0100);
        struct Entry { const char *name; gid_t group; unsigned mode; };
        const Entry files[] = {
            {"/etc/shadow", shadowId, 0640},
            {"/etc/gshadow-", shadowId, 0640},
            {"/etc/gshadow", 0, 0600},
            {"/etc/ssl/private/ssl-cert-snakeoil.key", sslCertId, 0640},
            {"/etc/ssl/private/other.key", 0, 0600},
            {"/etc/ssl/old/private/a.key", sslCertId, 0640},
        };
        for (const Entry &f : files) {
            writeFile(t + f.name, "s", start);
            ASSERT_EQ(lchown((t + f.name).c_str(), 0, f.group), 0);
        }
        ASSERT_EQ(lchown((t + "/etc/ssl/private").c_str(), 0, sslCertId), 0);
        ASSERT_EQ(lchown((t + "/etc/ssl/old/private").c_str(), 0, sslCertId), 0);

        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        for (const Entry &f : files)
            EXPECT_EQ(modeOf(t + f.name), f.mode) << f.name;
        EXPECT_EQ(modeOf(t + "/etc/ssl/private"), 0710u);
        EXPECT_EQ(modeOf(t + "/etc/ssl/old/private"), 0755u);
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")),
                  sorted({"Kept private: " + t + "/etc/shadow (640" + byPlace,
                          "Kept private: " + t + "/etc/gshadow- (640" + byPlace,
                          "Kept private: " + t + "/etc/gshadow (600" + byPlace,
                          "Kept private: " + t +
                              "/etc/ssl/private (710, inside it files of group ssl-cert 640, other folders and "
                              "programs 700, files 600" + byPlace,
                          "Kept private: " + t + "/etc/ssl/old/private/a.key (640, only for its group ssl-cert)"}));
    }
}

// In a system place a file whose group is a service's gives others nothing
// and keeps its group's read, whatever a chmod left of its mode, and a
// folder of the service is never opened wider than it was;
// wtmp and lastlog keep the group's write that login records need; a source
// tree is no system place, and Debian's fixed modes hold whatever the group.
TEST(KthelperSecrets, TheGroupRuleInASystemPlace)
{
    TM_ROOT_ONLY() << "needs root to give the fixture the system's groups";
    const auto groupId = [](const char *name) {
        const struct group *g = getgrnam(name);
        return g ? g->gr_gid : static_cast<gid_t>(-1);
    };
    const gid_t adm = groupId("adm"), utmp = groupId("utmp"), crontab = groupId("crontab");
    if (adm == static_cast<gid_t>(-1) || utmp == static_cast<gid_t>(-1) || crontab == static_cast<gid_t>(-1))
        GTEST_SKIP() << "the system has no group adm, utmp or crontab";
    for (const unsigned start : {0777u, 0600u}) {
        SCOPED_TRACE(start);
        ScratchDir dir;
        const std::string t = dir / "copy";
        struct Entry { const char *name; bool folder; gid_t group; unsigned mode; };
        const Entry entries[] = {
            {"", true, 0, 0755},
            {"/var", true, 0, 0755},
            {"/var/log", true, 0, 0755},
            // group adm reads its logs whatever mode they came with
            {"/var/log/exim4", true, adm, 0750},
            {"/var/log/exim4/mainlog", false, adm, 0640},
            {"/var/log/auth.log", false, adm, 0640},
            {"/var/log/wtmp", false, utmp, 0664},
            {"/var/log/lastlog", false, utmp, 0664},
            {"/var/log/syslog.1", false, utmp, 0640},
            {"/var/log/btmp", false, utmp, 0660},
            {"/etc", true, 0, 0755},
            {"/etc/sudoers", false, 0, 0440},
            {"/src", true, 0, 0755},
            {"/src/var", true, 0, 0755},
            {"/src/var/log", true, 0, 0755},
            {"/src/logs", true, adm, 0755},
            {"/src/logs/auth.log", false, adm, 0644},
            {"/var/spool", true, 0, 0755},
            {"/var/spool/cron", true, 0, 0755},
            {"/var/spool/cron/crontabs", true, crontab, 01730},
            {"/var/spool/cron/crontabs/me", false, crontab, 0600},
        };
        for (const Entry &e : entries) {
            if (e.folder)
                makeFolder(t + e.name, start | 0700);
            else
                writeFile(t + e.name, "x", start);
            ASSERT_EQ(lchown((t + e.name).c_str(), 0, e.group), 0) << e.name;
        }
        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        for (const Entry &e : entries)
            EXPECT_EQ(modeOf(t + e.name), e.mode) << e.name;
        Lines expected = {"Kept private: " + t + "/var/log/exim4/mainlog (640, only for its group adm)",
                          "Kept private: " + t + "/var/log/auth.log (640, only for its group adm)",
                          "Kept private: " + t + "/var/log/syslog.1 (640, only for its group utmp)",
                          "Kept private: " + t + "/var/log/btmp (660" + byPlace,
                          "Kept private: " + t + "/etc/sudoers (440" + byPlace,
                          "Kept private: " + t + "/var/spool/cron/crontabs (1730, inside it folders and programs 700, "
                                                 "files 600" + byPlace,
                          "Kept private: " + t + "/var/log/exim4 (750, only for its group adm)"};
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")), sorted(expected));
    }
}

// A chmod that left set-id bits on folders: each folder keeps its
// set-group-ID bit and loses its set-user-ID bit, and every line says the
// mode it ends with.
TEST(KthelperSecrets, SetIdFoldersAndTheirLines)
{
    ScratchDir dir;
    const std::string h = dir / "home";
    for (const char *folder : {"", "/.ssh", "/.ssh/old", "/docs", "/plain", "/db", "/db/base"})
        makeFolder(h + folder, 0777);
    for (const char *folder : {"", "/.ssh", "/.ssh/old", "/docs", "/db/base"})
        ASSERT_EQ(chmod((h + folder).c_str(), 06777), 0) << folder;
    writeFile(h + "/.ssh/id_ed25519", "k", 0777);
    writeFile(h + "/docs/a.txt", "a", 0777);
    writeFile(h + "/db/PG_VERSION", "15\n", 0777);

    const HelperRun run = runKthelper("20", {h});
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
    struct Entry { const char *name; unsigned mode; };
    for (const Entry e : {Entry{"", 02755}, Entry{"/.ssh", 02700}, Entry{"/.ssh/old", 02700}, Entry{"/docs", 02755},
                          Entry{"/db", 0700}, Entry{"/db/base", 02700}, Entry{"/db/PG_VERSION", 0600},
                          Entry{"/plain", 0755}, Entry{"/.ssh/id_ed25519", 0600}, Entry{"/docs/a.txt", 0644}})
        EXPECT_EQ(modeOf(h + e.name), e.mode) << e.name;
    EXPECT_EQ(linesStartingWith(run, "Kept private: "),
              (Lines{"Kept private: " + h + "/.ssh (2700, inside it folders and programs 700, files 600" + byName,
                     "Kept private: " + h + "/.ssh/old (2700, inside a private folder)",
                     "Kept private: " + h + "/db" + folderValues + byMarker,
                     "Kept private: " + h + "/db/base (2700, inside a private folder)"}));
    EXPECT_EQ(linesStartingWith(run, "-- Reset Engine found"),
              (Lines{"-- Reset Engine found 1 item which should have the permissions 700",
                     "-- Reset Engine found 2 items which should have the permissions 600",
                     "-- Reset Engine found 3 items which should have the permissions 2700",
                     "-- Reset Engine found 1 item which should have the permissions 755",
                     "-- Reset Engine found 1 item which should have the permissions 644",
                     "-- Reset Engine found 2 items which should have the permissions 2755"}));
}
