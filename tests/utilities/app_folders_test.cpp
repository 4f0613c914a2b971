// The application's own data and caches folders.
#include "utilities/app_folders.h"

#include "utilities/app_info.h"

#include "common/fixture.h"
#include "native/native_path.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

// Each call makes the folder again if it is missing, under XDG_CACHE_HOME and the bundle
// identifier, and leaves the error text untouched when it succeeds.
TEST(AppFolders, CachesFolderIsMadeUnderTheCacheHomeOnEveryCall)
{
    tmtest::ScratchDir dir;
    ScopedEnv cache("XDG_CACHE_HOME", dir / "cache/deep");
    const QString expected = QString::fromStdString(dir / "cache/deep/") + TAV2020::infoBundleIdentifier();
    QString error = "untouched";
    EXPECT_EQ(TAV2020::folderCaches(error), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(error, "untouched");
    // Removing the folder between calls shows that the second call makes it anew rather than
    // trusting an earlier result.
    QDir(expected).removeRecursively();
    EXPECT_EQ(TAV2020::folderCaches(error), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir()) << "nothing is kept between calls";
}

TEST(AppFolders, CachesFolderUnderAHomeWhoseNameIsNotUtf8IsMadeThere)
{
    tmtest::ScratchDir dir;
    // The home's name holds a byte that is not valid UTF-8, so the path must pass through by its
    // bytes.
    const std::string home = dir / "h\xffme";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ScopedEnv homeEnv("HOME", home);
    ScopedEnv noCacheHome("XDG_CACHE_HOME");
    QString error;
    const std::optional<QString> folder = TAV2020::folderCaches(error);
    ASSERT_TRUE(folder) << error.toStdString();
    const std::string own = home + "/.cache/" + TAV2020::infoBundleIdentifier().toStdString();
    // The folder is compared by its raw path bytes, since the expected path cannot be built as a
    // QString.
    EXPECT_EQ(native::pathBytes(*folder).toStdString(), own);
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // No folder may appear under another spelling of the home's name.
    EXPECT_EQ(::lstat((dir / "h\xef\xbf\xbdme").c_str(), &st), -1);
}

TEST(AppFolders, CachesFolderThatCannotBeMadeSaysWhy)
{
    tmtest::ScratchDir dir;
    // A plain file where the cache home should be keeps the folder from being made.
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
    // A different data home and the removed folder both leave the first path returned.
    ScopedEnv elsewhere("XDG_DATA_HOME", dir / "other");
    QDir(*first).removeRecursively();
    EXPECT_EQ(TAV2020::folderAppSupport(), first) << "the same folder, even after it was removed";
}
