// The held item of a run: found again from its held folder, whatever happens
// to the folders above it, and noticed when it is itself replaced.
#include "platform_core/held_item.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using pcore::BytePath;
using pcore::HeldInFolder;

TEST(HeldItem, FolderAboveSwappedForALinkStillLeadsToTheHeldItem)
{
    tmtest::ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "a/item").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "elsewhere/item").c_str(), 0755), 0);

    HeldInFolder held;
    ASSERT_EQ(held.open(BytePath(dir / "a/item")), 0);
    EXPECT_EQ(held.name(), "item");
    EXPECT_EQ(held.realPath().bytes(), dir / "a/item");

    ASSERT_EQ(std::rename((dir / "a").c_str(), (dir / "a.moved").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "a").c_str()), 0);
    EXPECT_TRUE(held.stillInPlace());
    EXPECT_EQ(held.realPath().bytes(), dir / "a.moved/item");

    // The item itself replaced by a link is no longer in place.
    ASSERT_EQ(std::rename((dir / "a.moved/item").c_str(), (dir / "a.moved/old").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "elsewhere/item").c_str(), (dir / "a.moved/item").c_str()), 0);
    EXPECT_FALSE(held.stillInPlace());
}

TEST(HeldItem, RefusesWhatHasNoFolderOrIsNotThere)
{
    tmtest::ScratchDir dir;
    for (const std::string &path : {std::string("/"), std::string("relative/item"), dir / "missing"}) {
        SCOPED_TRACE(path);
        HeldInFolder held;
        EXPECT_NE(held.open(BytePath(path)), 0);
    }
    HeldInFolder none;
    EXPECT_EQ(none.open(BytePath("relative/item")), EINVAL);
    // A final link is held as the link.
    ASSERT_EQ(::symlink("/etc", (dir / "link").c_str()), 0);
    HeldInFolder held;
    ASSERT_EQ(held.open(BytePath(dir / "link")), 0);
    EXPECT_EQ(held.realPath().bytes(), dir / "link");
}
