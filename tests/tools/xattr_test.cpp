// The xattr tool, run as built, on fixture files.
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using tmtest::ScratchDir;
using tmtest::writeFile;

namespace {

tmtest::ProgramResult xattr(const std::vector<std::string> &args, bool asNobody = false)
{
    std::vector<std::string> argv{tmtest::builtProgram("xattr")};
    argv.insert(argv.end(), args.begin(), args.end());
    return tmtest::runProgram(argv, asNobody);
}

std::string valueOf(const std::string &path, const char *name)
{
    char buf[256];
    const ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("<none>") : std::string(buf, static_cast<size_t>(n));
}

void set(const std::string &path, const char *name, const std::string &value)
{
    ASSERT_EQ(lsetxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name;
}

} // namespace

// The steps share one file and run in order, so later prints and listings read what earlier writes
// left. A name given without a namespace is stored under user., which the last two checks confirm
// by reading the raw names.
TEST(XattrTool, WritePrintListAndDeleteWithTheUserNamespace)
{
    ScratchDir dir;
    const std::string f = dir / "f";
    writeFile(f, "x");

    struct Step { const char *name; std::vector<std::string> args; int exitCode; std::string out; };
    // Deleting a name that is already gone still exits 0. With no option, only the names are
    // listed; with -l, each name is followed by its value.
    const Step steps[] = {
        {"write without a namespace", {"-w", "com.apple.quarantine", "0081;abc", f}, 0, ""},
        {"write with the user namespace", {"-w", "user.plain", "v", f}, 0, ""},
        {"print without a namespace", {"-p", "com.apple.quarantine", f}, 0, "0081;abc\n"},
        {"print with the user namespace", {"-p", "user.com.apple.quarantine", f}, 0, "0081;abc\n"},
        {"print in hex", {"-px", "plain", f}, 0, "76\n"},
        {"list with values", {"-l", f}, 0, "com.apple.quarantine: 0081;abc\nplain: v\n"},
        {"delete", {"-d", "plain", f}, 0, ""},
        {"delete what is gone", {"-d", "plain", f}, 0, ""},
        {"list names", {f}, 0, "com.apple.quarantine\n"},
        {"write in hex", {"-w", "-x", "hex", "41 42", f}, 0, ""},
        {"print what hex wrote", {"-p", "hex", f}, 0, "AB\n"},
    };
    // r.err is attached to the exit-code check so that a failing step shows the tool's own
    // message.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const tmtest::ProgramResult r = xattr(s.args);
        EXPECT_EQ(r.exitCode, s.exitCode) << r.err;
        EXPECT_EQ(r.out, s.out);
    }
    // These checks read through valueOf and not through the tool. They show that the unprefixed
    // write landed as user.<name> and that -d removed user.plain.
    EXPECT_EQ(valueOf(f, "user.com.apple.quarantine"), "0081;abc");
    EXPECT_EQ(valueOf(f, "user.plain"), "<none>");
}

// Values and names show escaped as every name does, so none can forge a
// line, send a terminal sequence or stop at a NUL; -x gives the raw bytes in
// hex. A user attribute that would pass for another namespace keeps
// "user.", and a file or name holding ": " is quoted where a line could be
// read two ways.
TEST(XattrTool, ValuesAndNamesShowSoThatEachLineReadsOneWay)
{
    // The attributes are set with the raw calls so that the tool only reads them. The value is
    // built with an explicit length of 22, so its NUL and the bytes after it stay part of the
    // value.
    ScratchDir dir;
    const std::string f = dir / "f";
    writeFile(f, "x");
    set(f, "user.v", std::string("a\nb: forged\x1b[2J\0tail\xff\\", 22));
    set(f, "user.trusted.x", "u");
    // The path of this file holds ": ", and so does its one attribute name, so the listing has to
    // quote both to stay readable one way.
    const std::string colon = dir / "a: b";
    writeFile(colon, "x");
    set(colon, "user.n: m", "1");
    // Each expected out is compared as sorted lines, so only which lines appear counts, not their
    // order.
    struct Case {
        const char *why;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"a value printed", {"-p", "v", f}, "a\\nb: forged\\x1B[2J\\x00tail\\xFF\\\\\n"},
        {"a value in hex, every byte", {"-px", "v", f}, "61 0A 62 3A 20 66 6F 72 67 65 64 1B 5B 32 4A 00\n74 61 69 6C FF 5C\n"},
        {"a listing with values", {"-l", f},
         "v: a\\nb: forged\\x1B[2J\\x00tail\\xFF\\\\\nuser.trusted.x: u\n"},
        {"a name of the user namespace that looks like another", {"-p", "user.trusted.x", f}, "u\n"},
        {"a file holding \": \" with several files", {"-l", colon, f},
         "\"" + colon + "\": \"n: m\": 1\n" + f + ": v: a\\nb: forged\\x1B[2J\\x00tail\\xFF\\\\\n" + f +
             ": user.trusted.x: u\n"},
    };
    // The lines in order (the system lists a file's names in an order of its own).
    const auto lines = [](const std::string &text) {
        // The text is split on newlines and the pieces are sorted. A trailing newline ends the
        // last line without adding an empty one: "a\nb\n" gives {"a","b"}, because start reaches
        // text.size() after "b". "a\n\nb" keeps an empty middle line.
        std::vector<std::string> result;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            result.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        std::sort(result.begin(), result.end());
        return result;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const tmtest::ProgramResult r = xattr(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(lines(r.out), lines(c.out)) << r.out;
        // Sorting would hide a missing final newline, so that is checked on the raw output.
        EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
    }
    // Writing the trusted namespace takes administrator rights, so this part runs only as root.
    if (tmtest::isRoot()) {
        // The real attribute of the trusted namespace shows without a prefix of its own.
        set(f, "trusted.x", "t");
        // Each must appear exactly once: the real trusted.x bare, and the user one with user.
        // kept, so the two names never collide.
        const std::vector<std::string> listed = lines(xattr({f}).out);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "trusted.x"), 1);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "user.trusted.x"), 1);
    }
}

// trusted.keep exists only when running as root, and its survival under -c is checked only then.
TEST(XattrTool, ClearRemovesOnlyUserAttributes)
{
    ScratchDir dir;
    const std::string f = dir / "f";
    writeFile(f, "x");
    set(f, "user.a", "1");
    set(f, "user.b", "2");
    if (tmtest::isRoot())
        set(f, "trusted.keep", "t");
    // The "--" ends the options, so what follows is read as a file whatever it starts with.
    const tmtest::ProgramResult r = xattr({"-c", "-s", "--", f});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(valueOf(f, "user.a"), "<none>");
    EXPECT_EQ(valueOf(f, "user.b"), "<none>");
    if (tmtest::isRoot()) {
        EXPECT_EQ(valueOf(f, "trusted.keep"), "t");
    }
}

TEST(XattrTool, LinksAndRecursion)
{
    ScratchDir dir;
    const std::string target = dir / "target";
    writeFile(target, "x");
    set(target, "user.q", "1");
    // The link target is relative, so it resolves inside dir to target.
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);

    // -s acts on the link itself, which holds no user attributes.
    EXPECT_EQ(xattr({"-c", "-s", dir / "link"}).exitCode, 0);
    // Clearing the link's own attributes with -s exits 0 and must leave the target's user.q alone.
    EXPECT_EQ(valueOf(target, "user.q"), "1");
    // Without -s the link's target is meant.
    EXPECT_EQ(xattr({"-p", "q", dir / "link"}).out, "1\n");
    EXPECT_EQ(xattr({"-l", dir / "link"}).out, "q: 1\n");
    // With -s the link's own attributes, and it holds no user attribute.
    const tmtest::ProgramResult own = xattr({"-p", "-s", "q", dir / "link"});
    // Asking for q on the link itself fails with 2 and the missing-attribute message, because the
    // value lives only on the target.
    EXPECT_EQ(own.exitCode, 2);
    EXPECT_NE(own.err.find("No such xattr: q"), std::string::npos) << own.err;

    // The tree holds a file whose name starts with a dash, and a link sub/out that leads out of
    // the tree to target, which carries the same attribute.
    const std::string tree = dir / "tree";
    mkdir(tree.c_str(), 0755);
    mkdir((tree + "/sub").c_str(), 0755);
    writeFile(tree + "/sub/-f", "x");
    set(tree, "user.com.apple.quarantine", "q");
    set(tree + "/sub/-f", "user.com.apple.quarantine", "q");
    set(tree + "/sub/-f", "user.other", "o");
    ASSERT_EQ(symlink("../target", (tree + "/sub/out").c_str()), 0);
    set(target, "user.com.apple.quarantine", "q");
    // A recursive delete with -s does not follow sub/out. So target keeps its value, and -f keeps
    // user.other, which was not named.
    const tmtest::ProgramResult r = xattr({"-r", "-s", "-d", "com.apple.quarantine", "--", tree});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(valueOf(tree, "user.com.apple.quarantine"), "<none>");
    EXPECT_EQ(valueOf(tree + "/sub/-f", "user.com.apple.quarantine"), "<none>");
    EXPECT_EQ(valueOf(tree + "/sub/-f", "user.other"), "o");
    EXPECT_EQ(valueOf(target, "user.com.apple.quarantine"), "q");
}

// Exit 1 stands for a lack of rights and 2 for every other failure. Every failing case must also
// write something to err.
TEST(XattrTool, ExitStatusTellsRightsFromOtherFailures)
{
    ScratchDir dir;
    const std::string f = dir / "f";
    writeFile(f, "x", 0644);

    struct Case { const char *name; std::vector<std::string> args; int exitCode; };
    const Case cases[] = {
        {"an attribute that is not there", {"-p", "absent", f}, 2},
        {"a file that is not there", {"-c", dir / "missing"}, 2},
        {"an unknown option", {"-q", f}, 2},
        {"delete without a name", {"-d", f}, 2},
        {"two actions", {"-c", "-d", "x", f}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const tmtest::ProgramResult r = xattr(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_NE(xattr({"-p", "absent", f}).err.find("No such xattr: absent"), std::string::npos);

    TM_ROOT_ONLY() << "the rights cases need root";
    // Run as the other user, writing to root's 0644 file is a lack of rights, so the exit is 1.
    const tmtest::ProgramResult denied = xattr({"-w", "a", "b", f}, true);
    EXPECT_EQ(denied.exitCode, 1) << denied.err;
    EXPECT_FALSE(denied.err.empty());

    set(f, "user.a", "1");
    // The test makes f immutable through the filesystem-flags ioctl. The comma expression sets the
    // bit in flags and then tests the result of FS_IOC_SETFLAGS. If the file won't open or the
    // filesystem refuses the flag, fd is closed and the test is skipped.
    const int fd = open(f.c_str(), O_RDONLY);
    int flags = 0;
    if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
        if (fd >= 0)
            close(fd);
        GTEST_SKIP() << "no immutable attribute here";
    }
    close(fd);
    // Even root cannot remove attributes from an immutable file. The tool reports this as 1, and
    // user.a is still there.
    const tmtest::ProgramResult locked = xattr({"-c", "-s", f});
    EXPECT_EQ(locked.exitCode, 1) << locked.err;
    EXPECT_EQ(valueOf(f, "user.a"), "1");
}

// No rights would let a user attribute onto a link or a special file: such a
// write is unsupported (2), never a lack of rights (1), which would say that
// administrator rights could mend it.
TEST(XattrTool, WritingOntoALinkOrASpecialFileIsUnsupported)
{
    ScratchDir dir;
    const std::string tree = dir / "tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    writeFile(tree + "/f", "x");
    ASSERT_EQ(symlink("f", (tree + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case { const char *name; std::vector<std::string> args; std::string refused; };
    // In the -r case the tool still goes on past the link, which is why tree and f are checked
    // below.
    const Case cases[] = {
        {"a link named with -s", {"-w", "-s", "a", "1", tree + "/link"}, tree + "/link"},
        {"a link met by -r", {"-r", "-w", "a", "1", tree}, tree + "/link"},
        {"a FIFO", {"-w", "a", "1", dir / "fifo"}, dir / "fifo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const tmtest::ProgramResult r = xattr(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("xattr: " + c.refused + ": Operation not supported"), std::string::npos) << r.err;
        // The message must not use the permission wording, because that would point to rights as
        // the way to fix it.
        EXPECT_EQ(r.err.find("not permitted"), std::string::npos) << r.err;
    }
    // What can hold one got it all the same.
    EXPECT_EQ(valueOf(tree, "user.a"), "1");
    EXPECT_EQ(valueOf(tree + "/f", "user.a"), "1");
}

// A change over a tree of many folders, which the walk changes on several
// threads: each failure is one whole line of its own, written once, and a
// run that met both a lack of rights and another failure ends with 2 (no
// retry with administrator rights follows xattr).
TEST(XattrTool, ManyFailuresOverATreeAreWholeLinesAndEndWithTheStatusOfTheirKind)
{
    TM_ROOT_ONLY() << "the tree is changed as another user";
    ScratchDir dir;
    const std::string tree = dir / "tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    std::vector<std::string> items{tree}; // root's, which user 65534 may not change
    std::vector<std::string> links;
    // This builds the tree plus 8 folders of 40 files, which is 329 items, each given user.tm.
    // Each folder also gets one link to f0, which makes 8 links.
    for (int d = 0; d < 8; ++d) {
        const std::string folder = tree + "/d" + std::to_string(d);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        items.push_back(folder);
        for (int f = 0; f < 40; ++f) {
            items.push_back(folder + "/f" + std::to_string(f));
            writeFile(items.back(), "x", 0644);
        }
        links.push_back(folder + "/link");
        ASSERT_EQ(symlink("f0", links.back().c_str()), 0);
    }
    for (const std::string &item : items)
        set(item, "user.tm", "1");
    const std::string missing = dir / "missing";
    // Builds the exact err lines expected, one per path, in the form "xattr: <path>: <reason>".
    const auto linesFor = [](const std::vector<std::string> &paths, const std::string &reason) {
        std::vector<std::string> lines;
        for (const std::string &path : paths)
            lines.push_back("xattr: " + path + ": " + reason);
        return lines;
    };
    const std::vector<std::string> denied = linesFor(items, "Permission denied");

    struct Case {
        const char *why;
        std::vector<std::string> args;
        std::vector<std::vector<std::string>> lines;
        int exitCode;
    };
    // Each case lists groups of expected lines. They are flattened and sorted below, because the
    // threads write in no fixed order.
    const Case cases[] = {
        {"only a lack of rights", {"-r", "-d", "tm", "--", tree}, {denied}, 1},
        {"and a file that is not there", {"-r", "-d", "tm", "--", tree, missing},
         {denied, linesFor({missing}, "No such file or directory")}, 2},
        {"and links, which hold no user attribute", {"-r", "-w", "tm", "2", "--", tree},
         {denied, linesFor(links, "Operation not supported: only regular files and folders hold user attributes")}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Every case runs as the other user, so every item is denied.
        const tmtest::ProgramResult r = xattr(c.args, true);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::vector<std::string> expected;
        for (const std::vector<std::string> &some : c.lines)
            expected.insert(expected.end(), some.begin(), some.end());
        std::sort(expected.begin(), expected.end());
        // Comparing the sorted whole lines shows that each failure appears once, and that no line
        // is split or merged with another.
        std::vector<std::string> got = tmtest::splitLines(r.err);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(r.out, "");
    }
    // All changes were refused, so every item still holds its original value.
    for (const std::string &item : items)
        EXPECT_EQ(valueOf(item, "user.tm"), "1") << item;
}
