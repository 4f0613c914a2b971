// Execute test and size of an item.
#include "utilities/file_info.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using tmtest::ScratchDir;

// The cases show that a folder counts as executable, that owner-only mode 0700 counts for the
// process that created the file, and that mode 0644, a missing path and an empty path do not.
TEST(FileInfo, IsExecutableAsksTheSystemForThisProcess)
{
    ScratchDir dir;
    tmtest::writeFile(dir / "tool", "#!/bin/sh\n", 0755);
    tmtest::writeFile(dir / "text", "x", 0644);
    tmtest::writeFile(dir / "owneronly", "x", 0700);
    mkdir((dir / "folder").c_str(), 0755);
    struct Case {
        std::string path;
        bool executable;
    } cases[] = {
        {dir / "tool", true}, {dir / "text", false}, {dir / "owneronly", true},
        {dir / "folder", true}, {dir / "missing", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAV2020::isExecutable(QString::fromStdString(c.path)), c.executable) << c.path;

}

// A folder reports 0 even with a 4096-byte file inside, so its contents are not added. The link
// reports 4, the length of its target name "five", not the 5 bytes of the file, so the link itself
// is measured.
TEST(FileInfo, TotalFileSizeOfFilesFoldersAndLinks)
{
    ScratchDir dir;
    tmtest::writeFile(dir / "five", "12345");
    tmtest::writeFile(dir / "empty", "");
    mkdir((dir / "folder").c_str(), 0755);
    tmtest::writeFile(dir / "folder/big", std::string(4096, 'x'));
    symlink("five", (dir / "link").c_str());
    struct Case {
        std::string path;
        std::uint64_t size;
    } cases[] = {
        {dir / "five", 5}, {dir / "empty", 0}, {dir / "folder", 0},
        {dir / "link", 4}, {dir / "missing", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAV2020::totalFileSize(QString::fromStdString(c.path)), c.size) << c.path;
}
