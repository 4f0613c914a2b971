/*
 * Checks the Foundation helper functions that bridge Qt values and native objects: string
 * conversion, property-list text in both directions with an error out-parameter, dictionaries
 * loaded from a URL, operating-system version parsing and comparison, geometry constructors, and
 * cached class and singleton lookups. The fixture runs Foundation::init before each test and owns
 * an autorelease pool, so objects handed back autoreleased stay alive until the test ends. The two
 * FoundationCachedClasses tests use no fixture and count native class lookups to see what the
 * caches save.
 */
#include "macos_bridge/cached_classes.h"
#include "macos_bridge/foundation_functions.h"
#include "macos_bridge/geometry.h"
#include "native/autorelease_pool.h"
#include "native/class_lookup.h"
#include "native/containers.h"
#include "native/error.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

namespace n = native;

namespace {

// The pool member is built before SetUp runs and destroyed after the test body, so every
// autoreleased result can still be used in the assertions.
class FoundationFunctions : public ::testing::Test {
protected:
    void SetUp() override { Foundation::init(); }
    n::AutoreleasePool pool;
};

} // namespace

TEST_F(FoundationFunctions, NativeStrings)
{
    auto *plain = n::cast<n::NSString>(Foundation::NSString(QStringLiteral("h\u00e9llo")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->string(), QStringLiteral("h\u00e9llo"));
    // The byte array has a NUL at index 2, and the expected text stops there, giving "ab". Bytes
    // that are not valid text give the null handle 0 instead of an object.
    auto *cut = n::cast<n::NSString>(Foundation::NSString(QByteArray("ab\0cd", 5)));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->string(), QStringLiteral("ab"));
    EXPECT_EQ(Foundation::NSString(QByteArray("\xff\xfe bad")), 0u);
    // A retain count of 1 means the caller owns none of the returned string, so releasing it would
    // free an object the pool still holds.
    EXPECT_EQ(plain->retainCount(), 1u) << "held by the pool only";
}

TEST_F(FoundationFunctions, SerialiseAndReadBackMutable)
{
    auto root = n::make<n::NSMutableDictionary>();
    auto list = n::make<n::NSArray>(std::vector<n::Ref<n::NSObject>>{n::make<n::NSString>(QStringLiteral("x"))});
    root->setObject(list.get(), QStringLiteral("list"));
    root->setObject(n::NSNumber::numberWithInt(3).get(), QStringLiteral("three"));

    n::Handle error = 0;
    const QByteArray data = Foundation::NSDictionaryToString(root.handle(), 100, &error);
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(error, 0u);
    // The true argument asks for mutable containers. The test expects the nested array to come
    // back mutable too, and with false the top level is not mutable.
    const n::Handle back = Foundation::NSDictionaryFromString(data, true, 100, &error);
    auto *dict = n::cast<n::NSMutableDictionary>(back);
    ASSERT_TRUE(dict);
    EXPECT_TRUE(dict->isEqual(root.get()));
    EXPECT_TRUE(n::cast<n::NSMutableArray>(dict->objectForKey(QStringLiteral("list"))));
    EXPECT_FALSE(n::cast<n::NSMutableDictionary>(Foundation::NSDictionaryFromString(data, false, 100, &error)));
}

TEST_F(FoundationFunctions, FailuresSetTheErrorReference)
{
    n::Handle error = 0;
    // The empty text returns 0 and leaves error at 0. Unreadable text stores an NSError, and a
    // dictionary that holds NSNull cannot be written.
    EXPECT_EQ(Foundation::NSDictionaryFromString(QByteArray(), true, 100, &error), 0u);
    EXPECT_EQ(error, 0u) << "an empty text is answered before anything is parsed";

    EXPECT_EQ(Foundation::NSDictionaryFromString("not a plist", false, 100, &error), 0u);
    EXPECT_TRUE(n::cast<n::NSError>(error));

    // Resetting error first means the NSError checked below can only have come from the
    // NSDictionaryToString call.
    error = 0;
    auto withNull = n::make<n::NSMutableDictionary>();
    withNull->setObject(n::NSNull::null(), QStringLiteral("n"));
    EXPECT_TRUE(Foundation::NSDictionaryToString(withNull.handle(), 100, &error).isEmpty());
    EXPECT_TRUE(n::cast<n::NSError>(error));
}

TEST_F(FoundationFunctions, DictionaryFromUrl)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "d.plist", "<plist><dict><key>a</key><integer>1</integer></dict></plist>");
    auto url = n::NSURL::fileURLWithPath(QString::fromStdString(dir / "d.plist"));
    n::Handle error = 0;
    // NSDictionaryClass is called as a function while NSMutableDictionaryClass is read as a
    // variable that init fills. The class passed in decides whether the loaded dictionary is
    // mutable.
    const n::Handle d = Foundation::NSDictionaryWithURL(Foundation::NSDictionaryClass(), url.handle(), &error);
    ASSERT_TRUE(n::cast<n::NSDictionary>(d));
    EXPECT_FALSE(n::cast<n::NSMutableDictionary>(d));
    EXPECT_TRUE(n::cast<n::NSMutableDictionary>(
        Foundation::NSDictionaryWithURL(Foundation::NSMutableDictionaryClass, url.handle(), &error)));

    auto missing = n::NSURL::fileURLWithPath(QString::fromStdString(dir / "none.plist"));
    EXPECT_EQ(Foundation::NSDictionaryWithURL(Foundation::NSDictionaryClass(), missing.handle(), &error), 0u);
    ASSERT_TRUE(n::cast<n::NSError>(error));
    EXPECT_EQ(n::cast<n::NSError>(error)->code(), 260);

    // A display name is only given for a URL whose file exists. A missing file and the null handle
    // both give an empty QString.
    EXPECT_EQ(Foundation::NSURLDisplayName(missing.handle()), QString());
    EXPECT_EQ(Foundation::NSURLDisplayName(url.handle()), QStringLiteral("d.plist"));
    EXPECT_EQ(Foundation::NSURLDisplayName(0), QString());
}

// From the cases: missing parts count as 0 ("11" gives 11.0.0), an empty part is 0 ("12..3" gives
// 12.0.3), trailing letters are dropped ("7beta" gives 7), a non-numeric part is 0 ("x" gives 0),
// and a fourth part is ignored.
TEST_F(FoundationFunctions, VersionParsing)
{
    const struct {
        const char *text;
        std::int64_t major, minor, patch;
    } cases[] = {
        {"10.14.6.1", 10, 14, 6}, {"11", 11, 0, 0}, {"11.2", 11, 2, 0}, {"", 0, 0, 0},
        {"12..3", 12, 0, 3},      {"10.15.7beta", 10, 15, 7}, {"x.2.1", 0, 2, 1}, {"13.0.1", 13, 0, 1},
    };
    for (const auto &c : cases) {
        const auto v = Foundation::NSMakeOperatingSystemVersionFromString(QString::fromLatin1(c.text));
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
    }
}

TEST_F(FoundationFunctions, VersionComparison)
{
    const struct {
        Foundation::NSOperatingSystemVersion have;
        std::int64_t major, minor, patch;
        bool atLeast;
    } cases[] = {
        {{11, 2, 0}, 11, 2, 0, true},    {{11, 2, 0}, 11, 2, 1, false}, {{10, 16, 0}, 10, 15, 7, true},
        {{10, 16, 0}, 11, 0, 0, false},  {{11, 0, 0}, 10, 16, 0, true}, {{12, 7, 3}, 12, 10, 0, false},
        {{10, 100, 0}, 10, 1, 0, false}, // a component of 100 counts as 00
        {{0, 0, 0}, 0, 0, 0, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Foundation::NSOperatingSystemIsAtLeastVersion(c.have, c.major, c.minor, c.patch), c.atLeast)
            << c.have.major << "." << c.have.minor << "." << c.have.patch << " vs " << c.major << "." << c.minor
            << "." << c.patch;
}

// NSMakeRect takes x, y, width, height in that order. The conversion to a Qt rectangle and back
// keeps the height.
TEST(FoundationGeometry, FieldsInArgumentOrder)
{
    const auto r = Foundation::NSMakeRect(1, 2, 3, 4);
    EXPECT_EQ(r.origin.x, 1);
    EXPECT_EQ(r.origin.y, 2);
    EXPECT_EQ(r.size.width, 3);
    EXPECT_EQ(r.size.height, 4);
    const auto s = Foundation::NSMakeSize(-1.5, 0.25);
    EXPECT_EQ(s.width, -1.5);
    EXPECT_EQ(s.height, 0.25);
    EXPECT_EQ(Foundation::NSRectFromQt(r.toQt()).size.height, 4);
}

// classLookupCount counts native class lookups. The first NSBooleanClass call makes at most one
// lookup and answers 0, and the second makes none.
TEST(FoundationCachedClasses, LookUpOnceAndCacheEvenNil)
{
    const std::size_t before = n::classLookupCount();
    EXPECT_EQ(Foundation::NSBooleanClass(), 0u);
    const std::size_t afterFirst = n::classLookupCount();
    EXPECT_LE(afterFirst, before + 1);
    EXPECT_EQ(Foundation::NSBooleanClass(), 0u);
    EXPECT_EQ(n::classLookupCount(), afterFirst) << "a nil answer is cached too";

    // Asking for the current process info fills the NSProcessInfo class cache, so the class query
    // afterwards makes no new lookup. Repeated singleton calls return the same handle.
    const n::Handle info = Foundation::NSProcessInfoCurrent();
    EXPECT_NE(info, 0u);
    const std::size_t afterInfo = n::classLookupCount();
    EXPECT_NE(Foundation::NSProcessInfoClass(), 0u);
    EXPECT_EQ(n::classLookupCount(), afterInfo) << "the class cache filled on the way";
    EXPECT_EQ(Foundation::NSProcessInfoCurrent(), info);

    EXPECT_NE(Foundation::NSUserDefaultsStandard(), 0u);
    EXPECT_NE(Foundation::NSFileManagerDefaultManager(), 0u);
    EXPECT_EQ(Foundation::NSFileManagerDefaultManager(), Foundation::NSFileManagerDefaultManager());
    EXPECT_EQ(Foundation::NSUIntegerMax, ~std::uint64_t{0});
}

TEST(FoundationCachedClasses, InitFillsTheModuleClasses)
{
    // Clearing NSNumberClass first shows that init fills it again, even though the fixture-less
    // test could find it already set by earlier tests.
    Foundation::NSNumberClass = 0; // as before start-up
    Foundation::init();
    EXPECT_EQ(Foundation::NSNumberClass, n::classFromString(QStringLiteral("NSNumber")));
    EXPECT_NE(Foundation::NSMutableDictionaryClass, 0u);
    EXPECT_NE(Foundation::NSNullClass, 0u);
    AppKit::init(); // works without the GUI layer; unregistered classes stay 0
    EXPECT_EQ(AppKit::NSGraphicsContextClass, n::classFromString(QStringLiteral("NSGraphicsContext")));
}
