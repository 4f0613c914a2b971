// The clearacl tool, run as built, on fixture files.
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using tmtest::ScratchDir;
using tmtest::writeFile;

namespace {

tmtest::ProgramResult clearacl(const std::vector<std::string> &args, bool asNobody = false)
{
    std::vector<std::string> argv{tmtest::builtProgram("clearacl")};
    argv.insert(argv.end(), args.begin(), args.end());
    return tmtest::runProgram(argv, asNobody);
}

bool hasList(const std::string &path, const char *name)
{
    return lgetxattr(path.c_str(), name, nullptr, 0) >= 0;
}

void setfacl(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{"/usr/bin/setfacl"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(tmtest::runProgram(argv).exitCode, 0);
}

} // namespace

// Extended entries go; the owner, group and others entries stay as the mode
// (the group's own entry, not the mask); a folder's default list goes too.
TEST(ClearaclTool, RemovesExtendedEntriesAndDefaultLists)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    ASSERT_EQ(mkdir(t.c_str(), 0750), 0);
    ASSERT_EQ(mkdir((t + "/sub").c_str(), 0750), 0);
    writeFile(t + "/f.txt", "x", 0640);
    writeFile(t + "/plain.txt", "x", 0604);
    writeFile(dir / "outside", "x", 0600);
    setfacl({"-m", "u:65534:rwx,g::r--", t + "/f.txt"});
    setfacl({"-d", "-m", "u:65534:rx", t + "/sub"});
    setfacl({"-m", "u:65534:r", dir / "outside"});
    ASSERT_EQ(symlink((dir / "outside").c_str(), (t + "/link").c_str()), 0);
    ASSERT_EQ(tmtest::modeOf(t + "/f.txt"), 0670u);   // the mask shows as the group bits

    const tmtest::ProgramResult r = clearacl({"-R", "--", t});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(hasList(t + "/f.txt", "system.posix_acl_access"));
    EXPECT_EQ(tmtest::modeOf(t + "/f.txt"), 0640u);
    EXPECT_FALSE(hasList(t + "/sub", "system.posix_acl_default"));
    EXPECT_EQ(tmtest::modeOf(t + "/plain.txt"), 0604u);
    EXPECT_TRUE(hasList(dir / "outside", "system.posix_acl_access"));

    // Without -R only the item itself.
    setfacl({"-m", "u:65534:r", t + "/f.txt"});
    setfacl({"-m", "u:65534:r", t});
    EXPECT_EQ(clearacl({t}).exitCode, 0);
    EXPECT_FALSE(hasList(t, "system.posix_acl_access"));
    EXPECT_TRUE(hasList(t + "/f.txt", "system.posix_acl_access"));
}

// The group bits left are the group entry as the mask limited it: a list
// whose mask withheld what the group entry says gives it nobody afterwards.
TEST(ClearaclTool, TheGroupKeepsNoMoreThanTheMaskLetItHave)
{
    struct Case {
        const char *name;
        bool folder;
        unsigned mode;
        const char *entries;   // setfacl -m, the mask given explicitly
        unsigned ends;
    };
    const Case cases[] = {
        {"mask withholds all", false, 0600, "u:65534:r,g::r--,m::---", 0600},
        {"mask withholds write", false, 0660, "u:65534:rw,g::rw-,m::r--", 0640},
        {"mask wider than the group", false, 0640, "u:65534:rwx,g::r--,m::rwx", 0640},
        {"folder, mask search only", true, 0750, "u:65534:rx,g::r-x,m::--x", 0710},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string item = dir / "item";
        if (c.folder)
            ASSERT_EQ(mkdir(item.c_str(), c.mode), 0);
        else
            writeFile(item, "x", c.mode);
        setfacl({"-m", c.entries, item});
        const tmtest::ProgramResult r = clearacl({"-R", "--", item});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(hasList(item, "system.posix_acl_access"));
        EXPECT_EQ(tmtest::modeOf(item), c.ends) << std::oct << tmtest::modeOf(item);
    }
}

TEST(ClearaclTool, ExitStatusTellsRightsFromOtherFailures)
{
    ScratchDir dir;
    EXPECT_EQ(clearacl({dir / "missing"}).exitCode, 2);
    EXPECT_EQ(clearacl({}).exitCode, 2);
    EXPECT_EQ(clearacl({"-x", dir.path()}).exitCode, 2);
    TM_ROOT_ONLY() << "needs root to make a file another user cannot change";
    writeFile(dir / "root.txt", "x", 0644);
    setfacl({"-m", "u:65534:r", dir / "root.txt"});
    const tmtest::ProgramResult r = clearacl({dir / "root.txt"}, true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Operation not permitted"), std::string::npos) << r.err;
    EXPECT_TRUE(hasList(dir / "root.txt", "system.posix_acl_access"));
}

// A link named on the command line is not changed by either tool, and both
// say so in the same kind of line, with or without -R.
TEST(LinkOperand, ChflagsAndClearaclNameItAsLeftAlone)
{
    ScratchDir dir;
    writeFile(dir / "target", "x", 0640);
    setfacl({"-m", "u:65534:r", dir / "target"});
    const std::string link = dir / "link";
    ASSERT_EQ(symlink("target", link.c_str()), 0);

    struct Case { const char *name; const char *tool; std::vector<std::string> options; };
    const Case cases[] = {
        {"clearacl", "clearacl", {}},
        {"clearacl -R", "clearacl", {"-R"}},
        {"chflags", "chflags", {"nouchg"}},
        {"chflags -R -P", "chflags", {"-R", "-P", "nouchg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{tmtest::builtProgram(c.tool)};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(link);
        const tmtest::ProgramResult r = tmtest::runProgram(argv);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, std::string(c.tool) + ": " + link + ": a symbolic link, left alone\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(hasList(dir / "target", "system.posix_acl_access"));
    }
}
