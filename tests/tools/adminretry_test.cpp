// The administrator retry program: it runs only the reset's ownership steps,
// with their fixed command lines, on the item its caller holds.
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace tmtest;

namespace {

// A copy of adminretry beside stand-in tools that write their arguments
// (one per line, then "--end--") to calls.log; chflags fails with status 1.
struct RetryFolder {
    ScratchDir dir;
    const std::string tools = dir / "tools";
    const std::string program = tools + "/adminretry";
    const std::string log = dir / "calls.log";
    int folderFd = -1;

    RetryFolder()
    {
        std::filesystem::create_directories(tools);
        std::filesystem::copy_file(builtProgram("adminretry"), program);
        const std::string record = "for a; do printf '%s\\n' \"$a\" >> '" + log + "'; done; echo --end-- >> '" + log + "'\n";
        writeFile(tools + "/chownwalk", "#!/bin/sh\necho \"$0\" >> '" + log + "'\n" + record, 0755);
        writeFile(tools + "/clearacl", "#!/bin/sh\necho \"$0\" >> '" + log + "'\n" + record, 0755);
        writeFile(tools + "/chflags",
                  "#!/bin/sh\necho \"$0\" >> '" + log + "'\n" + record + "echo 'chflags: no rights' >&2; exit 1\n", 0755);
        std::filesystem::create_directories(dir / "items/it's 100% mine");
        folderFd = open((dir / "items").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~RetryFolder() { close(folderFd); }

    ProgramResult run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), program);
        return runProgram(args);
    }
    std::vector<std::string> base(const std::string &pid) const
    {
        return {"--pid", pid, "--folder", std::to_string(folderFd), "--user", std::to_string(getuid())};
    }
    std::string calls() const
    {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace

TEST(AdminRetry, RunsTheNamedStepsWithTheirFixedCommandsOnTheHeldItem)
{
    RetryFolder f;
    ASSERT_GE(f.folderFd, 0);
    std::vector<std::string> args = f.base(std::to_string(getpid()));
    for (const char *part : {"locks", "owner", "acls", "--", "it's 100%25 mine"})
        args.push_back(part);
    const ProgramResult r = f.run(args);

    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string uid = std::to_string(getuid());
    const std::string item = "./it's 100% mine";
    EXPECT_EQ(f.calls(), f.tools + "/chflags\n-R\n-P\n-u\n" + uid + "\n--\nnouchg,nouappnd\n" + item + "\n--end--\n" +
                             f.tools + "/chownwalk\n-R\n-u\n" + uid + "\n-o\n" + uid + "\n--\n" + item + "\n--end--\n" +
                             f.tools + "/clearacl\n-R\n-u\n" + uid + "\n--\n" + item + "\n--end--\n");
    EXPECT_EQ(r.err, "tallowmere-step: locks\nchflags: no rights\ntallowmere-step-failed\n"
                     "tallowmere-step: owner\ntallowmere-step: acls\n");
}

// Nothing runs for a command line that asks for anything else.
TEST(AdminRetry, RefusesEverythingButTheRetryOfItsCaller)
{
    RetryFolder f;
    ASSERT_GE(f.folderFd, 0);
    const std::string me = std::to_string(getpid());
    const std::string other = std::to_string(getuid() + 1);
    const std::string fd = std::to_string(f.folderFd);
    const struct {
        const char *why;
        std::vector<std::string> args;
        std::vector<std::string> env;
    } cases[] = {
        {"another process's folder", {"--pid", "1", "--folder", fd, "--user", std::to_string(getuid()), "owner", "--", "x"}, {}},
        {"another user", {"--pid", me, "--folder", fd, "--user", other, "owner", "--", "it's 100%25 mine"},
         {"PKEXEC_UID=" + std::to_string(getuid())}},
        {"an unknown step", {"--pid", me, "--folder", fd, "--user", std::to_string(getuid()), "rm", "--", "x"}, {}},
        {"a step twice", {"--pid", me, "--folder", fd, "--user", std::to_string(getuid()), "owner", "owner", "--", "x"}, {}},
        {"a path", {"--pid", me, "--folder", fd, "--user", std::to_string(getuid()), "owner", "--", "../items"}, {}},
        {"the parent", {"--pid", me, "--folder", fd, "--user", std::to_string(getuid()), "owner", "--", ".."}, {}},
        {"an escaped slash", {"--pid", me, "--folder", fd, "--user", std::to_string(getuid()), "owner", "--", "a%2Fb"}, {}},
        {"two names", {"--pid", me, "--folder", fd, "--user", std::to_string(getuid()), "owner", "--", "a", "b"}, {}},
        {"no step", {"--pid", me, "--folder", fd, "--user", std::to_string(getuid()), "--", "x"}, {}},
        {"a missing item", {"--pid", me, "--folder", fd, "--user", std::to_string(getuid()), "owner", "--", "gone"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), f.program);
        const ProgramResult r = runProgram(args, false, c.env);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.rfind("adminretry: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("tallowmere-step"), std::string::npos) << r.err;
    }
    EXPECT_EQ(f.calls(), "") << "no tool ran";
}
