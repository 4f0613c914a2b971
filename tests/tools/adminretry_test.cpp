// The administrator retry program: it runs only the reset's ownership steps,
// with the reset's own command lines, on the item its caller holds and shows,
// and only for the window program that asked.
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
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

    // The item's full path as the window writes it ("%" as %25).
    std::string shown() const { return items + "/it's 100%25 mine"; }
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
    const ProgramResult r = f.run(f.base() + std::vector<std::string>{"locks", "owner", "acls", "--", f.shown()});

    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string uid = std::to_string(getuid());
    const std::string item = "./it's 100% mine";
    EXPECT_EQ(f.calls(), f.tools + "/chflags\n-R\n-P\n-u\n" + uid + "\n--\nnouchg,nouappnd\n" + item + "\n--end--\n" +
                             f.tools + "/chownwalk\n-R\n-u\n" + uid + "\n-o\n" + uid + "\n--\n" + item + "\n--end--\n" +
                             f.tools + "/clearacl\n-R\n-u\n" + uid + "\n--\n" + item + "\n--end--\n");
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
    const std::vector<std::string> owner{"owner", "--"};
    const struct {
        const char *why;
        std::vector<std::string> args;
        Caller caller;
        std::vector<std::string> env;
        const char *reason;
    } cases[] = {
        {"another process's folder",
         {"--pid", "1", "--folder", "3", "--item", "4", "--user", me, "owner", "--", f.shown()}, Caller::window, {},
         "--pid is not the process that started adminretry"},
        {"a caller that is not the window program", f.base() + owner + std::vector<std::string>{f.shown()},
         Caller::test, {}, "is not Tallowmere"},
        {"a reparented call, named by the process that adopted it",
         {"--pid", "ADOPTER", "--folder", "3", "--item", "4", "--user", me, "owner", "--", f.shown()}, Caller::adopted,
         {}, "is not Tallowmere"},
        {"a reparented call, named by its caller that has ended", f.base() + owner + std::vector<std::string>{f.shown()},
         Caller::adopted, {}, "--pid is not the process that started adminretry"},
        {"a caller of another user",
         {"--pid", "CALLER", "--folder", "3", "--item", "4", "--user", other, "owner", "--", f.shown()}, Caller::window,
         {"PKEXEC_UID=" + other}, "does not belong to the user who asked"},
        {"another user than the one who asked",
         {"--pid", "CALLER", "--folder", "3", "--item", "4", "--user", other, "owner", "--", f.shown()}, Caller::window,
         {"PKEXEC_UID=" + me}, "--user is not the user who asked"},
        {"a shown path in another folder",
         f.base() + owner + std::vector<std::string>{(f.dir / "elsewhere/it's 100%25 mine")}, Caller::window, {},
         "the path shown is not where the held folder is"},
        {"a shown path through a link to the folder",
         f.base() + owner + std::vector<std::string>{(f.dir / "link/it's 100%25 mine")}, Caller::window, {},
         "the path shown is not where the held folder is"},
        {"a shown path to another item of the folder", f.base() + owner + std::vector<std::string>{f.other},
         Caller::window, {}, "the path shown does not lead to the held item"},
        {"a held item that is not the one shown",
         {"--pid", "CALLER", "--folder", "3", "--item", "5", "--user", me, "owner", "--", f.shown()}, Caller::window,
         {}, "the path shown does not lead to the held item"},
        {"a missing item", f.base() + owner + std::vector<std::string>{f.items + "/gone"}, Caller::window, {},
         "cannot be reached"},
        {"a name alone", f.base() + owner + std::vector<std::string>{"it's 100%25 mine"}, Caller::window, {},
         "full path"},
        {"the parent", f.base() + owner + std::vector<std::string>{f.items + "/.."}, Caller::window, {},
         "must end in the item's name"},
        {"an escaped slash", f.base() + owner + std::vector<std::string>{f.items + "/a%2Fb"}, Caller::window, {},
         "not where the held folder is"},
        {"an unknown step", f.base() + std::vector<std::string>{"rm", "--", f.shown()}, Caller::window, {},
         "unknown argument"},
        {"a step that is never retried", f.base() + std::vector<std::string>{"group", "--", f.shown()}, Caller::window,
         {}, "unknown argument"},
        {"a step twice", f.base() + std::vector<std::string>{"owner", "owner", "--", f.shown()}, Caller::window, {},
         "named twice"},
        {"two paths", f.base() + owner + std::vector<std::string>{f.shown(), f.shown()}, Caller::window, {},
         "exactly one path"},
        {"no step", f.base() + std::vector<std::string>{"--", f.shown()}, Caller::window, {}, "usage"},
        {"no held item", {"--pid", "CALLER", "--folder", "3", "--user", me, "owner", "--", f.shown()}, Caller::window,
         {}, "usage"},
    };
    std::filesystem::create_directory_symlink(f.items, f.dir / "link");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const ProgramResult r = f.run(c.args, c.caller, c.env);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.rfind("adminretry: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("tallowmere-step"), std::string::npos) << r.err;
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
    for (const std::string &a : f.base() + std::vector<std::string>{"owner", "--", f.shown()})
        argv.push_back(a);
    const ProgramResult r = runProgram(argv, false, f.environment({}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err.find("tallowmere-step"), std::string::npos) << r.err;
    EXPECT_EQ(f.calls(), "") << "no tool ran";
}
