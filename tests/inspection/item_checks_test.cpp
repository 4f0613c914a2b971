/*
 * Exercises the checks that decide whether an item may be worked on. checkItem refuses volume
 * roots, operating-system items, folders every user shares, paths holding a NUL byte and items on
 * read-only mounts, filling a message and logging lines through a callback. permissionsTest probes
 * writability through the test attribute and maps the error to a short word. immutableInfo lists
 * the reasons an item cannot be changed. The check helper gathers the refusal flag, message and
 * log of one call, so each case compares all three. Tests that mount, set inode flags or act as
 * another user need root, and they clear every flag they set.
 */
#include "inspection/item_checks.h"
#include "utilities/system_items.h"
#include "inspection/volume_info.h"
#include "platform_core/held_item.h"
#include "platform_core/system_items.h"

#include "common/fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using tmtest::ScratchDir;
namespace {

// A fixture path as the checks take it.
pcore::BytePath q(const std::string &path)
{
    // Turns a scratch-folder path built as std::string into the byte path the checks take, so
    // fixture paths and literal paths reach them the same way.
    return pcore::BytePath(path);
}

// Everything one checkItem call reports: the returned refusal flag, the message it fills and every
// logged line, in order.
struct CheckOutcome {
    bool refused;
    QString message;
    QStringList log;
};

CheckOutcome check(const pcore::BytePath &path)
{
    CheckOutcome out;
    // The logger captures out by reference, so logged lines land in the same struct that is
    // returned.
    out.refused = itemChecks::checkItem(path, out.message, [&out](const QString &line) { out.log << line; });
    return out;
}

std::string attributeValue(const std::string &path)
{
    char buffer[256];
    // Reads without following links. Any failure becomes the marker <absent>: a missing attribute,
    // or a value longer than the 256-byte buffer, since lgetxattr fails rather than truncating.
    const ssize_t n = ::lgetxattr(path.c_str(), itemChecks::testAttributeName(), buffer, sizeof buffer);
    return n < 0 ? std::string("<absent>") : std::string(buffer, static_cast<size_t>(n));
}

} // namespace

TEST(ItemChecksRefusal, OperatingSystemItemsAndVolumesAreRefusedWithTheirReason)
{
    // Suffix of every system refusal. The quoted part is the last path component, so
    // "/usr/share/doc/" still shows as "doc" despite its trailing slash.
    const QString system = QStringLiteral(" is part of the operating system, which cannot be modified.");
    const struct {
        const char *path;
        QString message;
    } cases[] = {
        {"/", QStringLiteral("Volumes are not supported")},
        {"/proc", QStringLiteral("Volumes are not supported")},
        {"/etc", QStringLiteral("\"etc\"") + system},
        {"/etc/hostname", QStringLiteral("\"hostname\"") + system},
        {"/usr/bin", QStringLiteral("\"bin\"") + system},
        {"/home", QStringLiteral("\"home\"") + system},
        {"/var", QStringLiteral("\"var\"") + system},
        {"/var/lib/dpkg", QStringLiteral("\"dpkg\"") + system},
        {"/usr/share/doc/", QStringLiteral("\"doc\"") + system},
    };
    // A folder every user shares is refused for that reason, not as a system folder.
    ScratchDir dir;
    // The folder is made first and then given 01777 with chmod, because the mode passed to mkdir
    // is narrowed by the umask.
    ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    const CheckOutcome shared = check(q(dir / "shared"));
    EXPECT_TRUE(shared.refused);
    // A shared folder gets the quoted name plus the TAV2020 shared-folder text, not the
    // operating-system suffix.
    EXPECT_EQ(shared.message, QStringLiteral("\"shared\"") + QString::fromLatin1(TAV2020::kSharedFolderRefusal));
    for (const auto &c : cases) {
        const CheckOutcome out = check(pcore::BytePath(c.path));
        EXPECT_TRUE(out.refused) << c.path;
        EXPECT_EQ(out.message, c.message) << c.path;
        // Every refusal logs exactly two lines: the checking line with the path as passed, then
        // the refusal message.
        EXPECT_EQ(out.log, QStringList({QStringLiteral("Checking item \"%1\".").arg(QString::fromUtf8(c.path)),
                                        c.message}))
            << c.path;
    }
}

// A path holding a NUL byte would be opened only up to it: refused whatever
// it names, with its NUL shown, before any other rule.
TEST(ItemChecksRefusal, APathHoldingANulByteIsRefused)
{
    ScratchDir dir;
    // The victim folder exists so that a path cut at its NUL would name a real folder. The refusal
    // must not depend on the prefix being missing.
    ASSERT_EQ(::mkdir((dir / "victim").c_str(), 0755), 0);
    // Each path is built with an explicit length, so the NUL and the bytes after it survive. A
    // plain char* constructor would stop at the NUL.
    const struct {
        std::string path;
        QString shown;
    } cases[] = {
        {std::string("/usr\0x", 6), QStringLiteral("/usr\\x00x")},
        {dir / std::string("victim\0x", 8), QString::fromStdString(dir / "victim\\x00x")},
        {std::string("/\0", 2), QStringLiteral("/\\x00")},
    };
    for (const auto &c : cases) {
        // isSystemItem also counts any NUL-holding path as a system item, even one inside the
        // scratch folder.
        EXPECT_TRUE(pcore::isSystemItem(pcore::BytePath(c.path))) << c.shown.toStdString();
        const CheckOutcome out = check(pcore::BytePath(c.path));
        EXPECT_TRUE(out.refused) << c.shown.toStdString();
        EXPECT_EQ(out.message, QStringLiteral("\"") + c.shown +
                                   QStringLiteral("\" is no item's path: a name cannot hold a NUL byte."));
        // As with other refusals, there is one checking line and then the message.
        EXPECT_EQ(out.log.size(), 2);
        EXPECT_EQ(out.log.value(1), out.message);
        pcore::HeldInFolder held;
        // Opening through HeldInFolder rejects the same paths with EINVAL, instead of opening the
        // prefix before the NUL.
        EXPECT_EQ(held.open(pcore::BytePath(c.path)), EINVAL) << c.shown.toStdString();
    }
}

TEST(ItemChecksRefusal, SystemRuleKeepsLocalAndSiteFoldersAndResolvesParentLinks)
{
    EXPECT_FALSE(TAV2020::isSystemItem("/usr/local"));
    EXPECT_FALSE(TAV2020::isSystemItem("/usr/local/bin/tool"));
    EXPECT_FALSE(TAV2020::isSystemItem("/home/someone"));
    EXPECT_FALSE(TAV2020::isSystemItem("/srv/site"));
    EXPECT_FALSE(TAV2020::isSystemItem("/var/www/site"));
    EXPECT_FALSE(TAV2020::isSystemItem("/opt/app"));
    EXPECT_FALSE(TAV2020::isSystemItem("/tmp/x"));
    // /usrx begins with the letters of /usr but is another name, so matching goes by whole
    // components.
    EXPECT_FALSE(TAV2020::isSystemItem("/usrx"));
    EXPECT_TRUE(TAV2020::isSystemItem("/lib64"));
    EXPECT_TRUE(TAV2020::isSystemItem("/var/log/syslog"));

    ScratchDir dir;
    ASSERT_EQ(::symlink("/etc", (dir / "etc-link").c_str()), 0);
    // Reached through a linked parent folder: still the system's own file.
    EXPECT_TRUE(TAV2020::isSystemItem(dir / "etc-link/hostname"));
    // The link itself lives in the scratch folder and is an ordinary item.
    EXPECT_FALSE(TAV2020::isSystemItem(dir / "etc-link"));
    // checkItem agrees with the rule and accepts the link, because the link's own location
    // decides, not its target's.
    EXPECT_FALSE(check(q(dir / "etc-link")).refused);
}

TEST(ItemChecksRefusal, OrdinaryItemIsAcceptedWithOnlyTheCheckingLine)
{
    ScratchDir dir;
    tmtest::writeFile(dir / "plain.txt", "x");
    // The preset text shows that an accepted item leaves the message alone.
    QString message = QStringLiteral("untouched");
    QStringList log;
    EXPECT_FALSE(itemChecks::checkItem(q(dir / "plain.txt"), message,
                                       [&log](const QString &line) { log << line; }));
    EXPECT_EQ(message, QStringLiteral("untouched"));
    // On acceptance only the checking line is logged, with the path shown as given.
    EXPECT_EQ(log, QStringList{QStringLiteral("Checking item \"%1\".").arg(QString::fromStdString(dir / "plain.txt"))});
}

TEST(ItemChecksRefusal, MountRootAndReadOnlyMountAreRefused)
{
    TM_ROOT_ONLY() << "bind mounts need root";
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "source").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "mounted").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "frozen").c_str(), 0755), 0);
    tmtest::writeFile(dir / "source/report.txt", "data");

    inspectiontest::BindMount writable(dir / "source", dir / "mounted", false);
    // The same source is bound twice, writable and read-only (last argument). A refusal under
    // frozen can therefore come only from the mount, not from the files.
    inspectiontest::BindMount readOnly(dir / "source", dir / "frozen", true);
    TM_ROOT_REQUIRES(writable.active() && readOnly.active()) << "mount is not allowed here";

    const CheckOutcome root = check(q(dir / "mounted"));
    EXPECT_TRUE(root.refused);
    // The mount point itself counts as a volume root, so it gets the volume refusal.
    EXPECT_EQ(root.message, QStringLiteral("Volumes are not supported"));
    // A file beneath the writable mount is accepted.
    EXPECT_FALSE(check(q(dir / "mounted/report.txt")).refused);

    const CheckOutcome frozen = check(q(dir / "frozen/report.txt"));
    EXPECT_TRUE(frozen.refused);
    // The read-only refusal names the file and the folder the volume is mounted on.
    EXPECT_EQ(frozen.message,
              QStringLiteral("\"report.txt\" is on the volume \"frozen\" which cannot be modified."));
    EXPECT_EQ(frozen.log.size(), 2);
    EXPECT_EQ(frozen.log.last(), frozen.message);

    // The volume's name is escaped like every name the window shows.
    const std::string hostile = "fro\"zen\n\xE2\x80\xAE";
    ASSERT_EQ(::mkdir((dir / hostile).c_str(), 0755), 0);
    inspectiontest::BindMount hostileMount(dir / "source", dir / hostile, true);
    ASSERT_TRUE(hostileMount.active());
    const CheckOutcome named = check(q(dir / (hostile + "/report.txt")));
    EXPECT_TRUE(named.refused);
    // The quote and line feed are backslash-escaped, and bytes outside ASCII are shown as \xHH.
    EXPECT_EQ(named.message, QStringLiteral("\"report.txt\" is on the volume \"fro\\\"zen\\n\\xE2\\x80\\xAE\" "
                                            "which cannot be modified."));

    const std::optional<QStringList> reasons = itemChecks::immutableInfo(q(dir / "frozen/report.txt"));
    ASSERT_TRUE(reasons.has_value());
    EXPECT_TRUE(reasons->contains(QStringLiteral("Volume")));
    // The read-only mount gives the reason Volume. Locked is absent because the file carries no
    // immutable flag.
    EXPECT_FALSE(reasons->contains(QStringLiteral("Locked")));
}

TEST(ItemChecksWriteTest, LeavesNoAttributeAndKeepsOneThatWasThere)
{
    ScratchDir dir;
    tmtest::writeFile(dir / "fresh", "x");
    tmtest::writeFile(dir / "marked", "x");
    // The preset value on marked checks that the probe puts back an attribute that was already
    // there, instead of removing it.
    ASSERT_EQ(::lsetxattr((dir / "marked").c_str(), itemChecks::testAttributeName(), "keep me", 7, 0), 0);

    QString message = QStringLiteral("as passed");
    // A result of 0 means the probe write succeeded. The message changes only on failure.
    EXPECT_EQ(itemChecks::permissionsTest(q(dir / "fresh"), message), 0);
    EXPECT_EQ(message, QStringLiteral("as passed"));
    // fresh had no attribute before the probe, so none may remain after it.
    EXPECT_EQ(attributeValue(dir / "fresh"), "<absent>");

    EXPECT_EQ(itemChecks::permissionsTest(q(dir / "marked"), message), 0);
    EXPECT_EQ(attributeValue(dir / "marked"), "keep me");

    // Writable items have no reasons at all, and the check touches nothing.
    EXPECT_FALSE(itemChecks::immutableInfo(q(dir / "marked")).has_value());
    EXPECT_EQ(attributeValue(dir / "marked"), "keep me");
}

TEST(ItemChecksWriteTest, DeniedForAnotherUsersFile)
{
    TM_ROOT_ONLY() << "needs root to act as uid 65534";
    ScratchDir dir;
    tmtest::writeFile(dir / "roots", "x", 0644);
    const std::string path = dir / "roots";
    const std::string answer = inspectiontest::runAsNobody([path] {
        QString message;
        const auto result = itemChecks::permissionsTest(pcore::BytePath(path), message);
        const auto reasons = itemChecks::immutableInfo(pcore::BytePath(path));
        // Result, message and reasons are joined with | into one string, so a single comparison
        // checks all three from the other user's run.
        return std::to_string(result) + "|" + message.toStdString() + "|"
               + (reasons ? reasons->join(QLatin1Char(',')).toStdString() : std::string("<none>"));
    });
    // 13 is EACCES on Linux. It is shown as Denied, and ordinary permissions are the only reason.
    EXPECT_EQ(answer, "13|Denied|Permissions");
}

TEST(ItemChecksWriteTest, InodeFlagsGiveTheirReasons)
{
    TM_ROOT_ONLY() << "inode flags need root";
    ScratchDir dir;
    tmtest::writeFile(dir / "locked", "x");
    tmtest::writeFile(dir / "appendonly", "x");
    TM_ROOT_REQUIRES(inspectiontest::setInodeFlags(dir / "locked", FS_IMMUTABLE_FL, true)
                     && inspectiontest::setInodeFlags(dir / "appendonly", FS_APPEND_FL, true))
        << "file system without inode flags";

    QString message;
    EXPECT_EQ(itemChecks::permissionsTest(q(dir / "locked"), message), EPERM);
    // The immutable flag makes the probe fail with EPERM, shown as Not permitted.
    EXPECT_EQ(message, QStringLiteral("Not permitted"));
    // The refused write test of a locked item names the lock alone: Linux has
    // no system integrity protection.
    EXPECT_EQ(itemChecks::immutableInfo(q(dir / "locked")), QStringList({QStringLiteral("Locked")}));
    // Append-only alone gives the reason System.
    EXPECT_EQ(itemChecks::immutableInfo(q(dir / "appendonly")), QStringList({QStringLiteral("System")}));
    inspectiontest::setInodeFlags(dir / "appendonly", FS_IMMUTABLE_FL, true);
    EXPECT_EQ(itemChecks::immutableInfo(q(dir / "appendonly")),
              QStringList({QStringLiteral("System"), QStringLiteral("Locked")}));
    // The immutable flag is cleared again here, so that the cleanup below can also lift
    // append-only.
    inspectiontest::setInodeFlags(dir / "appendonly", FS_IMMUTABLE_FL, false);

    // Both flags must be gone before the scratch folder is removed, since Linux refuses to unlink
    // immutable or append-only files, even for root.
    inspectiontest::setInodeFlags(dir / "locked", FS_IMMUTABLE_FL, false);
    inspectiontest::setInodeFlags(dir / "appendonly", FS_APPEND_FL, false);
}

TEST(ItemChecksWriteTest, OtherErrorsAreUnknown)
{
    ScratchDir dir;
    // A name too long for the kernel: the write fails with an error that is neither 1 nor 13.
    QString message;
    // Any error other than EPERM or EACCES maps to Unknown, and the returned value stays nonzero.
    const std::int64_t result = itemChecks::permissionsTest(q(dir / std::string(300, 'n')), message);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, EPERM);
    EXPECT_NE(result, EACCES);
    EXPECT_EQ(message, QStringLiteral("Unknown"));
}
