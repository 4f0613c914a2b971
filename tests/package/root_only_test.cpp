// The two guards of the tests that need root (common/fixture.h): in a
// user's run they skip; in a run as root (CI's) a test that needs root runs,
// and one whose precondition is unmet fails rather than passing unseen.
#include "common/fixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

bool reached = false;

void needsRoot()
{
    reached = false;
    TM_ROOT_ONLY() << "needs root";
    reached = true;
}

void unmetPrecondition()
{
    reached = false;
    TM_ROOT_REQUIRES(false) << "the precondition is unmet";
    reached = true;
}

void metPrecondition()
{
    reached = false;
    TM_ROOT_REQUIRES(true) << "never shown";
    reached = true;
}

} // namespace

TEST(RootOnlyTests, AsRootTheyRunAndAnUnmetPreconditionFails)
{
    metPrecondition();
    EXPECT_TRUE(reached);
    if (!tmtest::isRoot())
        GTEST_SKIP() << "the run as root is CI's";
    needsRoot();
    EXPECT_TRUE(reached);
    EXPECT_FATAL_FAILURE(unmetPrecondition(), "the precondition is unmet");
    EXPECT_FALSE(reached);
}

TEST(RootOnlyTests, InAUserRunTheySkip)
{
    if (tmtest::isRoot())
        GTEST_SKIP() << "a user's run";
    needsRoot();
    EXPECT_FALSE(reached);
    EXPECT_TRUE(IsSkipped());
    unmetPrecondition();
    EXPECT_FALSE(reached);
}
