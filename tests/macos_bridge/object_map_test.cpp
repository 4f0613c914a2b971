/*
 * Checks NSObjectToVornMap, which maps native handles to QObjects. Registrations on one handle
 * stack up, and lookup answers a weak reference whose target can become null. unregisterObject
 * removes one registration per call, and reverseLookup finds the handle for an object. When
 * unregistering or reverse lookup finds nothing, a line goes to the native log, which the fixture
 * records.
 */
#include "macos_bridge/object_map.h"

#include "native/system_log.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The log observer is installed per test and removed in TearDown, so logged holds only this test's
// lines and no observer outlives the fixture it points to.
class ObjectMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        native::setLogObserver([this](const QString &line) { logged << line; });
    }
    void TearDown() override { native::setLogObserver(nullptr); }

    QStringList logged;
    NSObjectToVornMap map;
};

} // namespace

// Handle 7 is registered twice and lookup answers the first object. It takes three unregisters
// across the two rounds to empty the handle, and none of them logs. Unregistering the unknown
// handle -42 logs one line and leaves count at 0.
TEST_F(ObjectMapTest, TwoRegistrationsOfOneHandle)
{
    QObject first, second;
    EXPECT_FALSE(map.lookup(7).has_value());
    map.registerObject(7, &first);
    map.registerObject(7, &second);
    EXPECT_EQ(map.lookup(7)->data(), &first);

    map.unregisterObject(7); // the later registration goes first
    EXPECT_EQ(map.lookup(7)->data(), &first);
    map.registerObject(7, &second);
    map.unregisterObject(7);
    map.unregisterObject(7);
    EXPECT_FALSE(map.lookup(7).has_value());
    EXPECT_TRUE(logged.isEmpty());

    map.unregisterObject(-42);
    EXPECT_EQ(logged, QStringList{"NSObjectToVornMap.unregister No VornObject was found for NSObject(-42)"});
    EXPECT_EQ(map.count(), 0);
}

// The first lookup caches the pair, so unregistering must drop the cached entry too, or lookup(1)
// would still answer. A reverse lookup that misses returns 0 and logs.
TEST_F(ObjectMapTest, RemovedPairNoLongerAnswersFromTheCache)
{
    QObject delegate;
    map.registerObject(1, &delegate);
    ASSERT_EQ(map.lookup(1)->data(), &delegate); // cached now
    EXPECT_EQ(map.reverseLookup(&delegate), 1);
    map.unregisterObject(1);
    EXPECT_FALSE(map.lookup(1).has_value());
    EXPECT_EQ(map.reverseLookup(&delegate), 0);
    EXPECT_EQ(logged, QStringList{"NSObjectToVornMap.reverseLookup No NSObject was found for VornObject"});
}

// The map holds only weak references. Deleting the target keeps the pair, and count stays 2, but
// lookup then gives a null reference. A reverse lookup of nullptr gives 0.
TEST_F(ObjectMapTest, WeakReferencesOnly)
{
    auto gone = std::make_unique<QObject>();
    QObject live;
    map.registerObject(5, gone.get());
    map.registerObject(6, &live);
    ASSERT_EQ(map.lookup(5)->data(), gone.get());
    gone.reset();
    // The pair stays but its reference has no target, cache or not.
    auto ref = map.lookup(5);
    ASSERT_TRUE(ref.has_value());
    EXPECT_TRUE(ref->isNull());
    EXPECT_EQ(map.count(), 2);
    EXPECT_EQ(map.reverseLookup(&live), 6);
    EXPECT_EQ(map.reverseLookup(nullptr), 0);
}
