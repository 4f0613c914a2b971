// References that follow an entry by its identity.
#include "native/file_reference.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace tmtest;

// Each rename leaves the item's identity unchanged, so currentPath must give the new place after a
// rename in its folder, a move to another folder, and a rename of the folder holding it.
TEST(NativeFileReference, FollowsRenamesAndMovesOfTheItemAndOfItsFolders)
{
    ScratchDir dir;
    mkdir((dir / "a").c_str(), 0755);
    mkdir((dir / "b").c_str(), 0755);
    writeFile(dir / "a/item", "x");
    auto ref = native::FileReference::make(dir / "a/item");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->currentPath(), dir / "a/item");

    ASSERT_EQ(rename((dir / "a/item").c_str(), (dir / "a/renamed").c_str()), 0);
    EXPECT_EQ(ref->currentPath(), dir / "a/renamed");

    ASSERT_EQ(rename((dir / "a/renamed").c_str(), (dir / "b/moved").c_str()), 0);
    EXPECT_EQ(ref->currentPath(), dir / "b/moved");

    // Only the folder above is renamed here, not the item's own entry, so the answer must reflect
    // changes above the item too.
    ASSERT_EQ(rename((dir / "b").c_str(), (dir / "c").c_str()), 0);
    EXPECT_EQ(ref->currentPath(), dir / "c/moved");
}

TEST(NativeFileReference, TellsWhenTheItemIsGoneOrReplaced)
{
    ScratchDir dir;
    std::string path = dir / "item";
    writeFile(path, "x");
    auto ref = native::FileReference::make(path);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(ref->currentPath(), std::nullopt);
    EXPECT_FALSE(ref->resolves());

    // A new file at the old path is another item, so the reference still gives nothing.
    writeFile(path, "a new item at the old place");
    EXPECT_EQ(ref->currentPath(), std::nullopt);
}

// Linux appends " (deleted)" to /proc link targets of unlinked files; a live item with such a name
// must not be taken for gone.
TEST(NativeFileReference, ANameThatLooksLikeTheDeletedMarkStillResolves)
{
    ScratchDir dir;
    std::string path = dir / "report (deleted)";
    writeFile(path, "x");
    auto ref = native::FileReference::make(path);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->currentPath(), path);
}

TEST(NativeFileReference, LinksAreReferencedThemselvesAndMissingPathsGiveNothing)
{
    ScratchDir dir;
    std::string link = dir / "link";
    // The link dangles, yet the reference is made to the link itself; a missing path and an empty
    // path both give nullptr.
    ASSERT_EQ(symlink("/nonexistent", link.c_str()), 0);
    auto ref = native::FileReference::make(link);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->currentPath(), link);
    EXPECT_EQ(native::FileReference::make(dir / "missing"), nullptr);
    EXPECT_EQ(native::FileReference::make(""), nullptr);
}
