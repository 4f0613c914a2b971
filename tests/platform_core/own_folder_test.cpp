// A folder of one's own is opened or made by name, never through a link, and
// says what stood in its way; the folders above a held one are walked from "/".
#include "platform_core/own_folder.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using pcore::BytePath;
using pcore::OwnFolder;

TEST(OwnFolder, IsMadeWhenMissingAndOtherwiseSaysWhatStandsInTheWay)
{
    tmtest::ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "there").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "there").c_str(), (dir / "link").c_str()), 0);
    const int file = ::open((dir / "file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    const pcore::UniqueFd parent(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(parent.valid());

    const struct {
        const char *name;
        OwnFolder::Fault fault;
        mode_t mode; // of the folder opened
    } cases[] = {
        {"missing", OwnFolder::Fault::none, 0700},
        {"there", OwnFolder::Fault::none, 0755},
        {"link", OwnFolder::Fault::isLink, 0},
        {"file", OwnFolder::Fault::notFolder, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const OwnFolder folder = pcore::openOwnFolder(parent.get(), c.name);
        EXPECT_EQ(folder.fault, c.fault);
        EXPECT_EQ(folder.fd.valid(), c.fault == OwnFolder::Fault::none);
        if (folder.fd.valid()) {
            EXPECT_TRUE(S_ISDIR(folder.st.st_mode));
            EXPECT_EQ(folder.st.st_mode & 07777, c.mode);
        }
    }
    // The link still leads to the folder it did, and that folder is unchanged.
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(OwnFolder, TheFoldersAboveAHeldOneAreVisitedFromTheTop)
{
    tmtest::ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "a/b").c_str(), 0700), 0);
    pcore::UniqueFd held(::open((dir / "a/b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    const BytePath real = pcore::realPathOf(held.get());

    std::vector<std::string> seen;
    BytePath at;
    int error = 0;
    const auto all = [&](const BytePath &path, const struct stat &st) {
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        seen.push_back(path.bytes());
        return true;
    };
    EXPECT_EQ(pcore::walkFoldersAbove(held.get(), all, at, error), pcore::FolderChain::done);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "/");
    EXPECT_EQ(seen.back(), real.bytes());
    EXPECT_EQ(seen[seen.size() - 2], real.parent().bytes());

    // Stopped where the visit says no.
    const auto untilA = [&](const BytePath &path, const struct stat &) { return path.name() != "a"; };
    EXPECT_EQ(pcore::walkFoldersAbove(held.get(), untilA, at, error), pcore::FolderChain::stopped);
    EXPECT_EQ(at, real.parent());

    // A folder removed is never reached: no name leads to it any more.
    ASSERT_EQ(::rmdir((dir / "a/b").c_str()), 0);
    seen.clear();
    EXPECT_EQ(pcore::walkFoldersAbove(held.get(), all, at, error), pcore::FolderChain::cannotOpen);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(seen.back(), real.parent().bytes());
}
