// The held item of a run: found again from its held folder, whatever happens
// to the folders above it, and noticed when it is itself replaced.
#include "native/held_item.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using native::HeldItem;

TEST(HeldItem, FolderAboveSwappedForALinkStillLeadsToTheHeldItem)
{
    tmtest::ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "a/item").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "elsewhere/item").c_str(), 0755), 0);

    QString error;
    auto held = HeldItem::open(QByteArray::fromStdString(dir / "a/item"), &error);
    ASSERT_TRUE(held) << error.toStdString();
    EXPECT_EQ(held->name(), "item");
    EXPECT_EQ(held->realPath(), QByteArray::fromStdString(dir / "a/item"));

    ASSERT_EQ(std::rename((dir / "a").c_str(), (dir / "a.moved").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "a").c_str()), 0);
    EXPECT_TRUE(held->stillInPlace());
    EXPECT_EQ(held->realPath(), QByteArray::fromStdString(dir / "a.moved/item"));

    // The item itself replaced by a link is no longer in place.
    ASSERT_EQ(std::rename((dir / "a.moved/item").c_str(), (dir / "a.moved/old").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "elsewhere/item").c_str(), (dir / "a.moved/item").c_str()), 0);
    EXPECT_FALSE(held->stillInPlace());
}

TEST(HeldItem, RefusesWhatHasNoFolderOrIsNotThere)
{
    tmtest::ScratchDir dir;
    QString error;
    for (const QByteArray &path : {QByteArray("/"), QByteArray("relative/item"),
                                  QByteArray::fromStdString(dir / "missing")}) {
        SCOPED_TRACE(path.toStdString());
        error.clear();
        EXPECT_FALSE(HeldItem::open(path, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // A final link is held as the link.
    ASSERT_EQ(::symlink("/etc", (dir / "link").c_str()), 0);
    auto held = HeldItem::open(QByteArray::fromStdString(dir / "link"), &error);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->realPath(), QByteArray::fromStdString(dir / "link"));
}
