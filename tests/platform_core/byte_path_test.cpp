// A path's last name and its parent, as written, byte for byte; paths as keys;
// the folder that holds a path's item.
#include "platform_core/byte_path.h"
#include "platform_core/held_folder.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

using pcore::BytePath;

// Trailing and repeated slashes are dropped before the last name is taken, so "a/b///" and "a//b"
// both give "b" under "a". A path without a slash has "." as its parent. "/" and "//" have an
// empty name and "/" as their parent. ".." and "." stay names as written and are not resolved.
TEST(BytePath, NameAndParentAsWritten)
{
    struct Case {
        std::string path, name, parent;
    };
    // The row with an explicit length keeps its zero byte. A plain literal would end the string at
    // that byte and drop "c".
    const Case cases[] = {
        {"/", "", "/"},
        {"//", "", "/"},
        {"", "", "."},
        {"item", "item", "."},
        {"item/", "item", "."},
        {"/item", "item", "/"},
        {"//item", "item", "/"},
        {"a/b", "b", "a"},
        {"a/b///", "b", "a"},
        {"a//b", "b", "a"},
        {"/a/b/c", "c", "/a/b"},
        {"/a/..", "..", "/a"},
        {"./.", ".", "."},
        // Bytes that are not UTF-8, a line feed and a backslash are a name's like any other.
        {"/d\xff\xfe/n\x80\xc0\xaf", "n\x80\xc0\xaf", "/d\xff\xfe"},
        {"/a\\/b\nc", "b\nc", "/a\\"},
        {std::string("/a/b\0c", 6), std::string("b\0c", 3), "/a"},
    };
    for (const Case &c : cases) {
        // The trace prints the path through gtest's printer, so a failing row's control and
        // non-UTF-8 bytes are shown as escapes.
        SCOPED_TRACE(testing::PrintToString(c.path));
        const BytePath path(c.path);
        EXPECT_EQ(path.name(), c.name);
        EXPECT_EQ(path.parent().bytes(), c.parent);
    }
}

TEST(BytePath, PathsAsKeysDifferByEveryByte)
{
    // Two names that show alike once decoded with U+FFFD are two keys.
    const BytePath first("/tmp/pick\xff"), second("/tmp/pick\xfe"), again(std::string("/tmp/pick\xff"));
    // "again" is built through std::string from the same bytes as "first", so the set holds two
    // keys and both hash alike.
    std::unordered_set<BytePath> seen{first, second, again};
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::hash<BytePath>()(first), std::hash<BytePath>()(again));
    std::unordered_map<BytePath, int> count;
    for (const BytePath &path : {first, second, again, BytePath("/tmp/pick\xff/")})
        ++count[path];
    EXPECT_EQ(count[first], 2);
    EXPECT_EQ(count[second], 1);
    // The fourth path differs from "first" only by its trailing slash, so it counts as a key of
    // its own.
    EXPECT_EQ(count.size(), 3u); // a trailing slash is written, so kept
}

TEST(BytePath, HoldingFolderOfEachForm)
{
    tmtest::ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "a/b\xff").c_str(), 0755), 0);
    // The expected folders are kept as inode and device, because the opened descriptor has no path
    // to compare.
    struct stat a {}, top {}, root {};
    ASSERT_EQ(::stat((dir / "a").c_str(), &a), 0);
    ASSERT_EQ(::stat(dir.path().c_str(), &top), 0);
    ASSERT_EQ(::stat("/", &root), 0);
    struct Case {
        std::string path, name;
        const struct stat *folder;
    };
    // Unlike name(), the holding folder follows a final ".." or "." on disk. "a/b\xff/.." is held
    // in the scratch folder as "a", and "/" is held in itself as ".".
    const Case cases[] = {
        {dir / "a/b\xff", "b\xff", &a},
        {dir / "a/b\xff//", "b\xff", &a},
        {dir / "a//b\xff", "b\xff", &a},
        {dir / "a/b\xff/..", "a", &top},
        {dir / "a/.", "a", &top},
        {"/", ".", &root},
        {"///", ".", &root},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        std::string name;
        const pcore::UniqueFd folder(pcore::openHoldingFolder(BytePath(c.path), name));
        ASSERT_TRUE(folder.valid()) << errno;
        struct stat st {};
        ASSERT_EQ(::fstat(folder.get(), &st), 0);
        EXPECT_EQ(st.st_ino, c.folder->st_ino);
        EXPECT_EQ(st.st_dev, c.folder->st_dev);
        EXPECT_EQ(name, c.name);
    }
    std::string name;
    // errno is cleared so the ENOENT check can only come from this call. The missing-folder case
    // below checks only the -1.
    errno = 0;
    EXPECT_EQ(pcore::openHoldingFolder(BytePath(""), name), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(pcore::openHoldingFolder(BytePath(dir / "missing/item"), name), -1);
}
