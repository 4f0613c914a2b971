// The held item of a run: found again from its held folder, whatever happens
// to the folders above it, and noticed when it is itself replaced.
#include "platform_core/held_item.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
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

// A held item is named by its identity: its present path follows renames
// and moves of the item and of its folders.
TEST(HeldItem, ThePresentPathFollowsRenamesAndMovesOfTheItemAndOfItsFolders)
{
    tmtest::ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "b").c_str(), 0755), 0);
    tmtest::writeFile(dir / "a/item", "x");
    const std::optional<pcore::HeldItem> item = pcore::HeldItem::hold(BytePath(dir / "a/item"));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->presentPath(), BytePath(dir / "a/item"));

    ASSERT_EQ(std::rename((dir / "a/item").c_str(), (dir / "a/renamed").c_str()), 0);
    EXPECT_EQ(item->presentPath(), BytePath(dir / "a/renamed"));
    ASSERT_EQ(std::rename((dir / "a/renamed").c_str(), (dir / "b/moved").c_str()), 0);
    EXPECT_EQ(item->presentPath(), BytePath(dir / "b/moved"));
    ASSERT_EQ(std::rename((dir / "b").c_str(), (dir / "c").c_str()), 0);
    EXPECT_EQ(item->presentPath(), BytePath(dir / "c/moved"));
}

TEST(HeldItem, ThePresentPathIsNothingOnceTheItemIsGoneOrReplaced)
{
    tmtest::ScratchDir dir;
    const std::string path = dir / "item";
    tmtest::writeFile(path, "x");
    const std::optional<pcore::HeldItem> item = pcore::HeldItem::hold(BytePath(path));
    ASSERT_TRUE(item.has_value());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(item->presentPath(), std::nullopt);
    tmtest::writeFile(path, "a new item at the old place");
    EXPECT_EQ(item->presentPath(), std::nullopt);
}

TEST(HeldItem, HoldsALinkItselfAndNothingWhereNoItemIs)
{
    tmtest::ScratchDir dir;
    // A name that looks like the kernel's mark of a deleted item is a name.
    const std::string marked = dir / "report (deleted)";
    tmtest::writeFile(marked, "x");
    const std::string link = dir / "link";
    ASSERT_EQ(::symlink("/nonexistent", link.c_str()), 0);
    for (const std::string &path : {marked, link}) {
        const std::optional<pcore::HeldItem> item = pcore::HeldItem::hold(BytePath(path));
        ASSERT_TRUE(item.has_value()) << path;
        EXPECT_EQ(item->presentPath(), BytePath(path));
    }
    for (const std::string &path : {dir / "missing", std::string(), marked + std::string("\0x", 2)})
        EXPECT_FALSE(pcore::HeldItem::hold(BytePath(path)).has_value()) << path;
}
