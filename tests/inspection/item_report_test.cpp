/*
 * Compares the full text report that itemReport::collectInfo builds with text assembled here from
 * the same formatting helpers. The report has a short path header, then titled sections for
 * permissions, ACL, size, quarantine and extended attributes, separated by blank lines. The owner,
 * group and (me) marks are worked out from the running user, so the expected text holds for
 * whoever runs the test. The table helper aligns rows through the report's own tab formatter.
 */
#include "inspection/item_facts.h"
#include "inspection/item_report.h"
#include "inspection/report_format.h"

#include "common/fixture.h"
#include "test_support.h"
#include "utilities/file_info.h"
#include "utilities/file_names.h"
#include "utilities/formatting.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using tmtest::ScratchDir;
using inspectiontest::q;
using inspectiontest::setAttribute;

namespace {

// Names of the user and group that own an item.
struct Owners {
    QString owner;
    QString group;
};

Owners ownersOf(const std::string &path)
{
    struct stat st;
    // lstat is used so that a link would report its own owner, not its target's.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    const struct passwd *pw = ::getpwuid(st.st_uid);
    const struct group *gr = ::getgrgid(st.st_gid);
    return {QString::fromLocal8Bit(pw->pw_name), QString::fromLocal8Bit(gr->gr_name)};
}

// The permission table as the report must print it, aligned like any table.
QString table(const QStringList &rows)
{
    // Rows of tab-separated cells are joined with line feeds and passed to the formatter the
    // report uses, so the column alignment matches by construction.
    return reportFormat::tabFormatText(rows.join(u'\n'), QStringLiteral("  "), false);
}

// Sizes use the same ".00" argument the report passes.
QString bytes(std::uint64_t n) { return TAV2020::formatBytes(n, QStringLiteral(".00")); }

} // namespace

TEST(ItemReportGolden, FileWithAclAttributesAndQuarantine)
{
    ScratchDir dir;
    const std::string file = dir / "subject.txt";
    tmtest::writeFile(file, "hello", 0640);
    ASSERT_EQ(tmtest::runProgram({"/usr/bin/setfacl", "-m", "u:nobody:r", file}).exitCode, 0);
    setAttribute(file, "user.alpha", "one");
    setAttribute(file, "user.beta", "two!");
    setAttribute(file, "user.com.apple.quarantine", "0083;5f3c1234;Safari;6A2F6C5D-0000-4000-8000-0123456789AB");
    const Owners o = ownersOf(file);
    const bool mine = o.owner == inspection::currentUserName();
    // The (me) marks follow the running user: the owner row if the file is theirs, the group row
    // if they belong to it, and the Other row only when neither holds.
    const bool myGroup = inspection::currentUserGroupNames().contains(o.group);

    const std::uint64_t total = TAV2020::totalFileSize(q(file));
    // The total can exceed the 5 content bytes. For example, a total of 4096 would be expected as
    // content 5 and other 4091. A total of exactly 5 gives a single figure.
    const QString sizeLine = total != 5 ? QStringLiteral("  Total: %1 ( content %2, other %3 )")
                                              .arg(bytes(total), bytes(5), bytes(total - 5))
                                        : QStringLiteral("  Total: ") + bytes(5);
    // The expected time is the quarantine attribute's hex seconds, printed as ISO with
    // milliseconds.
    const QString stamp = QDateTime::fromSecsSinceEpoch(0x5f3c1234).toString(Qt::ISODateWithMs);
    // These 37 spaces plus the four before |one| give the same 41 blanks that follow a three-byte
    // row in the facts listing.
    const QString dumpPad = QString(48 - 11, u' ');

    QStringList expected;
    // Mode 640 gives the owner READ and WRITE and the group READ. Other gets nothing, and cells
    // stay empty where a bit is clear.
    expected << TAV2020::shortpath(q(file)) + u'\n' << QStringLiteral(" -- File Permissions -- ")
             << table({QStringLiteral("Permissions \t 640\t\t\t"),
                       QStringLiteral("Owner \t ") + o.owner + (mine ? QStringLiteral(" (me)") : QString())
                           + QStringLiteral("\t READ\t WRITE\t "),
                       QStringLiteral("Group \t ") + o.group + (myGroup ? QStringLiteral(" (me)") : QString())
                           + QStringLiteral("\t READ\t \t "),
                       QStringLiteral("Other \t") + (!mine && !myGroup ? QStringLiteral(" (me)") : QString())
                           + QStringLiteral("\t \t \t ")})
             << QString() << QStringLiteral(" -- Access Control List (ACL) -- ")
             << QStringLiteral("  user::rw-\nuser:nobody:r--\ngroup::r--\nmask::r--\nother::---")
             << QString() << QStringLiteral(" -- File Size -- ") << sizeLine
             << QString() << QStringLiteral(" -- Quarantine -- ")
             << table({QStringLiteral("LSQuarantineAgentName\t\"Safari\""), QStringLiteral("LSQuarantineTimeStamp\t") + stamp,
                       QStringLiteral("LSQuarantineEventIdentifier\t\"6A2F6C5D-0000-4000-8000-0123456789AB\"")})
             << QString() << QStringLiteral(" -- Extended Attributes -- ");

    const QString report = itemReport::collectInfo(pcore::BytePath(file));
    const QString head = expected.join(u'\n');
    ASSERT_TRUE(report.startsWith(head + u'\n')) << report.toStdString() << "\n---- expected start ----\n"
                                                  << head.toStdString();
    // The kernel decides the order of the attributes; every one is listed.
    const QStringList listing = report.mid(head.size() + 1).split(u'\n');
    // The 3- and 4-byte values each take a name line, one dump row and an end offset. The 57-byte
    // quarantine value takes four rows instead of one, which gives 3 × 3 + 3 = 12 lines.
    EXPECT_EQ(listing.size(), 3 * 3 + 3) << report.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("alpha:")));
    EXPECT_TRUE(listing.contains(QStringLiteral("00000000  6F 6E 65") + dumpPad + QStringLiteral("    |one|")));
    EXPECT_TRUE(listing.contains(QStringLiteral("beta:")));
    EXPECT_TRUE(listing.contains(QStringLiteral("com.apple.quarantine:")));
    // With attributes present, the report carries no trailing line feed.
    EXPECT_FALSE(report.endsWith(u'\n'));
}

TEST(ItemReportGolden, EmptyFileAndFolder)
{
    ScratchDir dir;
    const std::string file = dir / "empty";
    const std::string folder = dir / "folder";
    tmtest::writeFile(file, "", 0644);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // chmod follows mkdir so the umask cannot narrow the expected 755.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    tmtest::writeFile(folder + "/inside", "content");

    // The folder's 755 adds EXECUTE for every class, and the file's 644 has none.
    for (const auto &[path, rights] : {std::pair{file, QStringLiteral("\t READ\t WRITE\t ")},
                                       std::pair{folder, QStringLiteral("\t READ\t WRITE\t EXECUTE")}}) {
        const Owners o = ownersOf(path);
        const bool mine = o.owner == inspection::currentUserName();
        const bool myGroup = inspection::currentUserGroupNames().contains(o.group);
        const QString groupOther = path == folder ? QStringLiteral("\t READ\t \t EXECUTE") : QStringLiteral("\t READ\t \t ");
        QStringList expected;
        expected << TAV2020::shortpath(q(path)) + u'\n' << QStringLiteral(" -- File Permissions -- ")
                 << table({QStringLiteral("Permissions \t ") + (path == folder ? QStringLiteral("755") : QStringLiteral("644"))
                               + QStringLiteral("\t\t\t"),
                           QStringLiteral("Owner \t ") + o.owner + (mine ? QStringLiteral(" (me)") : QString()) + rights,
                           QStringLiteral("Group \t ") + o.group + (myGroup ? QStringLiteral(" (me)") : QString()) + groupOther,
                           QStringLiteral("Other \t") + (!mine && !myGroup ? QStringLiteral(" (me)") : QString()) + groupOther})
                 << QString() << QStringLiteral(" -- Access Control List (ACL) -- ")
                 << QStringLiteral("  FileSecurity\t No ACLs")
                 << QString() << QStringLiteral(" -- File Size -- ")
                 << QStringLiteral("  Total: Unknown - System returns Zero KB")
                 << QString() << QStringLiteral(" -- Quarantine -- ")
                 << QString() << QStringLiteral(" -- Extended Attributes -- ") << QString();
        // The final empty entry means the report ends in a line feed when there are no attributes
        // to list.
        EXPECT_EQ(itemReport::collectInfo(pcore::BytePath(path)), expected.join(u'\n')) << path;
    }
}

TEST(ItemReportTable, MarksReasonsAndMissingItems)
{
    ScratchDir dir;
    const std::string theirs = dir / "theirs";
    tmtest::writeFile(theirs, "x", 0604);
    if (tmtest::isRoot()) {
        // Giving the file to uid 65534 needs root, which is why this part runs only as root.
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        const QString report = itemReport::collectInfo(pcore::BytePath(theirs));
        const Owners o = ownersOf(theirs);
        // Neither the owner nor in the group: only the Other row is mine.
        EXPECT_TRUE(report.contains(table({QStringLiteral("Permissions \t 604\t\t\t"),
                                           QStringLiteral("Owner \t ") + o.owner + QStringLiteral("\t READ\t WRITE\t "),
                                           QStringLiteral("Group \t ") + o.group + QStringLiteral("\t \t \t "),
                                           QStringLiteral("Other \t (me)\t READ\t \t ")})))
            << report.toStdString();

        const std::string locked = dir / "locked";
        tmtest::writeFile(locked, "x", 0600);
        // This part is skipped where the file system has no inode flags.
        if (inspectiontest::setInodeFlags(locked, FS_IMMUTABLE_FL, true)) {
            const QString lockedReport = itemReport::collectInfo(pcore::BytePath(locked));
            const Owners l = ownersOf(locked);
            EXPECT_TRUE(lockedReport.contains(table({QStringLiteral("Permissions \t 600\t\t\t"),
                                                     QStringLiteral("Owner \t ") + l.owner + QStringLiteral(" (me)\t READ\t WRITE\t "),
                                                     QStringLiteral("Group \t ") + l.group + QStringLiteral(" (me)\t \t \t "),
                                                     QStringLiteral("Other \t\t \t \t "),
                                                     QStringLiteral("Immutable\t Locked")})))
                << lockedReport.toStdString();
            // The flag is cleared so the scratch folder can be removed.
            inspectiontest::setInodeFlags(locked, FS_IMMUTABLE_FL, false);
        }
    }

    tmtest::writeFile(dir / "tiny", "x", 07);
    // Mode 07 prints as one digit without leading zeros, padded by the table alignment.
    EXPECT_TRUE(itemReport::collectInfo(pcore::BytePath(dir / "tiny")).contains(QStringLiteral("  Permissions    7 ")));

    const QString missing = itemReport::collectInfo(pcore::BytePath(dir / "gone"));
    // For a missing item, the permissions section holds a single message line followed by the
    // usual blank line.
    EXPECT_TRUE(missing.contains(QStringLiteral(" -- File Permissions -- \nUnable to get the file permissions\n\n")))
        << missing.toStdString();
}
