/*
 * Tests VornValue, which turns a Foundation object handle into a QVariant: numbers keyed by their
 * type code, strings, data, URLs, dates, colours, and nested dictionaries and arrays. Each test
 * runs in a fixture that initialises Foundation, holds an autorelease pool and collects every
 * logged line, so a test can require that a conversion logged nothing or exactly one line.
 * Unsupported objects throw UnsupportedFormatException, from the top level or from deep inside a
 * container.
 */
#include "utilities/vorn_value.h"

#include "macos_bridge/cached_classes.h"
#include "native/autorelease_pool.h"
#include "native/class_registry.h"
#include "native/error.h"
#include "native/exceptions.h"
#include "native/system_log.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>

namespace n = native;
using TAV2020::VornValue;

namespace {

class VornValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Foundation::init();
        // The observer captures `this`, so TearDown removes it; otherwise a later log line would
        // be appended to a fixture that no longer exists.
        n::setLogObserver([this](const QString &line) { logged << line; });
    }
    void TearDown() override { n::setLogObserver(nullptr); }

    QStringList logged;
    n::AutoreleasePool pool;
};

n::Ref<n::NSString> str(const QString &s)
{
    return n::make<n::NSString>(s);
}

} // namespace

TEST_F(VornValueTest, EveryNumberTypeRow)
{
    // Each row pairs a number with the metatype the conversion must pick and the value it must
    // carry. Char, short and int give Int; long and long long give LongLong; unsigned int and
    // short give UInt; unsigned long and long long give ULongLong; the "B" type code gives Bool,
    // as numberWithBool does.
    const struct {
        n::Ref<n::NSNumber> number;
        QMetaType::Type kind;
        QVariant expected;
    } rows[] = {
        {n::NSNumber::numberWithBool(true), QMetaType::Bool, true},
        {n::NSNumber::numberWithChar(-5), QMetaType::Int, -5},
        {n::NSNumber::numberWithInt(-70000), QMetaType::Int, -70000},
        {n::NSNumber::numberWithShort(-1), QMetaType::Int, -1},
        {n::NSNumber::numberWithLong(-1L << 40), QMetaType::LongLong, static_cast<qint64>(-1L << 40)},
        {n::NSNumber::numberWithLongLong(-3), QMetaType::LongLong, static_cast<qint64>(-3)},
        {n::NSNumber::numberWithUnsignedInt(4000000000u), QMetaType::UInt, 4000000000u},
        {n::NSNumber::numberWithUnsignedShort(65535), QMetaType::UInt, 65535u},
        {n::NSNumber::numberWithUnsignedLong(1UL << 63), QMetaType::ULongLong, static_cast<quint64>(1UL << 63)},
        {n::NSNumber::numberWithUnsignedLongLong(~0ULL), QMetaType::ULongLong, static_cast<quint64>(~0ULL)},
        {n::NSNumber::numberWithFloat(1.5f), QMetaType::Float, 1.5f},
        {n::NSNumber::numberWithDouble(0.1), QMetaType::Double, 0.1},
        {n::NSNumber::numberWithObjCType("B", qint64{1}), QMetaType::Bool, true},
    };
    for (const auto &row : rows) {
        const QVariant v = VornValue(row.number.handle());
        // The number's type code is printed with a failure, naming the row that broke.
        EXPECT_EQ(v.metaType().id(), row.kind) << row.number->objCType().constData();
        EXPECT_EQ(v, row.expected) << row.number->objCType().constData();
    }
    // No supported type code may log anything.
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(VornValueTest, UnknownNumberTypeLogsAndGivesUnsigned)
{
    // Neither "C" nor "x" is mapped, so each must log one line naming the code and still give the
    // value as a ULongLong, here 200.
    for (const char *type : {"C", "x"}) {
        // Cleared on each pass so the size check counts only this code's line.
        logged.clear();
        const QVariant v = VornValue(n::NSNumber::numberWithObjCType(type, qint64{200}).handle());
        EXPECT_EQ(v.metaType().id(), QMetaType::ULongLong) << type;
        EXPECT_EQ(v.toULongLong(), 200u) << type;
        ASSERT_EQ(logged.size(), 1) << type;
        EXPECT_EQ(logged.first(),
                  QStringLiteral("TAV2020.VornValue unknown NSNumber type: \"%1\".").arg(QLatin1String(type)));
    }
}

TEST_F(VornValueTest, NilTextDataAndUnsupported)
{
    // A zero handle gives an invalid QVariant rather than an exception.
    EXPECT_FALSE(VornValue(n::Handle{0}).isValid());
    EXPECT_EQ(VornValue(str(QStringLiteral("t\u00e9xt")).handle()), QVariant(QStringLiteral("t\u00e9xt")));
    // The bytes hold an embedded NUL, so they must be converted by length and not read as a C
    // string.
    EXPECT_EQ(VornValue(n::make<n::NSData>(QByteArray("\0x", 2)).handle()), QVariant(QByteArray("\0x", 2)));
    // Empty data gives an empty byte array, whereas an empty container gives an invalid QVariant.
    EXPECT_EQ(VornValue(n::make<n::NSData>().handle()).toByteArray(), QByteArray());

    // A bare NSNull throws, and the same message, ending in the class name, must also reach the
    // log.
    try {
        VornValue(n::handleOf(n::NSNull::null()));
        FAIL() << "a bare NSNull is not supported";
    } catch (const n::UnsupportedFormatException &e) {
        const QString expected =
            QStringLiteral("TAV2020.VornValue unable to obtain that dataType as it's not supported at this time:NSNull");
        EXPECT_EQ(e.message(), expected);
        EXPECT_TRUE(logged.contains(expected));
    }
}

TEST_F(VornValueTest, UrlsGiveFileObjectsOrText)
{
    // A file URL becomes a QFileInfo holding the plain path, with its space unencoded. Any other
    // URL becomes its absolute string.
    const QVariant file = VornValue(n::NSURL::fileURLWithPath(QStringLiteral("/tmp/x y.txt")).handle());
    ASSERT_EQ(file.metaType(), QMetaType::fromType<QFileInfo>());
    EXPECT_EQ(file.value<QFileInfo>().filePath(), QStringLiteral("/tmp/x y.txt"));
    const QVariant web = VornValue(n::NSURL::URLWithString(QStringLiteral("https://example.org/a?b=c")).handle());
    EXPECT_EQ(web, QVariant(QStringLiteral("https://example.org/a?b=c")));
}

TEST_F(VornValueTest, EmptyContainersVanishAndNullsAreSkipped)
{
    auto d = n::make<n::NSMutableDictionary>();
    // An empty dictionary or array gives an invalid QVariant, so the caller sees nothing at all.
    EXPECT_FALSE(VornValue(d.handle()).isValid());
    EXPECT_FALSE(VornValue(n::make<n::NSArray>().handle()).isValid());

    d->setObject(n::make<n::NSDictionary>().get(), QStringLiteral("emptyDict"));
    d->setObject(n::make<n::NSArray>().get(), QStringLiteral("emptyArray"));
    d->setObject(n::NSNull::null(), QStringLiteral("null"));
    d->setObject(str(QStringLiteral("v")).get(), QStringLiteral("kept"));
    d->setObject(str(QStringLiteral("null key")).get(), n::NSNull::null());
    d->setObject(str(QStringLiteral("numeric key")).get(), n::NSNumber::numberWithInt(7).get());
    // Entries whose value is an empty container or NSNull, or whose key is NSNull, are dropped. A
    // number used as a key becomes its text: key 7 gives "7".
    const QVariantMap map = VornValue(d.handle()).toMap();
    EXPECT_EQ(map, (QVariantMap{{QStringLiteral("kept"), QStringLiteral("v")},
                                {QStringLiteral("7"), QStringLiteral("numeric key")}}));

    auto a = n::make<n::NSMutableArray>();
    a->addObject(n::NSNull::null());
    a->addObject(str(QStringLiteral("x")).get());
    a->addObject(n::make<n::NSArray>().get());
    EXPECT_EQ(VornValue(a.handle()).toList(), (QVariantList{QStringLiteral("x"), QVariant()}))
        << "NSNull left out; an empty nested array stays as a Nil entry";
}

TEST_F(VornValueTest, FirstElementDecidesTheArrayKind)
{
    auto dict = n::make<n::NSMutableDictionary>();
    dict->setObject(str(QStringLiteral("v")).get(), QStringLiteral("k"));
    auto dictFirst = n::make<n::NSMutableArray>();
    dictFirst->addObject(dict.get());
    dictFirst->addObject(str(QStringLiteral("s")).get());
    dictFirst->addObject(n::make<n::NSDictionary>().get());
    // A dictionary as the first element makes every element be read as a dictionary, so three
    // elements give two entries.
    const QVariantList dicts = VornValue(dictFirst.handle()).toList();
    ASSERT_EQ(dicts.size(), 2) << "the string is left out";
    EXPECT_EQ(dicts[0].toMap().value(QStringLiteral("k")), QVariant(QStringLiteral("v")));
    EXPECT_FALSE(dicts[1].isValid()) << "an empty dictionary element gives a Nil entry";

    auto stringFirst = n::make<n::NSMutableArray>();
    stringFirst->addObject(str(QStringLiteral("s")).get());
    stringFirst->addObject(dict.get());
    // With a string first, the array is read element by element, so the string and the dictionary
    // are both kept.
    const QVariantList mixed = VornValue(stringFirst.handle()).toList();
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_EQ(mixed[1].toMap().value(QStringLiteral("k")), QVariant(QStringLiteral("v")));
}

TEST_F(VornValueTest, NestingToAnyDepth)
{
    auto leaf = n::make<n::NSMutableDictionary>();
    leaf->setObject(n::NSNumber::numberWithInt(1).get(), QStringLiteral("one"));
    auto array = n::make<n::NSMutableArray>();
    array->addObject(leaf.get());
    auto root = n::make<n::NSMutableDictionary>();
    root->setObject(array.get(), QStringLiteral("list"));
    const QVariant v = VornValue(root.handle());
    // Dictionary, array, dictionary and number are each converted at their own depth.
    EXPECT_EQ(v.toMap()[QStringLiteral("list")].toList()[0].toMap()[QStringLiteral("one")], QVariant(1));

    auto bad = n::make<n::NSMutableDictionary>();
    auto badList = n::make<n::NSMutableArray>();
    // An NSError is unsupported wherever it sits in the tree.
    badList->addObject(n::make<n::NSError>(QStringLiteral("d"), 1).get());
    bad->setObject(badList.get(), QStringLiteral("list"));
    EXPECT_THROW(VornValue(bad.handle()), n::UnsupportedFormatException)
        << "a nested failure reaches the caller of the outermost conversion";
}

TEST_F(VornValueTest, DatesAreTheSameInstantInTheRealTimeZone)
{
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin"); // summer time: a fixed 1970 offset would be an hour off
    // tzset makes the C library read TZ again. Without it the conversion would keep using the zone
    // the process started with.
    tzset();
    const QVariant epoch = VornValue(n::NSDate::dateWithTimeIntervalSince1970(0).handle());
    const QVariant summer = VornValue(n::NSDate::dateWithTimeIntervalSince1970(1688212800).handle()); // 2023-07-01 12:00 UTC
    ASSERT_EQ(epoch.metaType(), QMetaType::fromType<QDateTime>());
    EXPECT_EQ(epoch.toDateTime().toSecsSinceEpoch(), 0);
    // Berlin is one hour ahead of UTC in winter, so the epoch reads as 01:00 there.
    EXPECT_EQ(epoch.toDateTime().time().hour(), 1) << "local wall-clock time of 1970-01-01 00:00 UTC";
    // 12:00 UTC in summer is 14:00 in Berlin (UTC+2). An offset taken from the epoch (+1) would
    // give 13.
    EXPECT_EQ(summer.toDateTime().time().hour(), 14);
    EXPECT_EQ(summer.toDateTime().toSecsSinceEpoch(), 1688212800);
    // TZ is restored, and unset again if it was absent, so later tests run in the zone they
    // started with.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

TEST_F(VornValueTest, ColoursGoThroughTheInstalledConverter)
{
    // A class is registered and an object made that reports it. Pointing AppKit::NSColorClass at
    // that class makes VornValue treat the object as a colour and hand it to the installed
    // converter.
    const n::ClassInfo &colorClass = n::registerClass(QStringLiteral("VornValueTestColor"), &n::NSObject::staticClass(), {});
    struct FakeColor : n::NSObject {
        const n::ClassInfo *cls;
        const n::ClassInfo &objcClass() const override { return *cls; }
    };
    auto color = n::Ref<FakeColor>::adopt(new FakeColor);
    color->cls = &colorClass;
    // The class pointer is saved here, then restored and the converter removed, so later tests see
    // the real colour class and no converter.
    const n::ClassHandle saved = AppKit::NSColorClass;
    AppKit::NSColorClass = colorClass.handle();
    TAV2020::setVornColorConverter([](n::Handle) { return 0x7fff7f00u; });
    const QVariant v = VornValue(color.handle());
    TAV2020::setVornColorConverter(nullptr);
    AppKit::NSColorClass = saved;
    ASSERT_EQ(v.metaType(), QMetaType::fromType<TAV2020::VornColor>());
    // The converter's return value reaches VornColor::value unchanged.
    EXPECT_EQ(v.value<TAV2020::VornColor>().value, 0x7fff7f00u);
}
