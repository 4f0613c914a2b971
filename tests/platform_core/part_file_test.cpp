// A file written under its part name counts only once its final name leads to
// it; a whole file read within its limit and never through a link.
#include "platform_core/part_file.h"
#include "platform_core/plain_file.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using pcore::BytePath;
using pcore::PartFile;

namespace {

void writeText(const std::string &path, std::string_view text)
{
    const pcore::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(pcore::writeAll(fd.get(), text), 0);
}

std::string readText(const std::string &path)
{
    std::string data;
    int error = 0;
    EXPECT_EQ(pcore::readWholeFile(BytePath(path), 1 << 20, data, error), pcore::WholeRead::ok) << error;
    return data;
}

bool exists(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

TEST(PartFile, WrittenUnderItsPartNameThenNamedOverTheOldFile)
{
    tmtest::ScratchDir dir;
    writeText(dir / "update.deb", "old");
    writeText(dir / "update.deb.part", "an earlier transfer's");
    writeText(dir / "source", "new contents");
    const pcore::UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const pcore::UniqueFd source(::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));

    PartFile::Fault fault{};
    int error = -1;
    const std::unique_ptr<PartFile> file = PartFile::createIn(folder.get(), "update.deb", fault, error);
    ASSERT_TRUE(file);
    EXPECT_EQ(error, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(file->descriptor(), &st), 0);
    EXPECT_EQ(st.st_size, 0); // the old part file replaced, not reused
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(file->writeFrom(source.get()), 0);
    EXPECT_EQ(readText(dir / "update.deb"), "old");
    ASSERT_EQ(file->giveFinalName(error), PartFile::Fault::none);
    EXPECT_EQ(readText(dir / "update.deb"), "new contents");
    EXPECT_FALSE(exists(dir / "update.deb.part"));
    // Discarded once named, the final name goes while it leads to the file.
    file->discard();
    EXPECT_FALSE(exists(dir / "update.deb"));
}

TEST(PartFile, WhatIsInTheWayOrSwappedInStaysOrGoesButIsNeverNamed)
{
    tmtest::ScratchDir dir;
    const pcore::UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    PartFile::Fault fault{};
    int error = 0;

    // A folder or a link under the part name is not taken for an old part file.
    ASSERT_EQ(::mkdir((dir / "a.part").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (dir / "b.part").c_str()), 0);
    for (const char *name : {"a", "b"}) {
        EXPECT_FALSE(PartFile::createIn(folder.get(), name, fault, error));
        EXPECT_EQ(fault, PartFile::Fault::inTheWay);
        EXPECT_EQ(error, EEXIST);
    }
    for (const char *name : {"", ".", "..", "x/y"}) {
        EXPECT_FALSE(PartFile::createIn(folder.get(), name, fault, error));
        EXPECT_EQ(fault, PartFile::Fault::cannotCreate);
    }

    // The final name is a folder's: the part file goes, the folder stays.
    ASSERT_EQ(::mkdir((dir / "c").c_str(), 0700), 0);
    std::unique_ptr<PartFile> file = PartFile::createIn(folder.get(), "c", fault, error);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->giveFinalName(error), PartFile::Fault::finalIsFolder);
    EXPECT_FALSE(exists(dir / "c.part"));
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // Another file takes the part name before the rename: it is not left
    // under the final name, and the file there before is gone with it.
    writeText(dir / "d", "before");
    file = PartFile::createIn(folder.get(), "d", fault, error);
    ASSERT_TRUE(file);
    writeText(dir / "theirs", "theirs");
    ASSERT_EQ(std::rename((dir / "theirs").c_str(), (dir / "d.part").c_str()), 0);
    EXPECT_EQ(file->giveFinalName(error), PartFile::Fault::changedMeanwhile);
    EXPECT_FALSE(exists(dir / "d"));
    EXPECT_FALSE(exists(dir / "d.part"));
}

TEST(PlainFile, ReadWholeWithinItsLimitAndNeverThroughALink)
{
    tmtest::ScratchDir dir;
    writeText(dir / "file\xff", std::string(100, 'x'));
    ASSERT_EQ(::symlink((dir / "file\xff").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    struct Case {
        std::string name;
        std::size_t limit;
        pcore::WholeRead outcome;
        int error;
    };
    const Case cases[] = {
        {"file\xff", 100, pcore::WholeRead::ok, 0},
        {"file\xff", 99, pcore::WholeRead::tooLarge, 0},
        {"link", 100, pcore::WholeRead::cannotOpen, ELOOP},
        {"folder", 100, pcore::WholeRead::cannotOpen, EINVAL},
        {"missing", 100, pcore::WholeRead::cannotOpen, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.limit));
        std::string data;
        int error = -1;
        EXPECT_EQ(pcore::readWholeFile(BytePath(dir / c.name), c.limit, data, error), c.outcome);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(data.size(), c.outcome == pcore::WholeRead::ok ? c.limit : 0u);
    }

    // Rewritten in place, never through the link.
    EXPECT_EQ(pcore::rewriteFile(BytePath(dir / "link"), "theirs"), ELOOP);
    EXPECT_EQ(pcore::rewriteFile(BytePath(dir / "file\xff"), "short"), 0);
    EXPECT_EQ(readText(dir / "file\xff"), "short");
}
