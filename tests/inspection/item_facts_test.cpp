/*
 * Tests the readers of item facts: a listing of user extended attributes with hex dumps capped at
 * a byte count, the extended access list as text, the quarantine attribute parsed into agent, time
 * and event, and names for user and group ids. Each test builds its items in a scratch folder and
 * sets attributes with setAttribute. Because the kernel decides the order of attribute names,
 * comparisons accept either order.
 */
#include "inspection/item_facts.h"

#include "common/fixture.h"
#include "common/hostile_names.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QString>

#include <sys/stat.h>
#include <sys/xattr.h>

using tmtest::ScratchDir;
using inspectiontest::q;
using inspectiontest::setAttribute;

TEST(ItemFactsAttributes, ListsUserAttributesWithACappedHexDump)
{
    ScratchDir dir;
    const std::string file = dir / "f";
    tmtest::writeFile(file, "");
    // short holds three bytes, one of them unprintable, which the text column shows as a dot.
    setAttribute(file, "user.short", std::string("ab\x01", 3));
    // long holds 40 bytes, more than the cap of 20 passed below.
    setAttribute(file, "user.long", std::string(40, 'z'));
    // Only root may set trusted attributes, and the listing must leave them out.
    if (tmtest::isRoot())
        setAttribute(file, "trusted.hidden", "not shown");

    // With a cap of 20, long shows a full row of 16 bytes and a row of 4. Its end offset is 0x14,
    // which is 20, followed by a line giving the full count.
    const QString listing = inspection::extendedAttributesListing(q(file), 20);
    const QString shortDump = QStringLiteral("short:\n"
                                             "00000000  61 62 01%1 |ab.|\n"
                                             "00000003")
                                  .arg(QString(48 - 8, u' '));
    const QString longDump = QStringLiteral("long:\n"
                                            "00000000  %1 |zzzzzzzzzzzzzzzz|\n"
                                            "00000010  7A 7A 7A 7A%2 |zzzz|\n"
                                            "00000014\n"
                                            "... 40 bytes in all")
                                 .arg(QStringLiteral("7A ").repeated(16).chopped(1) + u' ', QString(48 - 11, u' '));
    // The kernel decides the order of names.
    EXPECT_TRUE(listing == shortDump + u'\n' + longDump || listing == longDump + u'\n' + shortDump) << listing.toStdString();
    EXPECT_FALSE(listing.contains(QStringLiteral("hidden")));
    // A missing item yields an empty listing, not an error text.
    EXPECT_EQ(inspection::extendedAttributesListing(q(dir / "plain"), 20), QString());
}

// An attribute's name is shown as the lines show a name.
TEST(ItemFactsAttributes, ANameIsShownEscaped)
{
    ScratchDir dir;
    const std::string file = dir / "f";
    tmtest::writeFile(file, "");
    for (const tmtest::HostileName &h : tmtest::hostileNames()) {
        SCOPED_TRACE(h.why);
        // The name is set under the user. namespace, and the listing shows only the part after
        // that prefix.
        setAttribute(file, ("user." + h.name).c_str(), "");
        const QString listing = inspection::extendedAttributesListing(q(file), 20);
        EXPECT_TRUE(listing.startsWith(QString::fromStdString(h.shown + ":\n"))) << listing.toStdString();
        // Each attribute is removed, so the next listing again starts with the next hostile name.
        ASSERT_EQ(removexattr(file.c_str(), ("user." + h.name).c_str()), 0);
    }
}

TEST(ItemFactsAcl, OnlyExtendedListsAreReported)
{
    ScratchDir dir;
    tmtest::writeFile(dir / "plain", "x", 0640);
    tmtest::writeFile(dir / "shared", "x", 0640);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0750), 0);
    ASSERT_EQ(tmtest::runProgram({"/usr/bin/setfacl", "-m", "u:nobody:r", dir / "shared"}).exitCode, 0);
    // -d sets a default entry on the folder, which new items inside it would inherit.
    ASSERT_EQ(tmtest::runProgram({"/usr/bin/setfacl", "-d", "-m", "u:nobody:rx", dir / "folder"}).exitCode, 0);

    QString error;
    EXPECT_FALSE(inspection::extendedAcl(q(dir / "plain"), &error).has_value());
    // A file with only mode bits has no extended list. That gives no value and no error.
    EXPECT_TRUE(error.isEmpty());

    EXPECT_EQ(inspection::extendedAcl(q(dir / "shared"), &error),
              QStringLiteral("user::rw-\nuser:nobody:r--\ngroup::r--\nmask::r--\nother::---"));

    const std::optional<QString> folder = inspection::extendedAcl(q(dir / "folder"), &error);
    ASSERT_TRUE(folder.has_value());
    // Access entries come first, then default ones prefixed with default:.
    EXPECT_TRUE(folder->startsWith(QStringLiteral("user::rwx\ngroup::r-x\nother::---\ndefault:user::rwx\n")))
        << folder->toStdString();
    EXPECT_TRUE(folder->contains(QStringLiteral("\ndefault:user:nobody:r-x\n")));

    EXPECT_FALSE(inspection::extendedAcl(q(dir / "missing"), &error).has_value());
    // A missing item gives no value but fills the error text.
    EXPECT_FALSE(error.isEmpty());
}

TEST(ItemFactsQuarantine, ParsesTheAttributeIntoFacts)
{
    ScratchDir dir;
    const struct {
        const char *value;
        bool parsed;
        const char *agent;
        const char *event;
    } cases[] = {
        {"0083;5f3c1234;Safari;6A2F6C5D-0000-4000-8000-0123456789AB", true, "Safari",
         "6A2F6C5D-0000-4000-8000-0123456789AB"},
        {"0081;5f3c1234;;", true, "", ""},
        {"0081;5f3c1234", true, "", ""},
        {"garbage", false, "", ""},
        {"0083;notatime;Safari;X", false, "", ""},
        {"zz;5f3c1234;Safari;X", false, "", ""},
        // A time no millisecond count holds is refused, not overflowed.
        {"0083;20c49ba5e353f8;Safari;X", false, "", ""},
        {"0083;ffffffffffffffff;Safari;X", false, "", ""},
        // The texts are anyone's: a line feed, an escape sequence, a
        // right-to-left override and a byte that is no UTF-8 show escaped.
        {"0083;5f3c1234;Saf\nari\x1b[2J;\xE2\x80\xAEid\\\"\xff", true, "Saf\\nari\\x1B[2J",
         "\\xE2\\x80\\xAEid\\\\\\\"\\xFF"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // Each case gets its own file, so no attribute carries over from the case before.
        const std::string file = dir / ("q" + std::to_string(n++));
        tmtest::writeFile(file, "");
        setAttribute(file, "user.com.apple.quarantine", c.value);
        const auto facts = inspection::quarantineProperties(q(file));
        ASSERT_EQ(facts.has_value(), c.parsed);
        if (!facts)
            continue;
        EXPECT_EQ(facts->agentName, c.agent);
        EXPECT_EQ(facts->eventIdentifier, c.event);
        EXPECT_EQ(facts->timeStamp.toSecsSinceEpoch(), 0x5f3c1234);
        // Every parsed case has the same hex time, so each yields these seconds with no
        // milliseconds.
        EXPECT_EQ(facts->timeStamp.time().msec(), 0);
    }
    tmtest::writeFile(dir / "none", "");
    // A file without the attribute gives no facts.
    EXPECT_FALSE(inspection::quarantineProperties(q(dir / "none")));
}

TEST(ItemFactsNames, KnownIdsByNameUnknownOnesByNumber)
{
    // Id 0 resolves to a name through the account database.
    EXPECT_EQ(inspection::userName(0), QStringLiteral("root"));
    EXPECT_EQ(inspection::groupName(0), QStringLiteral("root"));
    // Ids that no account on a test machine uses.
    EXPECT_EQ(inspection::userName(3999999), QStringLiteral("3999999"));
    EXPECT_EQ(inspection::groupName(3999998), QStringLiteral("3999998"));
}
