// The engine's stored preferences and the check-frequency rules.
#include "test_env.h"

#include "services/preferences.h"
#include "update_engine/update_engine.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_schedule.h"

#include <QUrl>

using updtest::UpdateTest;
using namespace UpdatePreferences;

namespace {

// Reads back the whole map stored under the engine's one preferences key, so the tests can see
// which keys the setters kept or removed; if nothing is stored there, toMap gives an empty map.
QVariantMap stored()
{
    return Preferences::value(QStringLiteral("QVUpdateEngineV9")).toMap();
}

// Replaces the whole stored map with a map holding only this key, so each call drops whatever an
// earlier store or setter wrote and plants exactly one raw value.
void store(const QString &key, const QVariant &value)
{
    Preferences::setValue(QStringLiteral("QVUpdateEngineV9"), QVariantMap{{key, value}});
}

} // namespace

using EnginePreferences = UpdateTest;

// With the fixture's preferences empty, every getter falls back: the frequency to weekly, the flag
// to false, the last check to an empty optional and the strings to null.
TEST_F(EnginePreferences, EmptyDefaultsGiveTheDefaults)
{
    EXPECT_EQ(frequency(), weekly);
    EXPECT_FALSE(showPrereleases());
    EXPECT_FALSE(lastUpdateCheck());
    EXPECT_EQ(ignoreUpdateID(), QString());
    EXPECT_EQ(updateAvailableNotice(), QString());
    EXPECT_EQ(lastDownloadedFileURL(), QString());
}

// Each getter accepts only its own value type: the text "2" is not read as frequency 2, and an
// integer or unparsable text under lastUpdateCheck gives no date at all.
TEST_F(EnginePreferences, ValuesOfAnotherTypeCountAsAbsent)
{
    store(QStringLiteral("frequency"), QStringLiteral("2"));
    EXPECT_EQ(frequency(), weekly);
    store(QStringLiteral("showPrereleases"), true);
    EXPECT_FALSE(showPrereleases()); // only "showPreleases" counts
    store(QStringLiteral("lastUpdateCheck"), 5);
    EXPECT_FALSE(lastUpdateCheck());
    store(QStringLiteral("lastUpdateCheck"), QStringLiteral("yesterday"));
    EXPECT_FALSE(lastUpdateCheck());
    // 7 is returned as stored, so the getter does not narrow the frequency to the values named
    // here.
    store(QStringLiteral("frequency"), 7);
    EXPECT_EQ(frequency(), 7);
}

// The setters merge into the stored map, so the planted foreign key survives four writes.
TEST_F(EnginePreferences, WritesKeepEveryOtherKey)
{
    store(QStringLiteral("someoneElses"), QStringLiteral("x"));
    setIgnoreUpdateID(QStringLiteral("abc"));
    const QDateTime when = QDateTime(QDate(2026, 12, 1), QTime(10, 0, 0), Qt::LocalTime);
    setLastUpdateCheck(when);
    setShowPrereleases(true);
    setFrequency(daily);

    EXPECT_EQ(frequency(), daily);
    EXPECT_TRUE(showPrereleases());
    EXPECT_EQ(lastUpdateCheck(), when);
    EXPECT_EQ(ignoreUpdateID(), QStringLiteral("abc"));
    EXPECT_TRUE(stored().contains(QStringLiteral("someoneElses")));
    // The flag is stored under "showPreleases", the same key the getter reads.
    EXPECT_TRUE(stored().contains(QStringLiteral("showPreleases")));
    const QVariant text = stored().value(QStringLiteral("lastUpdateCheck"));
    // Asserted first so the text comparison below runs only on a string: the time is kept as
    // local-time text down to the second, not as a date value, and still reads back equal.
    ASSERT_EQ(text.typeId(), QMetaType::QString);
    EXPECT_EQ(text.toString(), QStringLiteral("2026-12-01 10:00:00"));
}

// A value with blanks around it is kept exactly as given, padding included.
TEST_F(EnginePreferences, BlankIgnoreRemovesTheKeyAndTheSetIsLogged)
{
    setIgnoreUpdateID(QStringLiteral(" id "));
    EXPECT_EQ(ignoreUpdateID(), QStringLiteral(" id "));
    // The log line ends in two spaces, the setter's tag, one space and the raw value, so " id "
    // makes "  ignoreUpdateID.Set  id " with two spaces before "id".
    EXPECT_TRUE(QVUpdateEngineV9::updateLog().last().endsWith(QLatin1String("  ignoreUpdateID.Set  id ")));
    // A value of blanks alone counts as blank: the key is removed instead of being stored empty.
    setIgnoreUpdateID(QStringLiteral("   "));
    EXPECT_FALSE(stored().contains(QStringLiteral("ignoreUpdateID")));
    EXPECT_EQ(ignoreUpdateID(), QString());
}

TEST_F(EnginePreferences, DownloadedFileOfAWindowMirrorsItsKey)
{
    // A path with a space comes back whole through QUrl::toLocalFile, so the getter returns the
    // file in URL form, not as raw text; clearing with nullopt removes the key.
    QVUpdateEngineV9 window;
    window.check()->download()->setDownloadedFile(QStringLiteral("/somewhere/update 1.deb"));
    EXPECT_EQ(QUrl(lastDownloadedFileURL()).toLocalFile(), QStringLiteral("/somewhere/update 1.deb"));
    window.check()->download()->setDownloadedFile(std::nullopt);
    EXPECT_FALSE(stored().contains(QStringLiteral("lastDownloadedFile")));
}

// Elapsed time is counted in whole days, cut toward zero: daily needs 1, weekly 7, monthly 28, so
// 86340 s is 0 days and 6 d 23 h is 6. A last check an hour in the future is also 0 days, three
// days ahead is -3, and neither runs, while frequency 7 runs whatever the gap.
TEST(CheckFrequency, Boundaries)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0, 0), Qt::LocalTime);
    const qint64 minute = 60, hour = 3600, day = 86400;
    // The expected log text leaves out the "QVUpdateEngineV9.checkAtLaunch " prefix, and an empty
    // text means no log line at all; everyLaunch runs without recording the time.
    struct Case {
        std::int64_t frequency;
        std::optional<qint64> agoSeconds;
        bool runs;
        bool records;
        QString log;
    } cases[] = {
        {daily, day - minute, false, false, "it only been 0 days since the last update check, needs to be at least one."},
        {daily, day, true, true, ""},
        {weekly, 6 * day + 23 * hour, false, false, "it only been 6 days since the last update check, needs to be at least 7."},
        {weekly, 7 * day, true, true, ""},
        {monthly, 27 * day + 23 * hour, false, false, "it only been 27 days since the last update check, needs to be at least 28."},
        {monthly, 28 * day, true, true, ""},
        {weekly, -3 * day, false, false, "it only been -3 days since the last update check, needs to be at least 7."},
        {daily, -hour, false, false, "it only been 0 days since the last update check, needs to be at least one."},
        {7, day, true, true, ""},
        {7, -day, true, true, ""},
        {weekly, std::nullopt, true, true, "no last check date found in the settings, run the check."},
        {everyLaunch, minute, true, false, "check for update is set to every launch."},
        {never, std::nullopt, false, false, "check for update is set to \"Never\"."},
    };
    for (const Case &c : cases) {
        // Left empty when agoSeconds is nullopt, which the decision reads as no check ever made:
        // weekly then runs and records.
        std::optional<QDateTime> last;
        if (c.agoSeconds)
            last = now.addSecs(-*c.agoSeconds);
        const LaunchCheckDecision d = launchCheckDecision(c.frequency, last, now);
        // A missing gap prints as -1 in the label of a failing case.
        const QString what = QStringLiteral("frequency %1, %2 s ago").arg(c.frequency).arg(c.agoSeconds.value_or(-1));
        EXPECT_EQ(d.runCheck, c.runs) << what.toStdString();
        EXPECT_EQ(d.recordCheckTime, c.records) << what.toStdString();
        // The prefix is added only to expected lines; an empty text must match a null logLine.
        EXPECT_EQ(d.logLine, c.log.isEmpty() ? QString() : QStringLiteral("QVUpdateEngineV9.checkAtLaunch ") + c.log)
            << what.toStdString();
    }
}
