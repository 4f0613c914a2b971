// Atomic replacement through a private folder beside the destination.
#include "native/item_replacement.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace tmtest;

namespace {

std::vector<std::string> entries(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string contents(const std::string &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(NativeItemReplacement, ReplacesAFileAndLeavesNothingBehind)
{
    ScratchDir dir;
    std::string dest = dir / "state.json";
    writeFile(dest, "old", 0600);
    std::string error;
    auto folder = native::makeItemReplacementFolder(dest, error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(folder->rfind(dir.path() + "/.state.json.", 0), 0u) << *folder;
    EXPECT_TRUE(entries(*folder).empty());

    std::string replacement = *folder + "/state.json";
    writeFile(replacement, "new", 0644);
    ASSERT_TRUE(native::replaceItem(dest, replacement, error)) << error;
    EXPECT_EQ(contents(dest), "new");
    EXPECT_EQ(modeOf(dest), 0600u) << "the destination keeps its permissions";
    EXPECT_TRUE(native::removeItemReplacementFolder(*folder));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(NativeItemReplacement, ReplacesANonEmptyFolder)
{
    ScratchDir dir;
    std::string dest = dir / "pkg";
    mkdir(dest.c_str(), 0755);
    writeFile(dest + "/old", "o");
    std::string error;
    auto folder = native::makeItemReplacementFolder(dest, error);
    ASSERT_TRUE(folder) << error;
    std::string replacement = *folder + "/pkg";
    mkdir(replacement.c_str(), 0755);
    writeFile(replacement + "/new", "n");
    ASSERT_TRUE(native::replaceItem(dest, replacement, error)) << error;
    EXPECT_EQ(entries(dest), std::vector<std::string>{"new"});
    EXPECT_TRUE(native::removeItemReplacementFolder(*folder));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pkg"});
}

TEST(NativeItemReplacement, OnlyEmptyFoldersMadeHereAreRemoved)
{
    ScratchDir dir;
    std::string error;
    std::string shared = dir / "shared";
    mkdir(shared.c_str(), 0777);
    EXPECT_FALSE(native::removeItemReplacementFolder(shared));
    EXPECT_FALSE(native::removeItemReplacementFolder("/tmp"));
    EXPECT_EQ(access(shared.c_str(), F_OK), 0);

    auto folder = native::makeItemReplacementFolder(dir / "x", error);
    ASSERT_TRUE(folder) << error;
    writeFile(*folder + "/left", "still here");
    EXPECT_FALSE(native::removeItemReplacementFolder(*folder));
    EXPECT_EQ(contents(*folder + "/left"), "still here");
}

TEST(NativeItemReplacement, FailuresGiveTheReasonAndKeepBothItems)
{
    ScratchDir dir;
    std::string error;
    EXPECT_FALSE(native::makeItemReplacementFolder(dir / "missing/sub/file", error));
    EXPECT_FALSE(error.empty());

    // Across file systems nothing can be replaced in one step.
    char templ[] = "/dev/shm/tm-replaceXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    std::string other = std::string(templ) + "/f";
    writeFile(other, "new");
    std::string dest = dir / "f";
    writeFile(dest, "old");
    error.clear();
    EXPECT_FALSE(native::replaceItem(dest, other, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(contents(dest), "old");
    EXPECT_EQ(contents(other), "new");
    unlink(other.c_str());
    rmdir(templ);
}
