// The application's own data and caches folders.
#include "utilities/app_folders.h"

#include "utilities/app_info.h"

#include "common/fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

TEST(AppFolders, CachesFolderIsMadeUnderTheCacheHomeOnEveryCall)
{
    tmtest::ScratchDir dir;
    ScopedEnv cache("XDG_CACHE_HOME", dir / "cache/deep");
    const QString expected = QString::fromStdString(dir / "cache/deep/") + TAV2020::infoBundleIdentifier();
    QString error = "untouched";
    EXPECT_EQ(TAV2020::folderCaches(error), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(error, "untouched");
    QDir(expected).removeRecursively();
    EXPECT_EQ(TAV2020::folderCaches(error), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir()) << "nothing is kept between calls";
}

TEST(AppFolders, CachesFolderThatCannotBeMadeSaysWhy)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "file", "not a folder");
    ScopedEnv cache("XDG_CACHE_HOME", dir / "file");
    QString error;
    EXPECT_EQ(TAV2020::folderCaches(error), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
}

TEST(AppFolders, SupportFolderIsFoundOnceAndKept)
{
    tmtest::ScratchDir dir;
    std::optional<QString> first;
    {
        ScopedEnv data("XDG_DATA_HOME", dir / "data");
        first = TAV2020::folderAppSupport();
    }
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->endsWith("/" + TAV2020::infoBundleIdentifier()));
    EXPECT_TRUE(QFileInfo(*first).isDir());
    ScopedEnv elsewhere("XDG_DATA_HOME", dir / "other");
    QDir(*first).removeRecursively();
    EXPECT_EQ(TAV2020::folderAppSupport(), first) << "the same folder, even after it was removed";
}
