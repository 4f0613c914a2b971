// References that follow an item, or keep its path.
#include "macos_bridge/folderitem_reference.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using tmtest::ScratchDir;

namespace {

// Wraps a std::string in a BytePath so that expectations compare the same type that the reference
// returns.
pcore::BytePath q(const std::string &path)
{
    return pcore::BytePath(path);
}

} // namespace

// The item moves to another folder, and then that folder is renamed. The reference must find the
// item after each change, while originalPath keeps the construction path. The parent it hands out
// has no originalPath of its own.
TEST(FolderitemReference, FollowsTheItemAndItsFolder)
{
    ScratchDir dir;
    mkdir((dir / "a").c_str(), 0755);
    mkdir((dir / "b").c_str(), 0755);
    tmtest::writeFile(dir / "a/item", "x");
    folderitemReference ref(q(dir / "a/item"), false);

    ASSERT_EQ(rename((dir / "a/item").c_str(), (dir / "b/renamed").c_str()), 0);
    EXPECT_EQ(ref.nativePath(), q(dir / "b/renamed"));
    ASSERT_EQ(rename((dir / "b").c_str(), (dir / "c").c_str()), 0);
    EXPECT_EQ(ref.folderitemValue(), q(dir / "c/renamed"));
    EXPECT_EQ(ref.name(), "renamed");
    EXPECT_EQ(ref.displayName(), "renamed");
    EXPECT_EQ(ref.originalPath, q(dir / "a/item"));
    auto parent = ref.parent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->nativePath(), q(dir / "c"));
    EXPECT_TRUE(parent->originalPath.empty());
    // The error is set to "stale" beforehand so the test can see that a successful isValid clears
    // it.
    QString error = "stale";
    EXPECT_TRUE(ref.isValid(error));
    EXPECT_TRUE(error.isEmpty());
}

// Once the item is deleted, every path-giving call answers empty, nullopt or null. The name is
// still kept from before.
TEST(FolderitemReference, ADeletedItemIsGoneAndAReplacementIsNoticed)
{
    ScratchDir dir;
    const std::string path = dir / "item";
    tmtest::writeFile(path, "x");
    folderitemReference ref(q(path), false);
    ASSERT_EQ(unlink(path.c_str()), 0);
    QString error;
    EXPECT_FALSE(ref.isValid(error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ref.nativePath(), pcore::BytePath());
    EXPECT_EQ(ref.folderitemValue(), std::nullopt);
    EXPECT_EQ(ref.parent(), nullptr);
    EXPECT_EQ(ref.name(), "item");

    // A new item at the old place is found by its path, but is not the item.
    tmtest::writeFile(path, "another");
    // nativePath now resolves to the path because a file exists there, yet isValid stays false
    // because it is a different item.
    EXPECT_EQ(ref.nativePath(), q(path));
    EXPECT_FALSE(ref.isValid(error));
}

// With true as the second argument the reference is fixed: it keeps its construction path after
// the file moves, and isValid is false. A followed reference made where nothing exists keeps its
// path and becomes valid once a file appears there, but it does not follow that file when it is
// renamed.
TEST(FolderitemReference, FixedPathsAndPathsOfNothingAreKeptAsTheyAre)
{
    ScratchDir dir;
    tmtest::writeFile(dir / "fixed", "x");
    folderitemReference fixed(q(dir / "fixed"), true);
    ASSERT_EQ(rename((dir / "fixed").c_str(), (dir / "moved").c_str()), 0);
    EXPECT_EQ(fixed.nativePath(), q(dir / "fixed"));
    EXPECT_EQ(fixed.folderitemValue(), q(dir / "fixed"));
    QString error;
    EXPECT_FALSE(fixed.isValid(error));

    folderitemReference later(q(dir / "later"), false);
    EXPECT_EQ(later.nativePath(), q(dir / "later"));
    tmtest::writeFile(dir / "later", "now here");
    EXPECT_TRUE(later.isValid(error));
    ASSERT_EQ(rename((dir / "later").c_str(), (dir / "elsewhere").c_str()), 0);
    EXPECT_EQ(later.nativePath(), q(dir / "later")) << "a path of nothing is never followed";
}

TEST(FolderitemReference, TheRootHasAnEmptyParent)
{
    // The root's parent is an object, not null, but it is empty: handle 0, an empty path and no
    // value.
    folderitemReference root(pcore::BytePath("/"), false);
    auto parent = root.parent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->handle(), 0u);
    EXPECT_EQ(parent->nativePath(), pcore::BytePath());
    EXPECT_EQ(parent->folderitemValue(), std::nullopt);
}

TEST(FolderitemReference, APathWhereNothingEverWasIsNoItemUntilOneIsMade)
{
    ScratchDir dir;
    // Nothing exists at this path yet. The followed reference gives the path through nativePath
    // but nullopt through folderitemValue, while the fixed reference gives the path either way.
    folderitemReference followed(q(dir / "later"), false);
    folderitemReference fixed(q(dir / "later"), true);
    EXPECT_EQ(followed.nativePath(), q(dir / "later"));
    EXPECT_EQ(followed.folderitemValue(), std::nullopt);
    EXPECT_EQ(fixed.folderitemValue(), q(dir / "later"));

    tmtest::writeFile(dir / "later", "x");
    EXPECT_EQ(followed.folderitemValue(), q(dir / "later"));
}

// The 0xff byte makes the name invalid as UTF-8. The second file has a similar-looking name, so
// the reference must keep the exact bytes in order to find the chosen file and then follow it when
// it moves.
TEST(FolderitemReference, ANameThatIsNotUtf8IsFollowedWithEveryByte)
{
    ScratchDir dir;
    const pcore::BytePath chosen(dir / "pick\xff");
    tmtest::writeFile(dir / "pick\xff", "x");
    tmtest::writeFile(dir / "pick\xef\xbf\xbd", "lookalike");
    folderitemReference ref(chosen, false);
    EXPECT_EQ(ref.folderitemValue(), chosen);
    ASSERT_EQ(rename((dir / "pick\xff").c_str(), (dir / "moved\xfe").c_str()), 0);
    EXPECT_EQ(ref.folderitemValue(), q(dir / "moved\xfe"));
}
