// Preferences over the property-list file: what a file written by an earlier
// build reads as, and what a write leaves on disk.
#include "common/fixture.h"
#include "native/property_list.h"
#include "native/system_log.h"
#include "native/user_defaults.h"
#include "native/user_defaults_file.h"
#include "services/preferences.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QRegularExpression>

#include <QDebug>

#include <functional>
#include <ostream>

// Readable failure messages for the Qt values compared here.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Prints a QVariant through QDebug, which shows its type as well as its value. Declared inside the
// Qt namespace so googletest's argument-dependent lookup finds it for failure messages.
inline void PrintTo(const QVariant &v, std::ostream *os)
{
    QString text;
    QDebug(&text) << v;
    *os << text.toStdString();
}
QT_END_NAMESPACE

using tmtest::ScratchDir;

namespace {

// The top-level key of the nested dictionary that holds the UpdateEngine settings. updateEntry
// spells out the same text, so the two must stay equal.
const QString kUpdateEngine = QStringLiteral("QVUpdateEngineV9");

// On the first call only, sets XDG_CONFIG_HOME to a scratch folder, which is static and lives to
// the end of the program, and only then fetches the standard store. Later calls skip the lambda;
// the cast to void only silences the unused-variable warning.
native::NSUserDefaults *standardStore()
{
    static bool scratch = [] {
        static ScratchDir folder;
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder.path()));
        return true;
    }();
    (void)scratch;
    return native::NSUserDefaults::standardUserDefaults();
}

// Wraps ready-made key/value XML in a property-list document whose root is a dict; the entries are
// inserted as they are, unchecked.
QByteArray plistFile(const QString &entries)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\"><dict>")
         + entries.toUtf8() + QByteArrayLiteral("</dict></plist>\n");
}

// The XML of one value, without the document around it or blanks between tags.
QString bareXml(const native::NSObject *value)
{
    // A missing value (objectForKey gave null) yields an empty string, which the cases use to mean
    // that nothing is stored.
    if (!value)
        return QString();
    const QString text = QString::fromUtf8(
        native::serializePropertyList(value, native::NSPropertyListXMLFormat_v1_0, nullptr));
    // 21 is the length of `<plist version="1.0">`, so `from` lands just past the opening tag.
    const qsizetype from = text.indexOf(QLatin1String("<plist version=\"1.0\">")) + 21;
    const qsizetype to = text.lastIndexOf(QLatin1String("</plist>"));
    // Takes the text between the tags and collapses whitespace between tags, so "<dict>\n\t<key>"
    // compares as "<dict><key>" whatever indentation the serializer uses.
    return text.mid(from, to - from).replace(QRegularExpression(QStringLiteral(">\\s+<")), QStringLiteral("><")).trimmed();
}

class PreferencesFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empties the store's domain so a case sees only what it stores. The looping tests call
        // SetUp again for each case, because all their cases run inside one test.
        standardStore()->removePersistentDomainForName(standardStore()->domain());
        // Gathers every log line into `log`; one test counts and inspects those lines. Calling
        // SetUp again just replaces the observer.
        native::setLogObserver([this](const QString &line) { log << line; });
    }
    void TearDown() override
    {
        // The observer captures `this`, so it is cleared before the fixture goes away.
        native::setLogObserver(nullptr);
        standardStore()->removePersistentDomainForName(standardStore()->domain());
    }

    // Loads a file as an earlier build left it, as the store does at start-up.
    void storeEarlierFile(const QString &entries)
    {
        // `folder` lives for the whole test, so files from an earlier loop case are still there.
        const QString path = tmtest::q(folder / "earlier.plist");
        QFile file(path);
        // ASSERT_TRUE here returns only from this helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(plistFile(entries));
        file.close();
        // Removes any earlier.conf left by a previous case, so only the plist just written can
        // supply the values.
        QFile::remove(tmtest::q(folder / "earlier.conf"));
        native::NSUserDefaults earlier(QStringLiteral("earlier"), tmtest::q(folder / "earlier.conf"), path);
        // Reads every value the temporary store found in the plist, then copies each into the
        // standard store under the same key. Each key must be an NSString, since the dynamic_cast
        // on a reference throws std::bad_cast otherwise.
        const native::Ref<native::NSDictionary> values = earlier.dictionaryRepresentation();
        ASSERT_TRUE(values);
        for (const auto &entry : values->entries())
            standardStore()->setObject(entry.value.get(), dynamic_cast<const native::NSString &>(*entry.key).string());
    }

    // The XML of key in the file the store wrote, read from a copy of its
    // bytes (a path no settings object has seen).
    QString onDisk(const QString &key)
    {
        // Flushes pending writes first, so the file holds everything set so far.
        EXPECT_TRUE(Preferences::synchronize());
        // The counter is never reset, not even by SetUp, so each call copies to a new name:
        // copy1.conf, copy2.conf and so on. This is needed because QFile::copy refuses to
        // overwrite an existing file.
        const QString copy = tmtest::q(folder / ("copy" + std::to_string(++m_copies) + ".conf"));
        // The "(no file)" text matches no expected XML, so the comparison that follows fails and
        // shows it.
        if (!QFile::copy(Preferences::filePath(), copy))
            return QStringLiteral("(no file)");
        native::Ref<native::NSMutableDictionary> values;
        QString reason;
        // When reading fails, the reason text is returned in place of XML, so the failure message
        // shows why.
        if (native::UserDefaultsFile::read(copy, &values, reason) != native::UserDefaultsFile::ReadResult::read)
            return reason;
        return bareXml(values->objectForKey(key));
    }

    ScratchDir folder;
    QStringList log;
    int m_copies = 0;
};

// Turns an optional into a QVariant; nullopt gives an invalid QVariant that compares equal to
// kNone.
QVariant maybe(const std::optional<std::int64_t> &value)
{
    return value ? QVariant(qint64(*value)) : QVariant();
}

QVariant maybe(const std::optional<bool> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// A missing dictionary gives an invalid QVariant; otherwise the hash is copied into a QVariantMap,
// so whole option sets compare as a single value.
QVariant optionsValue(const std::optional<QHash<QString, bool>> &options)
{
    if (!options)
        return QVariant();
    QVariantMap map;
    for (auto it = options->cbegin(); it != options->cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

struct ReadCase {
    const char *name;
    QString storedEntries; // the file's entries; empty for nothing stored
    // Calls one getter and wraps its result in a QVariant, so every row compares the same way.
    std::function<QVariant()> read;
    QVariant expected;
};

// For example, entry("a", "<true/>") gives "<key>a</key><true/>".
QString entry(const char *key, const char *valueXml)
{
    return QStringLiteral("<key>%1</key>%2").arg(QLatin1String(key), QLatin1String(valueXml));
}

// Nests one entry inside the engine dictionary: updateEntry("frequency", "<integer>2</integer>")
// gives the engine key followed by "<dict><key>frequency</key><integer>2</integer></dict>".
QString updateEntry(const char *key, const char *valueXml)
{
    return entry("QVUpdateEngineV9", qPrintable(QStringLiteral("<dict>") + entry(key, valueXml) + QStringLiteral("</dict>")));
}

// An invalid QVariant, the expected result when a getter reports nothing stored.
const QVariant kNone;

std::vector<ReadCase> readCases()
{
    using namespace Preferences;
    // Returns the raw path bytes as a QByteArray, so bytes that are not UTF-8, such as FF, compare
    // exactly.
    auto lastItemRead = [] {
        const std::optional<pcore::BytePath> item = lastItem();
        return item ? QVariant(QByteArray::fromStdString(item->bytes())) : QVariant();
    };
    // With no entry, the pin-strip getter reads as false. A bool true or the text "YES" reads as
    // true; "no" or a dictionary reads as false.
    auto pins = [] { return QVariant(drawPinStrips()); };
    // The launch count takes an integer, or text with blanks around a number (" 3 " gives 3). A
    // date, or no entry at all, gives 0.
    auto launches = [] { return QVariant(mailingListLaunchCount()); };
    // Only the string elements of the array are kept, including an empty one; an integer element
    // is dropped, and anything other than an array gives an empty list.
    auto recent = [] { return QVariant(recentDocuments()); };
    // Options keep bools, "YES" and "no" texts, and integers (0 is false and 2 is true); the date
    // and array members are dropped.
    auto options = [] { return optionsValue(resetWhat()); };
    // The engine values are read only from their own kind: frequency only as an integer, and
    // prereleases only as a bool under the key "showPreleases". Anything else, or an engine entry
    // that is not a dictionary, reads as missing.
    auto frequencyRead = [] { return maybe(UpdateEngine::frequency()); };
    auto prereleases = [] { return maybe(UpdateEngine::showPrereleases()); };
    // A last-check value that is not a string reads as an empty string rather than as invalid.
    auto checked = [] { return QVariant(UpdateEngine::lastUpdateCheck()); };
    return {
        {"LastItemMissing", {}, lastItemRead, kNone},
        {"LastItemText", entry("lastItem", "<string>file:///srv/a%20b</string>"), lastItemRead,
         QByteArray("/srv/a b")},
        {"LastItemKeepsEveryByte", entry("lastItem", "<string>file:///srv/pick%FF%ED%B2%80</string>"), lastItemRead,
         QByteArray("/srv/pick\xFF\xED\xB2\x80")},
        {"LastItemNumberIsNoItem", entry("lastItem", "<integer>7</integer>"), lastItemRead, kNone},
        {"LastItemOfAnotherSchemeIsNoItem", entry("lastItem", "<string>https://example.com/x</string>"),
         lastItemRead, kNone},
        {"LastItemArrayIsNone", entry("lastItem", "<array><string>x</string></array>"), lastItemRead, kNone},
        {"PinStripsMissingIsOff", {}, pins, false},
        {"PinStripsTrue", entry("drawPinStrips", "<true/>"), pins, true},
        {"PinStripsYesText", entry("drawPinStrips", "<string>YES</string>"), pins, true},
        {"PinStripsNoText", entry("drawPinStrips", "<string>no</string>"), pins, false},
        {"PinStripsDictionaryIsOff", entry("drawPinStrips", "<dict/>"), pins, false},
        {"AnimationsOffTrue", entry("animationDisabledForThisApplication", "<true/>"),
         [] { return QVariant(animationDisabled()); }, true},
        {"SupportedDeveloperTrue", entry("supportedZembrolix", "<true/>"),
         [] { return QVariant(supportedDeveloper()); }, true},
        {"SupportedDeveloperZero", entry("supportedZembrolix", "<integer>0</integer>"),
         [] { return QVariant(supportedDeveloper()); }, false},
        {"LaunchCountMissing", {}, launches, qint64(0)},
        {"LaunchCountInteger", entry("maillingList.launchCount", "<integer>7</integer>"), launches, qint64(7)},
        {"LaunchCountText", entry("maillingList.launchCount", "<string> 3 </string>"), launches, qint64(3)},
        {"LaunchCountDateIsZero", entry("maillingList.launchCount", "<date>2026-01-02T03:04:05Z</date>"), launches,
         qint64(0)},
        {"InteractedTrue", entry("maillingList.hasInteracted", "<true/>"),
         [] { return QVariant(mailingListInteracted()); }, true},
        {"RecentMissing", {}, recent, QStringList()},
        {"RecentKeepsTextsOnly",
         entry("recentDocuments", "<array><string>/srv/a</string><integer>7</integer><string></string></array>"),
         recent, QStringList{QStringLiteral("/srv/a"), QString()}},
        {"RecentNotAnArray", entry("recentDocuments", "<string>/srv/a</string>"), recent, QStringList()},
        {"OptionsMissing", {}, options, kNone},
        {"OptionsNotADictionary", entry("resetWhat", "<true/>"), options, kNone},
        {"OptionsEmptyDictionary", entry("resetWhat", "<dict/>"), options, QVariantMap()},
        {"OptionsNumbersAndTexts",
         entry("resetWhat", "<dict><key>a</key><true/><key>b</key><string>YES</string><key>c</key>"
                            "<string>no</string><key>d</key><integer>0</integer><key>e</key><integer>2</integer>"
                            "<key>f</key><date>2026-01-02T03:04:05Z</date><key>g</key><array/></dict>"),
         options, QVariantMap{{"a", true}, {"b", true}, {"c", false}, {"d", false}, {"e", true}}},
        {"FrequencyMissing", {}, frequencyRead, kNone},
        {"FrequencyInteger", updateEntry("frequency", "<integer>2</integer>"), frequencyRead, qint64(2)},
        {"FrequencyTextIsMissing", updateEntry("frequency", "<string>2</string>"), frequencyRead, kNone},
        {"FrequencyEngineNotADictionary", entry("QVUpdateEngineV9", "<integer>2</integer>"), frequencyRead, kNone},
        {"PrereleasesTrue", updateEntry("showPreleases", "<true/>"), prereleases, true},
        {"PrereleasesOtherSpellingIsMissing", updateEntry("showPrereleases", "<true/>"), prereleases, kNone},
        {"PrereleasesTextIsMissing", updateEntry("showPreleases", "<string>YES</string>"), prereleases, kNone},
        {"LastCheckText", updateEntry("lastUpdateCheck", "<string>2026-12-01 10:00:00</string>"), checked,
         QStringLiteral("2026-12-01 10:00:00")},
        {"LastCheckNumberIsNone", updateEntry("lastUpdateCheck", "<integer>5</integer>"), checked, QString()},
        {"IgnoredText", updateEntry("ignoreUpdateID", "<string>abc</string>"),
         [] { return QVariant(UpdateEngine::ignoreUpdateID()); }, QStringLiteral("abc")},
        {"NoticeText", updateEntry("updateAvailable", "<string>2026-12-01 09:00:00</string>"),
         [] { return QVariant(UpdateEngine::updateAvailable()); }, QStringLiteral("2026-12-01 09:00:00")},
        {"DownloadedText", updateEntry("lastDownloadedFile", "<string>file:///tmp/a.zip</string>"),
         [] { return QVariant(UpdateEngine::lastDownloadedFile()); }, QStringLiteral("file:///tmp/a.zip")},
    };
}

} // namespace

// googletest has already run SetUp once before the body, so the first case clears the store twice;
// that repeat has no effect.
TEST_F(PreferencesFile, AnEarlierFileReadsByKey)
{
    for (const ReadCase &c : readCases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        // When nothing is stored, the getter reads from the cleared store only.
        if (!c.storedEntries.isEmpty())
            storeEarlierFile(c.storedEntries);
        EXPECT_EQ(c.read(), c.expected);
    }
}

namespace {

// Describes one setter call, the key whose XML on disk is checked afterwards, and the value its
// getter must return next.
struct WriteCase {
    const char *name;
    std::function<void()> write;
    QString key;
    QString xml; // what the file holds under key afterwards; empty for nothing
    std::function<QVariant()> read;
    QVariant readBack;
};

// Setting the bytes "/srv/a b" and FF as the last item stores a file URL with %20 and %FF.
// Removing a value after setting it leaves no entry. An empty list stores <array/>. Writing the
// options replaces a and keeps the non-bool "kept" entry, while the getter returns a alone. Every
// engine write keeps the "someoneElses" entry that came from the file.
std::vector<WriteCase> writeCases()
{
    using namespace Preferences;
    // The engine key is copied so the engine rows can use it as the key to check on disk.
    const QString engine = kUpdateEngine;
    return {
        {"LastItem", [] { setLastItem(pcore::BytePath("/srv/a b\xFF")); }, QStringLiteral("lastItem"),
         QStringLiteral("<string>file:///srv/a%20b%FF</string>"), [] { return QVariant(lastItem().has_value()); },
         true},
        {"LastItemRemoved", [] { setLastItem(pcore::BytePath("/x")); removeLastItem(); }, QStringLiteral("lastItem"),
         QString(), [] { return QVariant(lastItem().has_value()); }, false},
        {"PinStrips", [] { setDrawPinStrips(true); }, QStringLiteral("drawPinStrips"), QStringLiteral("<true/>"),
         [] { return QVariant(drawPinStrips()); }, true},
        {"SupportedDeveloper", [] { setSupportedDeveloper(false); }, QStringLiteral("supportedZembrolix"),
         QStringLiteral("<false/>"), [] { return QVariant(supportedDeveloper()); }, false},
        {"LaunchCount", [] { setMailingListLaunchCount(12); }, QStringLiteral("maillingList.launchCount"),
         QStringLiteral("<integer>12</integer>"), [] { return QVariant(mailingListLaunchCount()); }, qint64(12)},
        {"Interacted", [] { setMailingListInteracted(true); }, QStringLiteral("maillingList.hasInteracted"),
         QStringLiteral("<true/>"), [] { return QVariant(mailingListInteracted()); }, true},
        {"Recent", [] { setRecentDocuments({QStringLiteral("/srv/b"), QStringLiteral("file:///srv/%FF")}); },
         QStringLiteral("recentDocuments"),
         QStringLiteral("<array><string>/srv/b</string><string>file:///srv/%FF</string></array>"),
         [] { return QVariant(recentDocuments()); },
         QStringList{QStringLiteral("/srv/b"), QStringLiteral("file:///srv/%FF")}},
        {"RecentEmpty", [] { setRecentDocuments({}); }, QStringLiteral("recentDocuments"), QStringLiteral("<array/>"),
         [] { return QVariant(recentDocuments()); }, QStringList()},
        {"RecentRemoved", [] { setRecentDocuments({QStringLiteral("/a")}); removeRecentDocuments(); },
         QStringLiteral("recentDocuments"), QString(), [] { return QVariant(recentDocuments()); }, QStringList()},
        {"OptionsKeepOtherEntries", [] { setResetWhat({{QStringLiteral("a"), false}}); }, QStringLiteral("resetWhat"),
         QStringLiteral("<dict><key>a</key><false/><key>kept</key><array/></dict>"),
         [] { return optionsValue(resetWhat()); }, QVariantMap{{"a", false}}},
        {"Frequency", [] { UpdateEngine::setFrequency(2); }, engine,
         QStringLiteral("<dict><key>someoneElses</key><string>x</string><key>frequency</key><integer>2</integer></dict>"),
         [] { return maybe(UpdateEngine::frequency()); }, qint64(2)},
        {"Prereleases", [] { UpdateEngine::setShowPrereleases(true); }, engine,
         QStringLiteral("<dict><key>someoneElses</key><string>x</string><key>showPreleases</key><true/></dict>"),
         [] { return maybe(UpdateEngine::showPrereleases()); }, true},
        {"LastCheck", [] { UpdateEngine::setLastUpdateCheck(QStringLiteral("2026-12-01 10:00:00")); }, engine,
         QStringLiteral("<dict><key>someoneElses</key><string>x</string><key>lastUpdateCheck</key>"
                        "<string>2026-12-01 10:00:00</string></dict>"),
         [] { return QVariant(UpdateEngine::lastUpdateCheck()); }, QStringLiteral("2026-12-01 10:00:00")},
        {"IgnoredRemoved",
         [] {
             UpdateEngine::setIgnoreUpdateID(QStringLiteral("abc"));
             // Setting nullopt removes the key, so only the entry from the file is left in the
             // dictionary.
             UpdateEngine::setIgnoreUpdateID(std::nullopt);
         },
         engine, QStringLiteral("<dict><key>someoneElses</key><string>x</string></dict>"),
         [] { return QVariant(UpdateEngine::ignoreUpdateID()); }, QString()},
        {"Notice", [] { UpdateEngine::setUpdateAvailable(QStringLiteral("n")); }, engine,
         QStringLiteral("<dict><key>someoneElses</key><string>x</string><key>updateAvailable</key><string>n</string></dict>"),
         [] { return QVariant(UpdateEngine::updateAvailable()); }, QStringLiteral("n")},
        {"Downloaded", [] { UpdateEngine::setLastDownloadedFile(QStringLiteral("file:///tmp/a.zip")); }, engine,
         QStringLiteral("<dict><key>someoneElses</key><string>x</string><key>lastDownloadedFile</key>"
                        "<string>file:///tmp/a.zip</string></dict>"),
         [] { return QVariant(UpdateEngine::lastDownloadedFile()); }, QStringLiteral("file:///tmp/a.zip")},
    };
}

} // namespace

TEST_F(PreferencesFile, AWriteReadsBackAndKeepsTheRest)
{
    // The stored file holds an unrelated top-level key, an engine dictionary with a foreign key,
    // and options that include a non-bool entry. Together these show that a write leaves every
    // other entry as it was.
    const QString others = entry("other", "<integer>5</integer>")
                         + updateEntry("someoneElses", "<string>x</string>")
                         + entry("resetWhat", "<dict><key>a</key><true/><key>kept</key><array/></dict>");
    for (const WriteCase &c : writeCases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        storeEarlierFile(others);
        // Records the engine and options XML before the write, unless the write targets that key.
        // A row that writes the key skips the snapshot and the later comparison.
        const QString engineBefore = c.key == kUpdateEngine ? QString() : onDisk(kUpdateEngine);
        const QString optionsBefore = c.key == QLatin1String("resetWhat") ? QString() : onDisk(QStringLiteral("resetWhat"));
        c.write();
        // The targeted key must hold exactly the expected XML; an empty string means the key is
        // absent.
        EXPECT_EQ(onDisk(c.key), c.xml);
        EXPECT_EQ(c.read(), c.readBack);
        // The unrelated top-level entry must survive every write.
        EXPECT_EQ(onDisk(QStringLiteral("other")), QStringLiteral("<integer>5</integer>"));
        if (c.key != kUpdateEngine) {
            EXPECT_EQ(onDisk(kUpdateEngine), engineBefore);
        }
        if (c.key != QLatin1String("resetWhat")) {
            EXPECT_EQ(onDisk(QStringLiteral("resetWhat")), optionsBefore);
        }
    }
}

// After SetUp the store has no engine dictionary. setFrequency creates one holding only frequency,
// and setting the ignored ID to nullopt adds no key when there is none to remove.
TEST_F(PreferencesFile, UpdateEntriesStartTheirDictionaryWhenNoneIsStored)
{
    Preferences::UpdateEngine::setFrequency(3);
    Preferences::UpdateEngine::setIgnoreUpdateID(std::nullopt);
    EXPECT_EQ(onDisk(kUpdateEngine), QStringLiteral("<dict><key>frequency</key><integer>3</integer></dict>"));
    // The options are passed with b first, yet the expected XML lists a before b.
    Preferences::setResetWhat({{QStringLiteral("b"), true}, {QStringLiteral("a"), false}});
    EXPECT_EQ(onDisk(QStringLiteral("resetWhat")), QStringLiteral("<dict><key>a</key><false/><key>b</key><true/></dict>"));
}

namespace {

struct ValueCase {
    const char *name;
    QVariant value;
    QString xml;
    QVariant readBack;
};

// Integers read back as qint64, so 7 and the nested 1 come back as qint64. A UTC date is written
// with a Z suffix and read back as local time. Data is written as base64, so bytes 01 FF become
// "Af8=".
std::vector<ValueCase> valueCases()
{
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    return {
        {"Bool", true, QStringLiteral("<true/>"), true},
        {"Int", 7, QStringLiteral("<integer>7</integer>"), qint64(7)},
        {"LongLong", qint64(-1099511627776LL), QStringLiteral("<integer>-1099511627776</integer>"), qint64(-1099511627776LL)},
        {"Double", 2.5, QStringLiteral("<real>2.5</real>"), 2.5},
        {"Text", QStringLiteral("YES"), QStringLiteral("<string>YES</string>"), QStringLiteral("YES")},
        {"Date", when, QStringLiteral("<date>2026-01-02T03:04:05Z</date>"), when.toLocalTime()},
        {"Data", QByteArray("\x01\xff", 2), QStringLiteral("<data>Af8=</data>"), QByteArray("\x01\xff", 2)},
        {"List", QVariantList{true, QStringLiteral("a")}, QStringLiteral("<array><true/><string>a</string></array>"),
         QVariantList{true, QStringLiteral("a")}},
        {"EmptyMap", QVariantMap(), QStringLiteral("<dict/>"), QVariantMap()},
        {"NestedMap", QVariantMap{{"k", QVariantList{1}}},
         QStringLiteral("<dict><key>k</key><array><integer>1</integer></array></dict>"),
         QVariantMap{{"k", QVariantList{qint64(1)}}}},
    };
}

} // namespace

// Each value is set under "v", then checked on disk, read back, and listed by keys().
TEST_F(PreferencesFile, QtValuesStoreAsTheirPropertyListKind)
{
    for (const ValueCase &c : valueCases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        Preferences::setValue(QStringLiteral("v"), c.value);
        EXPECT_EQ(onDisk(QStringLiteral("v")), c.xml);
        EXPECT_EQ(Preferences::value(QStringLiteral("v")), c.readBack);
        EXPECT_TRUE(Preferences::keys().contains(QStringLiteral("v")));
    }
}

TEST_F(PreferencesFile, AnInvalidValueRemovesAndAnUnknownTypeIsRefused)
{
    Preferences::setValue(QStringLiteral("v"), 1);
    // A QPoint has no property-list kind, so the write is refused: the earlier 1 stays, and
    // exactly one log line naming QPoint is written.
    Preferences::setValue(QStringLiteral("v"), QPoint(1, 2));
    EXPECT_EQ(Preferences::value(QStringLiteral("v")), QVariant(qint64(1)));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QLatin1String("QPoint"))) << log[0].toStdString();
    // A list that holds an unsupported value is refused as a whole and also leaves the 1 in place.
    Preferences::setValue(QStringLiteral("v"), QVariantList{QPoint(1, 2)});
    EXPECT_EQ(Preferences::value(QStringLiteral("v")), QVariant(qint64(1)));

    // An invalid QVariant removes the key, both from the store and from the file.
    Preferences::setValue(QStringLiteral("v"), QVariant());
    EXPECT_FALSE(Preferences::value(QStringLiteral("v")).isValid());
    EXPECT_EQ(onDisk(QStringLiteral("v")), QString());
    Preferences::setValue(QStringLiteral("w"), 1);
    Preferences::remove(QStringLiteral("w"));
    // keys() ends up empty because "v" was removed above and "w" is removed here.
    EXPECT_TRUE(Preferences::keys().isEmpty());
}

// After the domain is removed, the file is gone and the getters fall back to their defaults, so
// the pin strips read false again.
TEST_F(PreferencesFile, RemovingTheDomainEmptiesTheStoreAndItsFile)
{
    Preferences::setDrawPinStrips(true);
    ASSERT_TRUE(Preferences::synchronize());
    ASSERT_TRUE(QFile::exists(Preferences::filePath()));
    // The file sits in a folder with the program's name, under the config home that standardStore
    // chose.
    EXPECT_TRUE(Preferences::filePath().endsWith(QStringLiteral("/tallowmere/tallowmere.conf")));
    EXPECT_TRUE(Preferences::removeDomain(Preferences::domain()));
    EXPECT_FALSE(QFile::exists(Preferences::filePath()));
    EXPECT_FALSE(Preferences::drawPinStrips());
    EXPECT_TRUE(Preferences::keys().isEmpty());
}
