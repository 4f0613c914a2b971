/*
 * Checks a reference-counted object model against its rules: an object is freed when its last
 * reference goes, and a handle kept from it then resolves to nothing, even when a new object takes
 * the same address. Ref owns one reference, adopting or moving it without a retain and retaining
 * on copy, while autorelease pools nest and each releases only its own objects, the root one once
 * per event-loop pass. Classes are found by name and answer kind and selector queries, NSNumber
 * keeps a type code per factory with C-cast conversions, and containers retain their elements and
 * keep order. Probe and SameAddress make freeing and address reuse visible.
 */
#include "native/autorelease_pool.h"
#include "native/class_lookup.h"
#include "native/class_registry.h"
#include "native/containers.h"
#include "native/error.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstddef>
#include <new>

using namespace native;

namespace {

// Counts its own destruction so tests can see exactly when it is freed.
class Probe : public NSObject {
public:
    // The counter belongs to the test and must outlive the probe.
    explicit Probe(int *deaths) : m_deaths(deaths) {}
    ~Probe() override { ++*m_deaths; }

private:
    int *m_deaths;
};

// Always made in the same block, as an allocator that hands a freed block to
// the next object of its size would.
class SameAddress : public NSObject {
public:
    // Every instance takes the same static block, so an object made after one is freed lands at
    // its address; delete does nothing because the block is never handed back, and the tests keep
    // at most one alive at a time.
    static void *operator new(std::size_t size)
    {
        alignas(std::max_align_t) static unsigned char block[256];
        // A size above the 256-byte block throws bad_alloc instead of overrunning it.
        if (size > sizeof block)
            throw std::bad_alloc();
        return block;
    }
    static void operator delete(void *) {}
};

} // namespace

TEST(ObjectModelRefCount, RetainReleaseFreeAtZero)
{
    int deaths = 0;
    auto *p = new Probe(&deaths);
    // new starts the count at 1 without any Ref.
    EXPECT_EQ(p->retainCount(), 1u);
    p->retain();
    EXPECT_EQ(p->retainCount(), 2u);
    p->release();
    EXPECT_EQ(deaths, 0);
    // A handle taken while the object lives resolves to it; after the last release the same handle
    // must resolve to nullptr.
    const Handle h = handleOf(p);
    EXPECT_EQ(objectOf(h), p);
    p->release();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(objectOf(h), nullptr) << "a freed object's handle must not cast";
}

TEST(ObjectModelHandles, KeptHandleOfAFreedObjectNamesNoNewObjectAtItsAddress)
{
    Ref<SameAddress> first = make<SameAddress>();
    const Handle kept = first.handle();
    const void *address = first.get();
    // Dropping the only reference frees the first object, so the next make reuses its block.
    first = nullptr;
    Ref<SameAddress> second = make<SameAddress>();
    // The assert makes sure the address really is reused, so the checks below test that handles
    // are not addresses.
    ASSERT_EQ(static_cast<const void *>(second.get()), address);
    EXPECT_EQ(objectOf(kept), nullptr);
    EXPECT_EQ(cast<SameAddress>(kept), nullptr);
    // The new object at the same address gets another handle.
    EXPECT_NE(second.handle(), kept);
    EXPECT_EQ(cast<SameAddress>(second.handle()), second.get());
    // Null maps to handle 0.
    EXPECT_EQ(handleOf(nullptr), Handle{0});
}

TEST(ObjectModelRefCount, RefOwnsExactlyOneReference)
{
    int deaths = 0;
    {
        // adopt takes the initial reference as it is, the copy retains (2), and moving into a Ref
        // of the base class hands the reference over (still 2) and empties the source; at scope
        // end both release and the probe dies once.
        auto r = Ref<Probe>::adopt(new Probe(&deaths));
        EXPECT_EQ(r->retainCount(), 1u);
        Ref<Probe> second = r;
        EXPECT_EQ(r->retainCount(), 2u);
        Ref<NSObject> base = std::move(second);
        EXPECT_EQ(r->retainCount(), 2u);
        EXPECT_FALSE(second);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(ObjectModelAutorelease, InnermostPoolReleasesOnEnd)
{
    int deaths = 0;
    Probe *outer = nullptr;
    {
        AutoreleasePool pool;
        outer = new Probe(&deaths);
        outer->autorelease();
        {
            AutoreleasePool inner;
            // Two pools are open here, and the expected depth of 3 counts the root pool as well.
            EXPECT_EQ(AutoreleasePool::depth(), 3u);
            (new Probe(&deaths))->autorelease();
        }
        // Leaving the inner scope drains only the inner pool; the outer probe stays alive until
        // its pool ends.
        EXPECT_EQ(deaths, 1) << "the inner pool releases only its own objects";
        EXPECT_EQ(objectOf(handleOf(outer)), outer);
    }
    EXPECT_EQ(deaths, 2);
}

TEST(ObjectModelAutorelease, RootPoolDrainsOncePerEventLoopPass)
{
    // The zero timer asks the loop to exit, so exec processes pending events and returns, and the
    // probe is expected to be released by then.
    installEventLoopDrain();
    int deaths = 0;
    // autoreleased hands the Ref's reference to the root pool, so nothing dies before the loop
    // runs.
    Ref<Probe>::adopt(new Probe(&deaths)).autoreleased();
    EXPECT_EQ(deaths, 0);
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(deaths, 1);
}

TEST(ObjectModelCast, NilWrongClassAndRightClass)
{
    auto s = make<NSString>(QStringLiteral("x"));
    EXPECT_EQ(cast<NSString>(Handle{0}), nullptr);
    EXPECT_EQ(cast<NSNumber>(s.handle()), nullptr);
    EXPECT_EQ(cast<NSString>(s.handle()), s.get());
    // A number never handed out as a handle must not cast.
    EXPECT_EQ(cast<NSObject>(Handle{12345}), nullptr) << "no object lives there";
}

TEST(ObjectModelClasses, LookupByName)
{
    // Names without a registered class give 0.
    EXPECT_NE(classFromString(QStringLiteral("NSNumber")), 0u);
    EXPECT_EQ(classFromString(QStringLiteral("NSBoolean")), 0u);
    EXPECT_EQ(classFromString(QStringLiteral("NSCFConstantString")), 0u);

    const ClassHandle dict = classFromString(QStringLiteral("NSDictionary"));
    const ClassHandle mdict = classFromString(QStringLiteral("NSMutableDictionary"));
    auto m = make<NSMutableDictionary>();
    auto d = make<NSDictionary>();
    EXPECT_TRUE(m->isKindOfClass(dict));
    EXPECT_TRUE(m->isKindOfClass(mdict));
    EXPECT_FALSE(d->isKindOfClass(mdict));
    // Class handle 0 names no class, so nothing is of its kind.
    EXPECT_FALSE(d->isKindOfClass(ClassHandle{0}));
    EXPECT_TRUE(m->respondsToSelector("setObject:forKey:"));
    EXPECT_TRUE(m->respondsToSelector("count")) << "inherited";
    EXPECT_FALSE(d->respondsToSelector("setObject:forKey:"));
    // classOf gives the class object, which answers class-level selectors.
    EXPECT_TRUE(classOf(dict)->respondsToSelector("dictionaryWithContentsOfURL:error:"));
}

TEST(ObjectModelClasses, OtherFoldersCanRegisterClasses)
{
    // Instances of the new class answer its own selector and those inherited from NSObject, such
    // as retain.
    const ClassInfo &cls = registerClass(QStringLiteral("ObjectModelTestWidget"), &NSObject::staticClass(),
                                         {"frobnicate:"});
    EXPECT_EQ(classFromString(QStringLiteral("ObjectModelTestWidget")), cls.handle());
    EXPECT_TRUE(cls.instancesRespondToSelector("frobnicate:"));
    EXPECT_TRUE(cls.instancesRespondToSelector("retain"));
}

TEST(ObjectModelNumbers, ObjCTypeKeptPerFactory)
{
    struct Case {
        Ref<NSNumber> n;
        const char *type;
    } cases[] = {
        {NSNumber::numberWithChar(-3), "c"},      {NSNumber::numberWithUnsignedChar(3), "C"},
        {NSNumber::numberWithShort(-1), "s"},     {NSNumber::numberWithUnsignedShort(1), "S"},
        {NSNumber::numberWithInt(-7), "i"},       {NSNumber::numberWithUnsignedInt(7), "I"},
        {NSNumber::numberWithLong(-8), "l"},      {NSNumber::numberWithUnsignedLong(8), "L"},
        {NSNumber::numberWithLongLong(-9), "q"},  {NSNumber::numberWithUnsignedLongLong(9), "Q"},
        {NSNumber::numberWithFloat(1.5f), "f"},   {NSNumber::numberWithDouble(2.5), "d"},
        {NSNumber::numberWithBool(true), "c"},
    };
    // The codes are Objective-C type encodings, lower case for signed and upper case for unsigned;
    // numberWithBool also reports "c", and only its class name tells it apart from a char.
    for (const auto &c : cases)
        EXPECT_EQ(c.n->objCType(), QByteArray(c.type)) << c.n->description().toStdString();
    EXPECT_EQ(NSNumber::numberWithBool(true)->className(), QStringLiteral("__NSCFBoolean"));
    EXPECT_NE(NSNumber::numberWithChar(1)->className(), QStringLiteral("__NSCFBoolean"));
}

TEST(ObjectModelNumbers, ConversionsFollowCCasts)
{
    // Conversions act like C casts: short -1 read unsigned is 65535, all ones unsigned read as
    // long long is -1, -2.75 truncates to -2 and 0.1 is non-zero, so true.
    auto minusOne = NSNumber::numberWithShort(-1);
    EXPECT_EQ(minusOne->shortValue(), -1);
    EXPECT_EQ(minusOne->unsignedShortValue(), 65535);
    EXPECT_EQ(NSNumber::numberWithUnsignedLongLong(~0ULL)->longLongValue(), -1);
    EXPECT_EQ(NSNumber::numberWithDouble(-2.75)->intValue(), -2);
    EXPECT_TRUE(NSNumber::numberWithDouble(0.1)->boolValue());
    // isEqual compares values across types: 3 equals 3, but -1 and 2^64-1 differ although their
    // bits match.
    EXPECT_TRUE(NSNumber::numberWithInt(3)->isEqual(NSNumber::numberWithUnsignedLongLong(3).get()));
    EXPECT_FALSE(NSNumber::numberWithInt(-1)->isEqual(NSNumber::numberWithUnsignedLongLong(~0ULL).get()));
}

// Keys go in as zeta, alpha, mid; resetting alpha keeps its place, while removing zeta and adding
// it again puts it last, giving alpha, mid, zeta.
TEST(ObjectModelContainers, DictionaryKeepsInsertionOrderAndReplacesInPlace)
{
    auto d = make<NSMutableDictionary>();
    for (const char *k : {"zeta", "alpha", "mid"})
        d->setObject(make<NSString>(QString::fromLatin1(k)).get(), QString::fromLatin1(k));
    d->setObject(NSNumber::numberWithInt(1).get(), QStringLiteral("alpha"));
    d->removeObjectForKey(QStringLiteral("zeta"));
    d->setObject(NSNull::null(), QStringLiteral("zeta"));
    auto keys = d->allKeys();
    ASSERT_EQ(keys->count(), 3u);
    EXPECT_EQ(cast<NSString>(keys->objectAtIndex(0))->string(), QStringLiteral("alpha"));
    EXPECT_EQ(cast<NSString>(keys->objectAtIndex(1))->string(), QStringLiteral("mid"));
    EXPECT_EQ(cast<NSString>(keys->objectAtIndex(2))->string(), QStringLiteral("zeta"));
    EXPECT_EQ(cast<NSNumber>(d->objectForKey(QStringLiteral("alpha")))->intValue(), 1);
    // Looking up with an NSString object and with a QString must find the same entry.
    EXPECT_EQ(d->objectForKey(make<NSString>(QStringLiteral("mid")).get()),
              d->objectForKey(QStringLiteral("mid")));
    EXPECT_EQ(d->objectForKey(QStringLiteral("none")), nullptr);
}

TEST(ObjectModelContainers, ElementsFreedWithContainerAndNilRefused)
{
    int deaths = 0;
    {
        auto a = make<NSMutableArray>();
        auto p = Ref<Probe>::adopt(new Probe(&deaths));
        // addObject retains (count 2 with the Ref) and refuses nil; the copy retains again (3) and
        // is not mutable; out-of-range indexes give nullptr and false. Leaving the scope releases
        // everything, so the probe dies once.
        EXPECT_TRUE(a->addObject(p.get()));
        EXPECT_FALSE(a->addObject(nullptr));
        EXPECT_EQ(p->retainCount(), 2u);
        auto copy = Ref<NSArray>::adopt(static_cast<NSArray *>(a->copy()));
        EXPECT_EQ(p->retainCount(), 3u);
        EXPECT_FALSE(copy->isKindOfClass(NSMutableArray::staticClass()));
        EXPECT_EQ(a->objectAtIndex(5), nullptr);
        EXPECT_FALSE(a->removeObjectAtIndex(5));
    }
    EXPECT_EQ(deaths, 1);
}

TEST(ObjectModelValues, UrlsAndErrors)
{
    auto file = NSURL::fileURLWithPath(QStringLiteral("/tmp/a b.txt"));
    EXPECT_TRUE(file->isFileURL());
    // absoluteString percent-encodes the space while path() gives it decoded; the true flag marks
    // a directory and adds the trailing slash.
    EXPECT_EQ(file->absoluteString(), QStringLiteral("file:///tmp/a%20b.txt"));
    EXPECT_EQ(file->path(), QStringLiteral("/tmp/a b.txt"));
    EXPECT_EQ(file->lastPathComponent(), QStringLiteral("a b.txt"));
    EXPECT_EQ(NSURL::fileURLWithPath(QStringLiteral("/tmp/d"), true)->absoluteString(),
              QStringLiteral("file:///tmp/d/"));
    auto web = NSURL::URLWithString(QStringLiteral("https://example.org/x?y=1"));
    ASSERT_TRUE(web);
    EXPECT_FALSE(web->isFileURL());
    EXPECT_EQ(web->absoluteString(), QStringLiteral("https://example.org/x?y=1"));

    // Without a description, localizedDescription builds the generic text from domain and code.
    auto plain = NSError::errorWithDomain(NSPOSIXErrorDomain, 2);
    EXPECT_EQ(plain->localizedDescription(),
              QStringLiteral("The operation couldn\u2019t be completed. (NSPOSIXErrorDomain error 2.)"));
    auto described = NSError::errorWithDescription(NSCocoaErrorDomain, 260, QStringLiteral("No such file"));
    EXPECT_EQ(described->localizedDescription(), QStringLiteral("No such file"));
    EXPECT_EQ(described->code(), 260);
}

TEST(ObjectModelValues, TextsReadAsBooleansByTheirFirstSignificantCharacter)
{
    // The cases fit one rule: whitespace, one sign and leading zeros are skipped, then Y, y, T, t
    // or a digit 1 to 9 reads as true and anything else, or nothing, as false; so "0009" is true,
    // while "000", a lone "+" and "x1" are false.
    const std::pair<const char *, bool> cases[] = {
        {"YES", true}, {"yes", true}, {"true", true}, {"T", true}, {" +02", true}, {"-7", true},
        {"0009", true}, {"no", false}, {"false", false}, {"0", false}, {"", false},
        {"  ", false}, {"+", false}, {"000", false}, {"x1", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(native::NSString(QString::fromLatin1(text)).boolValue(), expected) << text;
}
