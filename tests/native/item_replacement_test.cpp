// Atomic replacement through a private folder beside the destination.
#include "native/item_replacement.h"

#include "common/fixture.h"
#include "common/full_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace tmtest;

namespace {

// Sorted names in a folder without "." and ".."; a folder that cannot be opened gives an empty
// list, so a comparison with an expected list fails instead of crashing.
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

// The whole file as a string; a file that cannot be opened reads as empty.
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
    // rfind at position 0 tests for a prefix: the private folder sits beside the destination,
    // named a dot, the destination's name and a dot, so the rename that replaces the item stays in
    // the destination's folder.
    EXPECT_EQ(folder->rfind(dir.path() + "/.state.json.", 0), 0u) << *folder;
    EXPECT_TRUE(entries(*folder).empty());

    std::string replacement = *folder + "/state.json";
    // The replacement is written 0644 while the destination is 0600, so the mode check below shows
    // that the destination's mode is kept.
    writeFile(replacement, "new", 0644);
    ASSERT_TRUE(native::replaceItem(dest, replacement, error)) << error;
    EXPECT_EQ(contents(dest), "new");
    EXPECT_EQ(modeOf(dest), 0600u) << "the destination keeps its permissions";
    // After the replacement has moved out the folder is empty, so it can be removed; the listing
    // then shows nothing temporary left.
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
    // rename(2) cannot put a directory over a non-empty one, yet the destination must end up
    // holding only the new entry.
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
    // A folder not made by makeItemReplacementFolder is refused even when empty, as is /tmp, and
    // it is left in place.
    EXPECT_FALSE(native::removeItemReplacementFolder(shared));
    EXPECT_FALSE(native::removeItemReplacementFolder("/tmp"));
    EXPECT_EQ(access(shared.c_str(), F_OK), 0);

    // The destination need not exist; only its folder must.
    auto folder = native::makeItemReplacementFolder(dir / "x", error);
    ASSERT_TRUE(folder) << error;
    writeFile(*folder + "/left", "still here");
    // A made folder that still holds something is refused too, and its content stays.
    EXPECT_FALSE(native::removeItemReplacementFolder(*folder));
    EXPECT_EQ(contents(*folder + "/left"), "still here");
}

TEST(NativeItemReplacement, FailuresGiveTheReasonAndKeepBothItems)
{
    ScratchDir dir;
    std::string error;
    // Missing parent folders make the folder impossible to create, and the reason is reported.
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

TEST(NativeAtomicWrite, WritesAWholeFileAndKeepsTheDestinationsMode)
{
    ScratchDir dir;
    std::string error;
    ASSERT_TRUE(native::writeFileAtomically(dir / "new.plist", "first", error)) << error;
    EXPECT_EQ(contents(dir / "new.plist"), "first");
    chmod((dir / "new.plist").c_str(), 0600);
    // After the chmod, a much larger rewrite must keep 0600, and the listing shows no temporary
    // file left next to it.
    ASSERT_TRUE(native::writeFileAtomically(dir / "new.plist", std::string(100000, 'x'), error)) << error;
    EXPECT_EQ(contents(dir / "new.plist"), std::string(100000, 'x'));
    EXPECT_EQ(modeOf(dir / "new.plist"), 0600u);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"new.plist"});
}

TEST(NativeAtomicWrite, AFullFileSystemLeavesTheOldFileWhole)
{
    // The test is skipped without root, and again below if the mount did not take effect.
    TM_ROOT_ONLY() << "mounting a tmpfs needs root";
    tmtest::TinyFileSystem disk(64);
    TM_ROOT_REQUIRES(disk.active()) << "mount is not allowed here";
    const std::string good(466, 'g');
    std::string error;
    ASSERT_TRUE(native::writeFileAtomically(disk / "prefs.plist", good, error)) << error;
    // fill() takes the rest of the space, so the 8192-byte write must fail with ENOSPC, its text
    // must equal strerror, the old content stays and only the filler and the file remain.
    disk.fill();

    int number = 0;
    EXPECT_FALSE(native::writeFileAtomically(disk / "prefs.plist", std::string(8192, 'n'), error, &number));
    EXPECT_EQ(number, ENOSPC) << error;
    EXPECT_EQ(error, std::strerror(ENOSPC));
    EXPECT_EQ(contents(disk / "prefs.plist"), good);
    EXPECT_EQ(entries(disk / ""), (std::vector<std::string>{"filler", "prefs.plist"})) << "nothing temporary is left";
}

TEST(NativeAtomicWrite, AWriteCutShortLeavesTheOldFileWhole)
{
    ScratchDir dir;
    std::string error;
    ASSERT_TRUE(native::writeFileAtomically(dir / "state", "good", error));
    int number = 0;
    {
        // Within this scope a 1000-byte write is expected to fail with EFBIG, as it does past a
        // file size limit.
        tmtest::FileSizeLimit limit(100);
        EXPECT_FALSE(native::writeFileAtomically(dir / "state", std::string(1000, 'n'), error, &number));
        // A new file of its own is refused the same way and left nowhere.
        EXPECT_FALSE(native::writeNewFile(dir / "fresh", std::string(1000, 'n'), error));
    }
    // number holds only the first call's result; the writeNewFile in the scope passes no
    // out-parameter.
    EXPECT_EQ(number, EFBIG);
    EXPECT_EQ(contents(dir / "state"), "good");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"state"});

    // A file that already exists is never written into.
    writeFile(dir / "taken", "mine");
    // Like an open with O_CREAT and O_EXCL, writeNewFile refuses an existing file with EEXIST and
    // leaves its content alone.
    EXPECT_FALSE(native::writeNewFile(dir / "taken", "theirs", error, &number));
    EXPECT_EQ(number, EEXIST);
    EXPECT_EQ(contents(dir / "taken"), "mine");
}
