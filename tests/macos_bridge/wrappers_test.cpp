/*
 * Checks the wrapper classes OSObject, NSDictionary, NSMutableDictionary, NSArray and
 * NSMutableArray that sit over native handles. It covers reference counting, answers for the null
 * handle, copies, values and keys, the wrapper kind of nested containers, the cancel hooks, deep
 * clones and loading from files. The fixture runs Foundation::init and owns an autorelease pool.
 * Retain counts and live-object counts show who owns each native object.
 */
#include "macos_bridge/cached_classes.h"
#include "macos_bridge/native_containers.h"
#include "native/autorelease_pool.h"
#include "native/containers.h"
#include "native/exceptions.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <QFile>

namespace n = native;

namespace {

// Counts its own destruction.
class Probe : public n::NSObject {
public:
    // Keeps a pointer to a counter owned by the test. The counter must outlive the Probe, because
    // the destructor increments it.
    explicit Probe(int *deaths) : m_deaths(deaths) {}
    ~Probe() override { ++*m_deaths; }

private:
    int *m_deaths;
};

class WrapperTest : public ::testing::Test {
protected:
    void SetUp() override { Foundation::init(); }
    n::AutoreleasePool pool;
};

// Returns a Ref that owns a new NSString. Tests pass its handle to containers, which keep the
// string alive after the temporary Ref is gone.
n::Ref<n::NSString> str(const char *s)
{
    return n::make<n::NSString>(QString::fromUtf8(s));
}

} // namespace

// Counts: new gives 1, a retains to 2, b to 3, and b's end drops back to 2. The explicit release
// leaves 1, held only by a. setHandle with the same handle keeps 1, so the new handle is retained
// before the old one is released. The end of a drops the count to 0, and the Probe dies.
TEST_F(WrapperTest, OSObjectTakesAndGivesBackOneReference)
{
    int deaths = 0;
    auto *obj = new Probe(&deaths);
    {
        OSObject a(n::handleOf(obj));
        EXPECT_EQ(obj->retainCount(), 2u);
        {
            OSObject b(n::handleOf(obj));
            EXPECT_EQ(obj->retainCount(), 3u);
        }
        EXPECT_EQ(obj->retainCount(), 2u);
        obj->release(); // our creation reference: the wrapper keeps it alive
        EXPECT_EQ(deaths, 0);
        a.setHandle(a.handle()); // the same handle again: never freed in between
        EXPECT_EQ(obj->retainCount(), 1u);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

// adopt takes the creation reference without retaining, so each starts at 1. w raises first to 2,
// and setHandle(second) releases first back to 1 and raises second to 2. setHandle(0) releases
// second to 1 and leaves the handle 0.
TEST_F(WrapperTest, OSObjectReplaceAndEmpty)
{
    int deaths = 0;
    auto first = n::Ref<Probe>::adopt(new Probe(&deaths));
    auto second = n::Ref<Probe>::adopt(new Probe(&deaths));
    OSObject w(first.handle());
    w.setHandle(second.handle());
    EXPECT_EQ(first->retainCount(), 1u);
    EXPECT_EQ(second->retainCount(), 2u);
    w.setHandle(0);
    EXPECT_EQ(w.handle(), 0u);
    EXPECT_EQ(second->retainCount(), 1u);
    OSObject empty(0);
    EXPECT_EQ(empty.handle(), 0u);
}

// A wrapper over handle 0 answers like an empty container: count 0, invalid QVariants, handle 0
// and index −1. allKeys still returns a non-null wrapper that holds no keys.
TEST_F(WrapperTest, EmptyWrappersAnswerLikeEmptyContainers)
{
    NSDictionary d(0);
    EXPECT_EQ(d.count(), 0);
    EXPECT_FALSE(d.value(QStringLiteral("k")).isValid());
    EXPECT_FALSE(d.hasKey(QStringLiteral("k")));
    EXPECT_EQ(d.objectForKey(QStringLiteral("k")), 0u);
    auto keys = d.allKeys();
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->count(), 0u);
    NSArray a(0);
    EXPECT_EQ(a.indexOfString(QStringLiteral("x")), -1);
    EXPECT_FALSE(a.objectAtIndex(0).isValid());
}

// Draining the pool removes objects held only by autorelease, so each retain count of 1 shows that
// the wrapper alone owns the object made by the factory, copy or mutableCopy. Comparing
// liveObjectCount with its start shows that all of them were freed with their wrappers.
TEST_F(WrapperTest, CopiesAreOwnedOnlyByTheirWrappers)
{
    const std::size_t before = n::liveObjectCount();
    {
        auto source = NSMutableDictionary::createWithCapacity(5);
        source->setValue(QStringLiteral("a"), str("x").handle());
        pool.drain();
        auto *native = n::objectOf(source->handle());
        ASSERT_TRUE(native);
        EXPECT_EQ(native->retainCount(), 1u) << "the factory's object is held by the wrapper alone";

        auto mcopy = source->mutableCopy();
        auto copy = source->copy();
        EXPECT_EQ(n::objectOf(mcopy->handle())->retainCount(), 1u);
        EXPECT_EQ(n::objectOf(copy->handle())->retainCount(), 1u);
        EXPECT_NE(mcopy->handle(), source->handle());

        auto list = NSMutableArray::createWithCapacity(2);
        list->addObject(str("y").handle());
        auto lcopy = list->copy();
        auto lmcopy = lcopy->mutableCopy();
        EXPECT_EQ(n::objectOf(lcopy->handle())->retainCount(), 1u);
        EXPECT_EQ(n::objectOf(lmcopy->handle())->retainCount(), 1u);
        pool.drain();
    }
    pool.drain();
    EXPECT_EQ(n::liveObjectCount(), before) << "every native object died with its wrapper";
}

// A key stored with NSNull counts as present, and objectForKey gives the NSNull handle. A missing
// key gives an invalid QVariant. After remove only "text" is left.
TEST_F(WrapperTest, ValuesAndKeys)
{
    auto d = NSMutableDictionary::createWithCapacity(2);
    d->setValue(QStringLiteral("text"), str("v").handle());
    d->setValue(QStringLiteral("null"), n::handleOf(n::NSNull::null()));
    EXPECT_EQ(d->value(QStringLiteral("text")).toString(), QStringLiteral("v"));
    EXPECT_FALSE(d->value(QStringLiteral("missing")).isValid());
    EXPECT_TRUE(d->hasKey(QStringLiteral("null"))) << "a key stored with NSNull is present";
    EXPECT_EQ(d->objectForKey(QStringLiteral("null")), n::handleOf(n::NSNull::null()));
    EXPECT_EQ(d->allKeys()->indexOfString(QStringLiteral("null")), 1);
    d->remove(QStringLiteral("null"));
    EXPECT_EQ(d->count(), 1);
}

// The same native dictionary comes back wrapped as plain NSDictionary when read through NSArray,
// and as NSMutableDictionary when read through NSMutableArray. Both wrappers share the object, so
// a change through one shows in inner.
TEST_F(WrapperTest, NestedContainersComeBackAsWrappersOfTheRightKind)
{
    auto inner = n::make<n::NSMutableDictionary>();
    inner->setObject(str("deep").get(), QStringLiteral("k"));
    auto list = NSMutableArray::createWithCapacity(1);
    list->addObject(inner.handle());

    NSArray plain(list->handle());
    const QVariant viaArray = plain.objectAtIndex(0);
    auto asDict = viaArray.value<std::shared_ptr<NSDictionary>>();
    ASSERT_TRUE(asDict);
    EXPECT_FALSE(std::dynamic_pointer_cast<NSMutableDictionary>(asDict)) << "NSArray reads plain NSDictionary";
    EXPECT_EQ(asDict->value(QStringLiteral("k")).toString(), QStringLiteral("deep"));

    auto asMutable = std::dynamic_pointer_cast<NSMutableDictionary>(
        list->objectAtIndex(0).value<std::shared_ptr<NSDictionary>>());
    ASSERT_TRUE(asMutable) << "NSMutableArray reads NSMutableDictionary";
    asMutable->setValue(QStringLiteral("added"), str("seen").handle());
    EXPECT_TRUE(inner->objectForKey(QStringLiteral("added"))) << "a change through one wrapper shows in the object";
}

// Trace: [a,b,b], and "b" is found at 1 while "B" is not, so the match is case-sensitive.
// Replacing index 0 gives [c,b,b], and removing index 1 gives [c,b]. indexOfObject finds a new "b"
// string at 1, so it compares by value, not identity.
TEST_F(WrapperTest, IndexOfStringFindsTheFirstEqualText)
{
    auto list = NSMutableArray::createWithCapacity(3);
    for (const char *s : {"a", "b", "b"})
        list->addObject(str(s).handle());
    EXPECT_EQ(list->indexOfString(QStringLiteral("b")), 1);
    EXPECT_EQ(list->indexOfString(QStringLiteral("B")), -1);
    EXPECT_EQ(list->stringAtIndex(2), QStringLiteral("b"));
    list->replaceObjectAtIndex(0, str("c").handle());
    list->removeObjectAtIndex(1);
    EXPECT_EQ(list->count(), 2u);
    EXPECT_EQ(list->stringAtIndex(0), QStringLiteral("c"));
    EXPECT_EQ(list->indexOfObject(str("b").handle()), 1u);
}

namespace {

// A subclass that vetoes every change and records what it was asked.
class VetoDictionary : public NSMutableDictionary {
public:
    using NSMutableDictionary::NSMutableDictionary;
    // Names of the asked changes in call order: "set:", "remove:" or "merge", with the key where
    // there is one.
    QStringList asked;

protected:
    // Returning true cancels the removal. The test expects removeAll to ask this hook too, once,
    // with an empty key.
    bool cancelRemove(const QString &key) override
    {
        asked << QStringLiteral("remove:") + key;
        return true;
    }
    bool cancelValueSet(const QString &key, native::Handle) override
    {
        asked << QStringLiteral("set:") + key;
        return true;
    }
    bool cancelMergeIn(const NSDictionary *) override
    {
        asked << QStringLiteral("merge");
        return true;
    }
};

class VetoArray : public NSMutableArray {
public:
    using NSMutableArray::NSMutableArray;
    QStringList asked;

protected:
    // The index hooks receive the position the change would touch, recorded as "remove:0" or
    // "replace:0". Every hook returns true, so the array is never changed.
    bool cancelRemove(std::uint64_t i) override
    {
        asked << QStringLiteral("remove:%1").arg(i);
        return true;
    }
    bool cancelAdd(native::Handle) override
    {
        asked << QStringLiteral("add");
        return true;
    }
    bool cancelReplace(std::uint64_t i, native::Handle) override
    {
        asked << QStringLiteral("replace:%1").arg(i);
        return true;
    }
};

} // namespace

// Every change is cancelled: the dictionary keeps its one entry and the array keeps ["a"]. The
// asked lists show each hook was consulted exactly once, in call order.
TEST_F(WrapperTest, VetoHooksStopEveryChange)
{
    auto nd = n::make<n::NSMutableDictionary>();
    nd->setObject(str("1").get(), QStringLiteral("one"));
    VetoDictionary d(nd.handle());
    auto other = NSMutableDictionary::createWithCapacity(1);
    other->setValue(QStringLiteral("two"), str("2").handle());

    d.setValue(QStringLiteral("x"), str("x").handle());
    d.remove(QStringLiteral("one"));
    d.removeAll();
    d.mergeIn(other.get());
    EXPECT_EQ(nd->count(), 1u);
    EXPECT_EQ(d.asked, QStringList({QStringLiteral("set:x"), QStringLiteral("remove:one"),
                                    QStringLiteral("remove:"), QStringLiteral("merge")}));

    auto na = n::make<n::NSMutableArray>();
    na->addObject(str("a").get());
    VetoArray a(na.handle());
    a.addObject(str("b").handle());
    a.removeObjectAtIndex(0);
    a.replaceObjectAtIndex(0, str("c").handle());
    EXPECT_EQ(na->count(), 1u);
    EXPECT_EQ(a.stringAtIndex(0), QStringLiteral("a"));
    EXPECT_EQ(a.asked, QStringList({QStringLiteral("add"), QStringLiteral("remove:0"), QStringLiteral("replace:0")}));
}

// mergeIn overwrites existing keys and adds new ones: "a" becomes "replaced", "b" is added, and
// count is 2. A null source throws NilObjectException.
TEST_F(WrapperTest, WithoutVetoChangesAreMade)
{
    auto d = NSMutableDictionary::createWithCapacity(2);
    d->setValue(QStringLiteral("a"), str("1").handle());
    auto other = NSMutableDictionary::createWithCapacity(2);
    other->setValue(QStringLiteral("a"), str("replaced").handle());
    other->setValue(QStringLiteral("b"), str("2").handle());
    d->mergeIn(other.get());
    EXPECT_EQ(d->value(QStringLiteral("a")).toString(), QStringLiteral("replaced"));
    EXPECT_EQ(d->count(), 2);
    EXPECT_THROW(d->mergeIn(nullptr), n::NilObjectException);
    d->removeAll();
    EXPECT_EQ(d->count(), 0);
}

// The nested dictionary is stored as an immutable copy, yet the clone must give a mutable copy of
// it. Changing it leaves the source's nested value at "v". An NSNull value makes clone fail, with
// an error text that names CFNull.
TEST_F(WrapperTest, CloneIsDeepAndMutableOrFailsWithTheReason)
{
    auto d = NSMutableDictionary::createWithCapacity(2);
    auto nested = NSMutableDictionary::createWithCapacity(1);
    nested->setValue(QStringLiteral("k"), str("v").handle());
    d->setValue(QStringLiteral("nested"), nested->copy()->handle());

    QString error;
    auto clone = d->clone(error);
    ASSERT_TRUE(clone) << error.toStdString();
    EXPECT_NE(clone->handle(), d->handle());
    auto clonedNested = std::dynamic_pointer_cast<NSMutableDictionary>(
        clone->value(QStringLiteral("nested")).value<std::shared_ptr<NSDictionary>>());
    ASSERT_TRUE(clonedNested) << "nested dictionaries of a clone are mutable";
    clonedNested->setValue(QStringLiteral("k"), str("changed").handle());
    EXPECT_EQ(nested->value(QStringLiteral("k")).toString(), QStringLiteral("v")) << "independent of the source";

    d->setValue(QStringLiteral("null"), n::handleOf(n::NSNull::null()));
    EXPECT_FALSE(d->clone(error));
    EXPECT_TRUE(error.contains(QLatin1String("CFNull"))) << error.toStdString();
}

// For a missing file, the array factories return null and set error to an empty string, while
// NSDictionary gives a "no such file" message. An empty QFileInfo throws. A file that holds an
// array is refused as a dictionary with an error text, and arrays nested in a mutable dictionary
// come back as mutable arrays.
TEST_F(WrapperTest, FilesThatAreMissingOrWrong)
{
    tmtest::ScratchDir dir;
    const QFileInfo missing(QString::fromStdString(dir / "missing.plist"));
    QString error = QStringLiteral("untouched");
    EXPECT_FALSE(NSArray::createWithFile(missing, error));
    EXPECT_EQ(error, QString());
    error = QStringLiteral("untouched");
    EXPECT_FALSE(NSMutableArray::createWithFile(missing, error));
    EXPECT_EQ(error, QString());
    EXPECT_FALSE(NSMutableDictionary::createWithFile(missing));
    EXPECT_FALSE(NSDictionary::createWithFile(missing, error));
    EXPECT_TRUE(error.contains(QLatin1String("no such file"))) << error.toStdString();
    EXPECT_THROW(NSDictionary::createWithFile(QFileInfo(), error), n::NilObjectException);

    tmtest::writeFile(dir / "list.plist", "<plist><array><string>a</string><dict/></array></plist>");
    const QFileInfo listFile(QString::fromStdString(dir / "list.plist"));
    auto list = NSMutableArray::createWithFile(listFile, error);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->stringAtIndex(0), QStringLiteral("a"));
    EXPECT_FALSE(NSDictionary::createWithFile(listFile, error)) << "an array is no dictionary";
    EXPECT_FALSE(error.isEmpty());

    tmtest::writeFile(dir / "dict.plist", "<plist><dict><key>k</key><array/></dict></plist>");
    auto dict = NSMutableDictionary::createWithFile(QFileInfo(QString::fromStdString(dir / "dict.plist")));
    ASSERT_TRUE(dict);
    EXPECT_TRUE(std::dynamic_pointer_cast<NSMutableArray>(
        dict->value(QStringLiteral("k")).value<std::shared_ptr<NSArray>>()));
}
