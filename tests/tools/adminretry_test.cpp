// The administrator retry program: it runs only the reset's ownership steps,
// with the reset's own command lines, on the item its caller holds and shows,
// and only for the window program that asked.
#include "common/fixture.h"
#include "common/race_pause.h"

#include "platform_core/retry_arguments.h"
#include "platform_core/shown_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tmtest;

namespace {

// The window program's part, played by a copy of the shell named tallowmere
// beside the program: it holds the folder as descriptor 3, the item as 4 and
// another item of the folder as 5, and starts the program with the
// arguments, CALLER standing for its own process id and ADOPTER for its parent's.
const char *const kSubstitute =
    "exec 3<\"$ITEMS\" 4<\"$ITEM\" 5<\"$OTHER\"\n"
    "p=$1; shift; n=$#\n"
    "while [ $n -gt 0 ]; do a=$1; shift; n=$((n - 1))\n"
    "  [ \"$a\" = CALLER ] && a=$$; [ \"$a\" = ADOPTER ] && a=$PPID; set -- \"$@\" \"$a\"; done\n";

enum class Caller {
    window,   // the window program starts it and waits
    test,     // this test program starts it, not the window program
    adopted,  // the window program starts it and ends at once: it is handed to a subreaper
};

// A copy of adminretry beside stand-in tools that write their arguments
// (one per line, then "--end--") to calls.log; chflags fails with status 1.
struct RetryFolder {
    ScratchDir dir;
    const std::string tools = dir / "tools";
    const std::string program = tools + "/adminretry";
    const std::string window = tools + "/tallowmere";
    const std::string log = dir / "calls.log";
    std::string items, item, other;

    RetryFolder()
    {
        std::filesystem::create_directories(tools);
        std::filesystem::copy_file(builtProgram("adminretry"), program);
        std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"), window);
        const std::string record = "for a; do printf '%s\\n' \"$a\" >> '" + log + "'; done; echo --end-- >> '" + log + "'\n";
        writeFile(tools + "/chownwalk", "#!/bin/sh\necho \"$0\" >> '" + log + "'\n" + record, 0755);
        writeFile(tools + "/clearacl", "#!/bin/sh\necho \"$0\" >> '" + log + "'\n" + record, 0755);
        writeFile(tools + "/chflags",
                  "#!/bin/sh\necho \"$0\" >> '" + log + "'\n" + record + "echo 'chflags: no rights' >&2; exit 1\n", 0755);
        std::filesystem::create_directories(dir / "items/it's 100% mine");
        std::filesystem::create_directories(dir / "items/other");
        std::filesystem::create_directories(dir / "elsewhere/it's 100% mine");
        items = std::filesystem::canonical(dir / "items").string();
        item = items + "/it's 100% mine";
        other = items + "/other";
    }

    // The item's full path as the window writes it (in double quotes).
    std::string shown() const { return pcore::pathArgument(item); }
    // The item's owner as the window shows it.
    static std::string owner() { return pcore::ownerLabel(getuid()); }
    // What the tools are given as the held item.
    std::string held() const
    {
        struct stat st {};
        ::stat(item.c_str(), &st);
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
    std::vector<std::string> base() const
    {
        return {"--pid", "CALLER", "--folder", "3", "--item", "4", "--user", std::to_string(getuid())};
    }
    std::vector<std::string> environment(std::vector<std::string> env) const
    {
        for (const std::string &e : {"ITEMS=" + items, "ITEM=" + item, "OTHER=" + other})
            env.push_back(e);
        return env;
    }

    ProgramResult run(const std::vector<std::string> &args, Caller caller = Caller::window,
                      const std::vector<std::string> &env = {}) const
    {
        if (caller == Caller::adopted)
            return runAdopted(args, env);
        std::vector<std::string> argv;
        if (caller == Caller::window) {
            argv = {window, "-c", std::string(kSubstitute) + "\"$p\" \"$@\"; exit $?", "sh", program};
        } else {
            // The test holds the descriptors itself.
            argv = {"/bin/sh", "-c",
                    "exec 3<\"$ITEMS\" 4<\"$ITEM\" 5<\"$OTHER\"; exec \"$@\"", "sh", program};
        }
        for (std::string a : args) {
            if (caller == Caller::test && a == "CALLER")
                a = std::to_string(getpid());
            argv.push_back(a);
        }
        return runProgram(argv, false, environment(env));
    }

    // The window program starts the retry, which waits half a second, and
    // ends at once; a subreaper above it, which holds the same descriptors,
    // adopts the retry.
    ProgramResult runAdopted(const std::vector<std::string> &args, const std::vector<std::string> &env) const
    {
        const std::string errors = dir / "adopted.err";
        const pid_t adopter = fork();
        if (adopter == 0) {
            prctl(PR_SET_CHILD_SUBREAPER, 1);
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            // The adopter holds the same folder and item, as a caller's
            // parent would that hands the call on.
            dup2(open(items.c_str(), O_RDONLY | O_DIRECTORY), 3);
            dup2(open(item.c_str(), O_RDONLY | O_DIRECTORY), 4);
            for (const std::string &e : environment(env))
                putenv(strdup(e.c_str()));
            std::vector<std::string> argv = {
                window, "-c", std::string(kSubstitute) + "(sleep 0.5; exec \"$p\" \"$@\") & exit 0", "sh", program};
            argv.insert(argv.end(), args.begin(), args.end());
            std::vector<char *> pointers;
            for (std::string &a : argv)
                pointers.push_back(a.data());
            pointers.push_back(nullptr);
            const pid_t caller = fork();
            if (caller == 0) {
                execv(pointers[0], pointers.data());
                _exit(127);
            }
            int status = 0, retry = 127;
            for (pid_t ended; (ended = waitpid(-1, &status, 0)) > 0;)
                if (ended != caller)
                    retry = WIFEXITED(status) ? WEXITSTATUS(status) : 126;
            _exit(retry);
        }
        int status = 0;
        waitpid(adopter, &status, 0);
        ProgramResult r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        r.err = text.str();
        return r;
    }

    std::string calls() const
    {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(AdminRetry, RunsTheNamedStepsWithTheResetsCommandsOnTheHeldItem)
{
    RetryFolder f;
    const ProgramResult r = f.run(f.base() + std::vector<std::string>{"locks", "owner", "acls", "--owner", f.owner(),
                                                                      "--", f.shown()});

    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string uid = std::to_string(getuid());
    const std::string item = "./it's 100% mine";
    const std::string held = "--held\n" + f.held() + "\n";
    EXPECT_EQ(f.calls(), f.tools + "/chflags\n" + held + "-R\n-P\n-u\n" + uid + "\n--\nnouchg,nouappnd\n" + item +
                             "\n--end--\n" + f.tools + "/chownwalk\n" + held + "-R\n-u\n" + uid + "\n-o\n" + uid +
                             "\n--\n" + item + "\n--end--\n" + f.tools + "/clearacl\n" + held + "-R\n-u\n" + uid +
                             "\n--\n" + item + "\n--end--\n");
    EXPECT_EQ(r.err, "tallowmere-step: locks\nchflags: no rights\ntallowmere-step-failed\n"
                     "tallowmere-step: owner\ntallowmere-step: acls\n");
}

// Nothing runs for a command line that asks for anything but the retry that
// the window program which started it shows, for its own user.
TEST(AdminRetry, RefusesEverythingButWhatItsCallerShows)
{
    RetryFolder f;
    const std::string me = std::to_string(getuid());
    const std::string other = std::to_string(getuid() + 1);
    const std::vector<std::string> owner{"owner", "--owner", f.owner(), "--"};
    const std::vector<std::string> shownOwner{"--owner", f.owner(), "--"};
    const struct {
        const char *why;
        std::vector<std::string> args;
        Caller caller;
        std::vector<std::string> env;
        const char *reason;
    } cases[] = {
        {"another process's folder",
         {"--pid", "1", "--folder", "3", "--item", "4", "--user", me, "owner", "--owner", f.owner(), "--", f.shown()}, Caller::window, {},
         "--pid is not the process that started adminretry"},
        {"a caller that is not the window program", f.base() + owner + std::vector<std::string>{f.shown()},
         Caller::test, {}, "is not Tallowmere"},
        {"a reparented call, named by the process that adopted it",
         {"--pid", "ADOPTER", "--folder", "3", "--item", "4", "--user", me, "owner", "--owner", f.owner(), "--", f.shown()}, Caller::adopted,
         {}, "is not Tallowmere"},
        {"a reparented call, named by its caller that has ended", f.base() + owner + std::vector<std::string>{f.shown()},
         Caller::adopted, {}, "--pid is not the process that started adminretry"},
        {"a caller of another user",
         {"--pid", "CALLER", "--folder", "3", "--item", "4", "--user", other, "owner", "--owner", f.owner(), "--", f.shown()}, Caller::window,
         {"PKEXEC_UID=" + other}, "does not belong to the user who asked"},
        {"another user than the one who asked",
         {"--pid", "CALLER", "--folder", "3", "--item", "4", "--user", other, "owner", "--owner", f.owner(), "--", f.shown()}, Caller::window,
         {"PKEXEC_UID=" + me}, "--user is not the user who asked"},
        {"a shown path in another folder",
         f.base() + owner + std::vector<std::string>{pcore::pathArgument(f.dir / "elsewhere/it's 100% mine")}, Caller::window, {},
         "the path shown is not where the held folder is"},
        {"a shown path through a link to the folder",
         f.base() + owner + std::vector<std::string>{pcore::pathArgument(f.dir / "link/it's 100% mine")}, Caller::window, {},
         "the path shown is not where the held folder is"},
        {"a shown path to another item of the folder", f.base() + owner + std::vector<std::string>{pcore::pathArgument(f.other)},
         Caller::window, {}, "the path shown does not lead to the held item"},
        {"a held item that is not the one shown",
         {"--pid", "CALLER", "--folder", "3", "--item", "5", "--user", me, "owner", "--owner", f.owner(), "--", f.shown()}, Caller::window,
         {}, "the path shown does not lead to the held item"},
        {"a missing item", f.base() + owner + std::vector<std::string>{pcore::pathArgument(f.items + "/gone")}, Caller::window, {},
         "cannot be reached"},
        {"a name alone", f.base() + owner + std::vector<std::string>{"\"it's 100% mine\""}, Caller::window, {},
         "full path"},
        {"the parent", f.base() + owner + std::vector<std::string>{pcore::pathArgument(f.items + "/..")}, Caller::window, {},
         "must end in the item's name"},
        {"an owner that is not the held item's", f.base() + std::vector<std::string>{"owner", "--owner", "65533", "--",
                                                                                     f.shown()},
         Caller::window, {}, "the owner shown is not the held item's owner"},
        {"no owner shown", f.base() + std::vector<std::string>{"owner", "--", f.shown()}, Caller::window, {}, "usage"},
        {"an empty owner", f.base() + std::vector<std::string>{"owner", "--owner", "", "--", f.shown()},
         Caller::window, {}, "--owner needs"},
        {"an unknown step", f.base() + std::vector<std::string>{"rm"} + shownOwner + std::vector<std::string>{f.shown()},
         Caller::window, {}, "unknown argument"},
        {"a step that is never retried",
         f.base() + std::vector<std::string>{"group"} + shownOwner + std::vector<std::string>{f.shown()}, Caller::window,
         {}, "unknown argument"},
        {"a step twice",
         f.base() + std::vector<std::string>{"owner", "owner"} + shownOwner + std::vector<std::string>{f.shown()},
         Caller::window, {}, "named twice"},
        {"two paths", f.base() + owner + std::vector<std::string>{f.shown(), f.shown()}, Caller::window, {},
         "exactly one path"},
        {"no step", f.base() + shownOwner + std::vector<std::string>{f.shown()}, Caller::window, {}, "usage"},
        {"no held item", {"--pid", "CALLER", "--folder", "3", "--user", me, "owner", "--owner", f.owner(), "--", f.shown()}, Caller::window,
         {}, "usage"},
        // Each option once: the dialog shows them all, and the last would win.
        {"--pid twice", f.base() + std::vector<std::string>{"--pid", "CALLER"} + owner + std::vector<std::string>{f.shown()},
         Caller::window, {}, "--pid is given twice"},
        {"--folder twice", f.base() + std::vector<std::string>{"--folder", "3"} + owner + std::vector<std::string>{f.shown()},
         Caller::window, {}, "--folder is given twice"},
        {"--item twice, another item last",
         f.base() + std::vector<std::string>{"--item", "5"} + owner + std::vector<std::string>{pcore::pathArgument(f.other)},
         Caller::window, {}, "--item is given twice"},
        {"--user twice", f.base() + std::vector<std::string>{"--user", me} + owner + std::vector<std::string>{f.shown()},
         Caller::window, {}, "--user is given twice"},
        {"--owner twice", f.base() + std::vector<std::string>{"owner", "--owner", "65533"} + shownOwner +
                              std::vector<std::string>{f.shown()},
         Caller::window, {}, "--owner is given twice"},
        // Line feeds push what follows out of the dialog's sight.
        {"an owner with line feeds hiding a second owner and path",
         f.base() + std::vector<std::string>{"owner", "--owner", f.owner() + " -- " + f.other + "\n\n\n"} + shownOwner +
             std::vector<std::string>{f.shown()},
         Caller::window, {}, "an argument holds a control character"},
        {"an owner's number spelt with a leading zero",
         f.base() + std::vector<std::string>{"owner", "--owner", "0" + me, "--", f.shown()}, Caller::window, {},
         "--owner must be the owner's user name as the system spells it, or its number"},
        {"a path with an Arabic letter mark U+061C as it is",
         f.base() + owner + std::vector<std::string>{"\"" + f.items + "/it's 100% mine\xD8\x9C\""}, Caller::window, {},
         "an argument holds a control character"},
        {"a step followed by a line separator",
         f.base() + std::vector<std::string>{"owner\xE2\x80\xA8"} + shownOwner + std::vector<std::string>{f.shown()},
         Caller::window, {}, "an argument holds a control character"},
    };
    std::filesystem::create_directory_symlink(f.items, f.dir / "link");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const ProgramResult r = f.run(c.args, c.caller, c.env);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.rfind("adminretry: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // One line, whatever the arguments held.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find("tallowmere-step"), std::string::npos) << r.err;
    }
    EXPECT_EQ(f.calls(), "") << "no tool ran";
}

// One path has one spelling in the dialog: an escape where the window
// writes none, or spelt otherwise, is refused before anything is checked.
TEST(AdminRetry, RefusesAPathWithAnEscapeItDoesNotNeed)
{
    RetryFolder f;
    const struct {
        const char *why;
        std::string path;
    } cases[] = {
        {"a letter", "\"" + f.items + "/it's 100% \\x6Dine\""},
        {"a slash", "\"" + f.items + "\\x2Fit's 100% mine\""},
        {"a blank", "\"" + f.items + "/it's\\x20100% mine\""},
        {"readable text that is not ASCII", "\"" + f.items + "/caf\\xC3\\xA9\""},
        {"lower-case digits", "\"" + f.items + "/it's 100% mine\\xff\""},
        {"no quotes", f.items + "/it's 100% mine"},
        {"a double quote that ends the path early", "\"" + f.items + "/it's\" 100% mine\""},
        {"a backslash at the end", "\"" + f.items + "/it's 100% mine\\\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const ProgramResult r = f.run(f.base() + std::vector<std::string>{"owner", "--owner", f.owner(), "--", c.path});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("the path is not written as shown paths are"), std::string::npos) << r.err;
    }
    EXPECT_EQ(f.calls(), "") << "no tool ran";
}

// No character that Unicode marks invisible, no control and no byte that is
// not text stands raw in the dialog: each is refused with one line that
// shows it escaped, before anything runs.
TEST(AdminRetry, RefusesEachHiddenCharacterWrittenRaw)
{
    RetryFolder f;
    const struct {
        const char *why;
        std::string raw, shown;
    } cases[] = {
        {"a line feed", "\n", "\\n"},
        {"the 8-bit CSI U+009B", "\xC2\x9B", "\\xC2\\x9B"},
        {"a soft hyphen U+00AD", "\xC2\xAD", "\\xC2\\xAD"},
        {"U+206A", "\xE2\x81\xAA", "\\xE2\\x81\\xAA"},
        {"a tag space U+E0020", "\xF3\xA0\x80\xA0", "\\xF3\\xA0\\x80\\xA0"},
        {"a variation selector U+FE0F", "\xEF\xB8\x8F", "\\xEF\\xB8\\x8F"},
        {"a byte that is not UTF-8", "\xFF", "\\xFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = "\"" + f.items + "/Docu" + c.raw + "ments\"";
        const ProgramResult r = f.run(f.base() + std::vector<std::string>{"owner", "--owner", f.owner(), "--", path});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err, "adminretry: an argument holds a control character, an invisible character or bytes that are "
                         "not text: \"\\\"" + f.items + "/Docu" + c.shown + "ments\\\"\"\n");
    }
    EXPECT_EQ(f.calls(), "") << "no tool ran";
}

// A run the window gave up before a step began (its input closed) starts no
// step, even when the rights came a moment too late.
TEST(AdminRetry, ARunGivenUpStartsNoStep)
{
    RetryFolder f;
    std::vector<std::string> argv = {
        f.window, "-c", std::string(kSubstitute) + "true | { sleep 0.3; exec \"$p\" \"$@\"; }; exit $?", "sh",
        f.program};
    for (const std::string &a : f.base() + std::vector<std::string>{"owner", "--owner", f.owner(), "--", f.shown()})
        argv.push_back(a);
    const ProgramResult r = runProgram(argv, false, f.environment({}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err.find("tallowmere-step"), std::string::npos) << r.err;
    EXPECT_EQ(f.calls(), "") << "no tool ran";
}

namespace {

// A shared folder (group-writable, setgid) where "mine" is the asking user's
// folder and "colleague" another user's private one (700, with secret.txt at
// 600, an access list and the immutable attribute where the file system has
// them), and the real adminretry and tools beside a stand-in window program.
struct SharedFolder {
    ScratchDir dir;
    const std::string tools = dir / "tools";
    const std::string shared = dir / "shared";
    const std::string mine = shared + "/mine";
    const std::string colleague = shared + "/colleague";
    const std::string secret = colleague + "/secret.txt";

    SharedFolder()
    {
        std::filesystem::create_directories(tools);
        for (const char *tool : {"adminretry", "chownwalk", "clearacl", "chflags"})
            std::filesystem::copy_file(builtProgram(tool), tools + "/" + tool);
        std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"), tools + "/tallowmere");
        ::mkdir(shared.c_str(), 02775);
        ::mkdir(mine.c_str(), 0755);
        writeFile(mine + "/notes.txt", "mine", 0644);
        ::mkdir(colleague.c_str(), 0700);
        writeFile(secret, "secret", 0600);
        for (const std::string &p : {mine, mine + "/notes.txt"})
            ::lchown(p.c_str(), 65534, 65534);
        for (const std::string &p : {colleague, secret})
            runProgram({"/usr/bin/setfacl", "-m", "u:65534:r", p});
        for (const std::string &p : {colleague, secret})
            ::lchown(p.c_str(), 1234, 1234);
        runProgram({builtProgram("chflags"), "uchg", secret});
    }
    ~SharedFolder() { runProgram({builtProgram("chflags"), "nouchg", secret}); }

    // Owner, group, mode, access list and flags of the colleague's folder at
    // `folder` and of its secret.txt.
    static std::string colleagueAt(const std::string &folder)
    {
        std::string facts;
        for (const std::string &p : {folder, folder + "/secret.txt"}) {
            struct stat st {};
            ::lstat(p.c_str(), &st);
            char acl[256];
            const ssize_t n = ::lgetxattr(p.c_str(), "system.posix_acl_access", acl, sizeof acl);
            facts += std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode) +
                     " acl " + std::to_string(n) + " " +
                     runProgram({"/usr/bin/lsattr", "-d", p}).out.substr(0, 22);
        }
        return facts;
    }

    // The owner of "mine" exchanges its name with the colleague's folder.
    void exchange() const
    {
        ASSERT_EQ(::renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, colleague.c_str(), RENAME_EXCHANGE), 0);
    }

    // The retry of `step` on "mine", started by the window's part, which
    // holds the shared folder as 3 and "mine" as 4.
    std::vector<std::string> retry(const char *step) const
    {
        return {tools + "/tallowmere", "-c", "exec 3<\"$1\" 4<\"$2\"; shift 2; p=$1; shift; \"$p\" --pid $$ \"$@\"",
                "sh", shared, mine, tools + "/adminretry", "--folder", "3", "--item", "4", "--user", "0", step,
                "--owner", pcore::ownerLabel(65534), "--", pcore::pathArgument(mine)};
    }
};

// Each step of the retry and the tool it runs.
const struct RetryStep {
    const char *step;
    const char *tool;
} kRetrySteps[] = {{"owner", "chownwalk"}, {"acls", "clearacl"}, {"locks", "chflags"}};

} // namespace

// The administrator approves the retry for /shared/mine; after adminretry has
// checked it, and before a step's tool looks at its item, the owner of "mine"
// exchanges the names: every tool finds the colleague's folder under "mine"
// and changes nothing of it, and says so.
TEST(AdminRetry, ANameSwappedAfterTheChecksLeadsNoStepToAnotherItem)
{
    TM_ROOT_ONLY() << "the colleague's folder belongs to another user";
    for (const RetryStep &c : kRetrySteps) {
        SCOPED_TRACE(c.step);
        SharedFolder f;
        const std::string before = f.colleagueAt(f.colleague);
        const std::vector<std::string> argv = f.retry(c.step);
        const RaceResult r = runWithPause(argv, "statx:mine", [&f] { f.exchange(); },
                                          {std::string("TM_RACE_PROGRAM=") + c.tool});
        EXPECT_TRUE(r.paused) << r.run.err;
        EXPECT_EQ(r.run.exitCode, 1) << r.run.err;
        EXPECT_NE(r.run.err.find(std::string(c.tool) +
                                 ": ./mine: not the item that was checked (its name leads elsewhere now); nothing was "
                                 "changed"),
                  std::string::npos)
            << r.run.err;
        EXPECT_NE(r.run.err.find("tallowmere-step-failed"), std::string::npos) << r.run.err;
        // The colleague's folder now stands under "mine".
        EXPECT_EQ(f.colleagueAt(f.mine), before);
    }
}

// The owner of "mine" has linked the colleague's secret.txt into it as
// own.txt; after a step's tool has held own.txt and before it reads its
// count, a file of the owner's is renamed over own.txt, so that the held
// file's one name is the colleague's: no step changes it. (A locked file's
// name cannot be renamed over: the lock step is not open to this.)
TEST(AdminRetry, AFileRenamedOverTheHeldLinkIsNotChangedByAnyStep)
{
    TM_ROOT_ONLY() << "the colleague's folder belongs to another user";
    for (const RetryStep &c : kRetrySteps) {
        if (std::string(c.step) == "locks")
            continue;
        SCOPED_TRACE(c.step);
        SharedFolder f;
        const std::string own = f.mine + "/own.txt";
        // Unlocked: the other steps could not change it otherwise.
        runProgram({builtProgram("chflags"), "nouchg", f.secret});
        ASSERT_EQ(::link(f.secret.c_str(), own.c_str()), 0);
        const std::string before = f.colleagueAt(f.colleague);
        const RaceResult r = runWithPause(
            f.retry(c.step), "opened:own.txt",
            [&] {
                writeFile(f.mine + "/fresh", "mine", 0644);
                ASSERT_EQ(::rename((f.mine + "/fresh").c_str(), own.c_str()), 0);
            },
            {std::string("TM_RACE_PROGRAM=") + c.tool});
        EXPECT_TRUE(r.paused) << r.run.err;
        EXPECT_EQ(f.colleagueAt(f.colleague), before) << r.run.err;
    }
}
