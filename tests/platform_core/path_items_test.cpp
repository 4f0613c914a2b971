// What a path names is seen and removed without following its final link.
#include "platform_core/path_items.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using pcore::BytePath;

namespace {

// A scratch folder holding a folder, a link leading to that folder by its full path, and an empty
// file; the EXPECTs only report a failed setup and let the test go on.
struct Items {
    tmtest::ScratchDir dir;
    Items()
    {
        EXPECT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
        EXPECT_EQ(::symlink((dir / "folder").c_str(), (dir / "link").c_str()), 0);
        const int fd = ::open((dir / "file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        ::close(fd);
    }
    // True when statusOf finds the name, that is when it answers 0.
    bool there(const char *name) const
    {
        struct stat st {};
        return pcore::statusOf(BytePath(dir / name), st) == 0;
    }
};

} // namespace

TEST(PathItems, OnlyALinkIsRemovedAsALink)
{
    Items items;
    // removeLink answers with an errno value: EINVAL for a name that is a folder or a file rather
    // than a link, ENOENT for a missing name, 0 once the link is gone.
    EXPECT_EQ(pcore::removeLink(BytePath(items.dir / "folder")), EINVAL);
    EXPECT_EQ(pcore::removeLink(BytePath(items.dir / "file")), EINVAL);
    EXPECT_EQ(pcore::removeLink(BytePath(items.dir / "missing")), ENOENT);
    EXPECT_EQ(pcore::removeLink(BytePath(items.dir / "link")), 0);
    EXPECT_FALSE(items.there("link"));
    struct stat st {};
    EXPECT_EQ(pcore::statusOf(BytePath(items.dir / "folder"), st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(items.there("file"));
}

TEST(PathItems, ANameIsClearedForAFileUnlessAFolderHoldsIt)
{
    const struct {
        const char *name;
        int answer;
        bool stays;
    } cases[] = {
        {"file", 0, false},
        {"link", 0, false}, // the link goes, the folder it leads to stays
        {"missing", 0, false},
        {"folder", EISDIR, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own Items, since clearing one case's name would change what a later
        // case finds.
        Items items;
        EXPECT_EQ(pcore::clearForFile(BytePath(items.dir / c.name)), c.answer);
        // A missing name counts as cleared: the answer is 0 and nothing stays; only a folder
        // answers EISDIR and is left in place.
        EXPECT_EQ(items.there(c.name), c.stays);
        EXPECT_TRUE(items.there("folder"));
    }
}
