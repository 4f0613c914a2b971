// Reading a verified description: the top-level checks, the item rules with
// their log lines, the combined change notes and the version rules.
#include "update_engine/host_facts.h"
#include "update_engine/update_matching.h"
#include "utilities/formatting.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kApp = QStringLiteral("com.zembrolix.tallowmere");

// Builds a QDateTime from an SQL-style "YYYY-MM-DD hh:mm:ss" text read as GMT; the current UTC
// time is only the value handed to setSQLDateTimeAtGMT for it to set.
QDateTime gmt(const char *text)
{
    QDateTime when = QDateTime::currentDateTimeUtc();
    TAV2020::setSQLDateTimeAtGMT(when, QString::fromLatin1(text));
    return when;
}

// The host that every item is matched against unless a test changes a field; item() passes every
// rule against it.
MatchInputs inputs()
{
    MatchInputs in;
    in.architecture = QStringLiteral("x86_64");
    // The minimum and maximum OS rules compare item texts against these three numbers, as the
    // reject lines quote them ("12.9 < 12.8.0").
    in.osVersion = {12, 8, 0};
    // Build time as seconds since the epoch; an item's "b" must be strictly later, since an equal
    // time is rejected and one second later passes (see the tests below).
    in.buildDateTotalSeconds = double(gmt("2026-06-01 12:00:00").toSecsSinceEpoch());
    // Kept in local time; the expected change notes compute their relative release date from this
    // same value.
    in.now = gmt("2026-12-14 12:00:00").toLocalTime();
    return in;
}

// An item that passes every rule under inputs(): its type 3 needs no prerelease opt-in, x86_64 is
// among its architectures, its build time is later than the host's and its minimum 12.0 is below
// 12.8.0. Only the hash is a parameter, so copies can be told apart by the duplicate-hash rule.
QJsonObject item(const QString &h = QStringLiteral("hash1"))
{
    return QJsonObject{
        {"h", h},
        {"v", "2.1"},
        {"i", "* Faster resets"},
        {"t", 3},
        {"a", QJsonArray{"x86_64", "arm64"}},
        {"d", "2026-12-10 10:00:00"},
        {"b", "2026-12-10 09:00:00"},
        {"m", "12.0"},
        {"u", "https://example.invalid/tallowmere_2.1.deb"},
        {"c", 1500000},
    };
}

// Takes the object by value and returns the changed copy, so calls nest and the argument is left
// as it was.
QJsonObject without(QJsonObject o, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        o.remove(QLatin1String(k));
    return o;
}

// Like without(): works on a copy, so with(with(item(), ...), ...) stacks several changes.
QJsonObject with(QJsonObject o, const char *key, const QJsonValue &value)
{
    o.insert(QLatin1String(key), value);
    return o;
}

// The winning item, if any, and every log line in the order matchItems emitted it.
struct Matched {
    std::optional<QJsonObject> result;
    QStringList log;
};

Matched match(const QJsonArray &items, const MatchInputs &in = inputs())
{
    Matched m;
    // Wraps the items in a root with kApp and format 9, so only item rules can reject anything.
    const QJsonObject root{{"bundleIdentifier", kApp}, {"f", 9}, {"items", items}};
    // The lambda captures m by reference, so the lines land in the same object whose result is set
    // here.
    m.result = matchItems(root, in, [&m](const QString &line) { m.log << line; });
    return m;
}

QStringList rejections(const QStringList &log)
{
    QStringList out;
    // Lines containing " > " are information about an accepted item; every other line counts as a
    // rejection, including the duplicate-hash line.
    for (const QString &line : log)
        if (!line.contains(QLatin1String(" > ")))
            out << line;
    return out;
}

} // namespace

TEST(DescriptionTopLevel, ChecksInOrderWithTheirTexts)
{
    const QString invalid = QStringLiteral("Invalid update data found");
    struct Case {
        QByteArray payload;
        QString title, message, log;
    } cases[] = {
        {"{\"bundleIdentifier\":", "Failed to process update Data", "", ""},
        {"{\"f\":9,\"items\":[{}]}", invalid, "Missing \"bundleIdentifier\" key", ""},
        {"{\"bundleIdentifier\":\"com.other\",\"f\":9}", invalid, "Not for this application",
         "QVUpdateEngineV9.findMatchingRecord bID:\"com.zembrolix.tallowmere\" dfbID:\"com.other\"."},
        {"{\"bundleIdentifier\":\"com.zembrolix.tallowmere\"}", invalid, "Missing the \"format\" key", ""},
        {"{\"bundleIdentifier\":\"com.zembrolix.tallowmere\",\"f\":8}", invalid,
         "Data format is different than what we're expecting. f:\"8\".", ""},
        {"{\"bundleIdentifier\":\"com.zembrolix.tallowmere\",\"f\":10,\"items\":[{}]}", invalid,
         "Data format is different than what we're expecting. f:\"10\".", ""},
        {"{\"bundleIdentifier\":\"com.zembrolix.tallowmere\",\"f\":9}", invalid,
         "Missing the \"Items\" key", ""},
        {"{\"bundleIdentifier\":\"com.zembrolix.tallowmere\",\"f\":9,\"items\":[]}", invalid,
         "No Item records", ""},
    };
    for (const Case &c : cases) {
        const DescriptionCheck check = checkDescription(c.payload, kApp);
        EXPECT_FALSE(check.ok) << c.payload.constData();
        EXPECT_EQ(check.errorTitle, c.title) << c.payload.constData();
        // A payload that does not parse has no fixed message here; the test only requires a
        // sentence, that is, text with a space.
        if (c.title.startsWith(QLatin1String("Failed to process")))
            EXPECT_TRUE(check.errorMessage.contains(u' ')) << check.errorMessage.toStdString();
        else
            EXPECT_EQ(check.errorMessage, c.message) << c.payload.constData();
        EXPECT_EQ(check.logLine, c.log) << c.payload.constData();
    }
    // An unknown top-level key and an empty item pass, because item contents are judged later, by
    // matchItems.
    const DescriptionCheck good = checkDescription(
        "{\"bundleIdentifier\":\"com.zembrolix.tallowmere\",\"f\":9,\"items\":[{}],\"other\":1}", kApp);
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.root.value("items").toArray().size(), 1);
}

TEST(DescriptionTopLevel, AKeyGivenTwiceInOneObjectIsMalformed)
{
    const QString title = QStringLiteral("Failed to process update Data");
    const struct {
        QByteArray payload;
        QString twice; // empty: no key repeats
    } cases[] = {
        {R"({"bundleIdentifier":"com.zembrolix.tallowmere","f":8,"f":9,"items":[{"h":"x"}]})", "f"},
        {R"({"bundleIdentifier":"com.zembrolix.tallowmere","f":9,"items":[{"c":1,"u":"a","c":2}]})", "c"},
        {R"({"bundleIdentifier":"com.zembrolix.tallowmere","f":9,"\u0066":9,"items":[{}]})", "f"},
        // The same key in different objects, or as a value, is no repeat.
        {R"({"bundleIdentifier":"com.zembrolix.tallowmere","f":9,"items":[{"h":"f","v":"1"},{"h":"g","v":"{\"h\":1,\"h\":2}"}]})", ""},
    };
    // The third case spells "f" as a JSON escape, so keys are compared after unescaping; the
    // fourth shows keys are compared per object, and a key-like text inside a string value is not
    // parsed.
    for (const auto &c : cases) {
        EXPECT_EQ(duplicateKey(c.payload).value_or(QString()), c.twice) << c.payload.constData();
        const DescriptionCheck check = checkDescription(c.payload, kApp);
        if (c.twice.isEmpty()) {
            EXPECT_TRUE(check.ok) << c.payload.constData();
            continue;
        }
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.errorTitle, title);
        // The message names the repeated key, e.g. "c" for the item that gives "c" twice.
        EXPECT_EQ(check.errorMessage, QStringLiteral("The update information is malformed: the key \"%1\" appears "
                                                     "more than once in one object.")
                                          .arg(c.twice));
    }
}

TEST(DescriptionTopLevel, ItsDateIsTheNewestReleaseDateOfItsItems)
{
    // descriptionDate takes the newest "d" that parses, read as UTC: here the 2026 date wins over
    // the 2020 one, and "not a date" is skipped.
    const QJsonObject root{{"items", QJsonArray{QJsonObject{{"d", "2020-03-01 10:00:00"}},
                                                QJsonObject{{"d", "2026-12-01 08:30:00"}},
                                                QJsonObject{{"d", "not a date"}}}}};
    EXPECT_EQ(descriptionDate(root), QDateTime(QDate(2026, 12, 1), QTime(8, 30), Qt::UTC));
    // With no item carrying a readable "d", the result is an invalid QDateTime rather than a
    // default date.
    EXPECT_FALSE(descriptionDate(QJsonObject{{"items", QJsonArray{QJsonObject{}}}}).isValid());
}

TEST(ItemRules, EachRuleRejectsWithItsLine)
{
    MatchInputs prerelease = inputs();
    prerelease.showPrereleases = true;
    struct Case {
        QJsonObject item;
        QStringList lines; // after "Item 1"
        // Every case is judged against inputs() unless it names other inputs; only the
        // public-testing case with showPrereleases does.
        MatchInputs in = inputs();
    } cases[] = {
        {without(item(), {"h"}), {" reject: no hash / UUID"}},
        {without(item(), {"v", "i", "d"}),
         {" reject: no version number", " reject: no change information", " reject: no release date."}},
        {with(item(), "v", ""), {" reject: no version number"}},
        {with(item(), "v", QJsonValue::Null), {" reject: no version number"}},
        {with(item(), "v", QJsonArray{"2.1"}), {" reject: no version number"}},
        {without(item(), {"t"}), {" reject: missing type info"}},
        {with(item(), "t", 0), {" reject: Unpublished"}},
        {with(item(), "t", 1), {" reject: Private Testing"}},
        {with(item(), "t", 2), {" reject: Not enrolled in public testing."}},
        {with(item(), "t", 2), {}, prerelease},
        {without(item(), {"a"}), {" is missing it's architecture tag"}},
        {with(item(), "a", "x86_64"), {" architecture tag is in the wrong format"}},
        {with(item(), "a", QJsonArray{}), {" reject: no matching architecture \"x86_64\" in []"}},
        {with(item(), "a", QJsonArray{"arm64", "i386"}),
         {" reject: no matching architecture \"x86_64\" in [\"arm64\",\"i386\"]"}},
        {without(item(), {"b"}), {" reject: missing Build Date."}},
        {with(item(), "b", "2026-06-01 12:00:00"), {" reject: build date is older."}},
        {with(item(), "b", "2025-01-01 00:00:00"), {" reject: build date is older."}},
        {without(item(), {"m"}), {" reject: missing Minimum OS Version"}},
        {with(item(), "m", "12.9"), {" reject: minimum OS Version 12.9 < 12.8.0"}},
        {with(item(), "m", "12.8"), {}},
        {with(item(), "x", "12.8"), {" reject: maximum OS Version 12.8 < 12.8.0"}},
        {with(item(), "x", "13"), {}},
        {without(item(), {"u", "c", "x"}), {}},
    };
    for (const Case &c : cases) {
        const Matched m = match(QJsonArray{c.item}, c.in);
        QStringList expected;
        // Every expected line is prefixed with "Item 1", the number of the only item in the array.
        for (const QString &line : c.lines)
            expected << QStringLiteral("Item 1") + line;
        EXPECT_EQ(rejections(m.log), expected) << QJsonDocument(c.item).toJson().constData();
        // A result exists exactly when the case expects no reject line.
        EXPECT_EQ(m.result.has_value(), c.lines.isEmpty()) << QJsonDocument(c.item).toJson().constData();
    }
}

TEST(ItemRules, BuildDateOneSecondLaterPassesWithItsInformationLine)
{
    const Matched m = match(QJsonArray{with(item(), "b", "2026-06-01 12:00:01")});
    ASSERT_TRUE(m.result);
    // The accepted item writes one line, and it is the information kind, marked by " > ".
    ASSERT_EQ(m.log.size(), 1);
    EXPECT_TRUE(m.log[0].startsWith(QLatin1String("Item 1 "))) << m.log[0].toStdString();
    EXPECT_TRUE(m.log[0].contains(QLatin1String(" > "))) << m.log[0].toStdString();
}

TEST(ItemRules, FingerprintRegisterKeepsTheFirstNumberEvenForARejectedItem)
{
    // The first item is rejected for its architecture, yet its hash is registered, so the
    // identical second item is rejected as a repeat of item 1 and the third item, with hash2,
    // wins.
    const Matched m = match(QJsonArray{with(item(), "a", QJsonArray{"arm64"}), item(), item("hash2")});
    ASSERT_TRUE(m.result);
    EXPECT_EQ(m.result->value("h").toString(), QStringLiteral("hash2"));
    EXPECT_TRUE(rejections(m.log).contains(QStringLiteral("Item 2 has the same hash as item 1")));
}

TEST(ItemRules, FirstAcceptedWinsAndNotesCombineEveryAcceptedItem)
{
    QJsonObject first = with(with(item(), "v", "2.1"), "i", "# New\nPlain line");
    // A type-2 prerelease without "c"; it is accepted only because showPrereleases is set below.
    QJsonObject second = with(with(with(item("hash2"), "v", "3.0"), "t", 2), "i", "= 1 One");
    second.remove("c");
    QJsonObject rejected = with(item("hash3"), "t", 0);
    MatchInputs in = inputs();
    in.showPrereleases = true;
    const Matched m = match(QJsonArray{first, rejected, second}, in);
    ASSERT_TRUE(m.result);
    // The winner's own fields are those of the first accepted item; only its "i" is replaced by
    // the combined notes.
    EXPECT_EQ(m.result->value("v").toString(), QStringLiteral("2.1"));
    EXPECT_EQ(m.result->value("b").toString(), QStringLiteral("2026-12-10 09:00:00"));

    // Both accepted items share the same "d", so one relative date serves both headers.
    const QString released = TAV2020::relativeDate(gmt("2026-12-10 10:00:00"), in.now);
    // Each accepted item gives a header, its own notes and a "^" download line, joined by "---";
    // the rejected item is left out. The second header adds "(Prerelease)" for type 2, and its
    // download line has no size because it has no "c".
    const QString expected =
        "# Version 2.1, released " + released + "\n\n# New\nPlain line\n\n"
        "^ https://example.invalid/tallowmere_2.1.deb (" + TAV2020::formatBytes(1500000) + ")\n"
        "---\n"
        "# Version 3.0 (Prerelease), released " + released + "\n\n= 1 One\n\n"
        "^ https://example.invalid/tallowmere_2.1.deb";
    EXPECT_EQ(m.result->value("i").toString(), expected);
}

TEST(ItemRules, VersionGivenAsANumberShowsAsItsText)
{
    // A number for "v" is shown as the shortest text: 10.0 gives "10" and 1.1 gives "1.1", both in
    // "v" and in the notes header.
    for (const auto &[number, text] : {std::pair{10.0, "10"}, std::pair{2.5, "2.5"}, std::pair{1.1, "1.1"}}) {
        const Matched m = match(QJsonArray{with(item(), "v", number)}, inputs());
        ASSERT_TRUE(m.result) << text;
        EXPECT_EQ(m.result->value("v").toString(), QString::fromLatin1(text));
        EXPECT_TRUE(m.result->value("i").toString().startsWith("# Version " + QString::fromLatin1(text) + ", released "));
    }
}

TEST(ItemRules, UnreadableReleaseDateLeavesTheHeaderWithoutIt)
{
    // Text that is no date and a number both count as unreadable, so the header ends at the
    // version.
    for (const QJsonValue &date : {QJsonValue("next week"), QJsonValue(20261210)}) {
        const QString notes = changeNotesBlock(with(with(item(), "v", "9.9"), "d", date), inputs().now);
        EXPECT_TRUE(notes.startsWith("# Version 9.9\n\n")) << notes.toStdString();
    }
}

TEST(ItemRules, NoDownloadLineWithoutAddress)
{
    const QString notes = changeNotesBlock(without(item(), {"u"}), inputs().now);
    EXPECT_FALSE(notes.contains(QLatin1String("^ ")));
}

TEST(ItemRules, SilentCheckDropsAnIgnoredWinnerInteractiveKeepsIt)
{
    MatchInputs in = inputs();
    in.ignoreUpdateID = QStringLiteral("hash1");
    const QJsonArray items{item(), item("hash2")};
    EXPECT_TRUE(match(items, in).result);
    // The same ignored hash that interactive mode still returns gives nothing in silent mode,
    // although hash2 would pass: the ignored winner is dropped, not replaced by the next item.
    in.mode = silent;
    const Matched m = match(items, in);
    EXPECT_FALSE(m.result);
    EXPECT_EQ(m.log.last(), QStringLiteral("The current item is set to be ignored and we're "
                                           "operating siltently, so we're ignoring it."));
}

TEST(ItemRules, EveryItemRejectedGivesNothing)
{
    // The value 5 is no object, yet it also gets a reject line, so three items give three lines.
    const Matched m = match(QJsonArray{with(item(), "t", 1), with(item("hash2"), "t", 0), 5});
    EXPECT_FALSE(m.result);
    EXPECT_EQ(rejections(m.log).size(), 3);
}

TEST(VersionRules, ComponentsCompareAsNumbers)
{
    // 209 against 99 decides by number, where comparing the texts would put "99" first.
    EXPECT_TRUE(isAtLeastVersion({5, 10, 209}, {5, 10, 99}));
    EXPECT_FALSE(isAtLeastVersion({5, 10, 99}, {5, 10, 209}));
    // A missing patch reads as 0, so "10.14" gives 10.14.0, which 10.14.0 meets.
    EXPECT_TRUE(isAtLeastVersion({10, 14, 0}, versionFromString("10.14")));
    EXPECT_FALSE(isAtLeastVersion({10, 15, 7}, versionFromString("11.0")));
    const OSVersion v = versionFromString("12.8.3.9");
    EXPECT_EQ(std::tie(v.major, v.minor, v.patch), std::make_tuple(12, 8, 3));
}

TEST(VersionRules, DistributionVersionFromOsRelease)
{
    struct Case {
        QByteArray osRelease, debian;
        OSVersion expected;
    } cases[] = {
        {"NAME=\"Debian\"\nVERSION_ID=\"12\"\n", "12.8\n", {12, 8, 0}},
        {"VERSION_ID=12\n", "bookworm/sid\n", {12, 0, 0}},
        {"VERSION_ID=\"24.04\"\n", "trixie/sid\n", {24, 4, 0}},
        {"VERSION_ID='11'\n", "12.1\n", {11, 0, 0}}, // another major is not a refinement
        {"NAME=Arch\n", "", {0, 0, 0}},
    };
    for (const Case &c : cases) {
        const OSVersion v = distributionVersion(c.osRelease, c.debian);
        EXPECT_EQ(std::tie(v.major, v.minor, v.patch),
                  std::tie(c.expected.major, c.expected.minor, c.expected.patch))
            << c.osRelease.constData();
    }
}
