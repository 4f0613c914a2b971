// The scripts an ordinary user starts, build.sh and package.sh: missing
// Debian packages (one list, scripts/deps.txt) are installed through sudo
// when it exists; without sudo each names the exact command to run as root
// and stops before building.
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using tmtest::ScratchDir;

namespace {

void writeScript(const std::string &path, const std::string &body)
{
    tmtest::writeFile(path, "#!/bin/sh\n" + body, 0755);
}

std::string contentsOf(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A copy of the project's scripts with a two-line package list, and a
// folder of commands for PATH: the few real ones the script needs, a user
// who is not root, packages that are all missing, and a cmake that only
// notes it ran.
struct ScriptWorld {
    ScratchDir dir;
    std::string bin = dir / "bin";
    std::string log = dir / "log";

    explicit ScriptWorld(bool withSudo)
    {
        std::filesystem::create_directories(dir / "project/scripts");
        std::filesystem::create_directories(bin);
        for (const char *script : {"build.sh", "package.sh", "install-deps.sh"})
            std::filesystem::copy_file(std::string(TM_SOURCE_DIR) + "/scripts/" + script,
                                       dir / (std::string("project/scripts/") + script));
        tmtest::writeFile(dir / "project/scripts/deps.txt", "qt6-base-dev\nlibacl1-dev\n");
        for (const char *real : {"bash", "dirname", "grep", "env", "cat", "nproc", "rm", "ls", "mkdir"})
            std::filesystem::create_symlink(std::string("/usr/bin/") + real, bin + "/" + real);
        writeScript(bin + "/id", "echo 1000\n");
        writeScript(bin + "/dpkg-query", "exit 1\n");
        writeScript(bin + "/cmake", "echo cmake \"$@\" >> " + log + "\n");
        writeScript(bin + "/apt-get", "echo apt-get \"$@\" >> " + log + "\n");
        writeScript(bin + "/cpack", "echo cpack >> " + log
                                        + "\nmkdir -p build-package/package && : > build-package/package/tallowmere_1_amd64.deb\n");
        if (withSudo)
            writeScript(bin + "/sudo", "echo sudo >> " + log + "\nexec \"$@\"\n");
    }
    tmtest::ProgramResult run(const std::string &script)
    {
        return tmtest::runProgram({bin + "/bash", dir / ("project/scripts/" + script)}, false, {"PATH=" + bin});
    }
};

const char *const kScripts[] = {"build.sh", "package.sh"};

} // namespace

TEST(StartScript, WithoutSudoItNamesTheCommandForRootAndStops)
{
    for (const char *script : kScripts) {
        SCOPED_TRACE(script);
        ScriptWorld world(false);
        const tmtest::ProgramResult run = world.run(script);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("sudo is not installed"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\n  apt-get install --no-install-recommends qt6-base-dev libacl1-dev\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("command not found"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(world.log)) << contentsOf(world.log);
    }
}

TEST(StartScript, WithSudoItInstallsTheMissingPackagesThenBuilds)
{
    for (const char *script : kScripts) {
        SCOPED_TRACE(script);
        ScriptWorld world(true);
        const tmtest::ProgramResult run = world.run(script);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::string log = contentsOf(world.log);
        EXPECT_NE(log.find("sudo\napt-get update -qq\nsudo\napt-get install -y -qq --no-install-recommends "
                           "qt6-base-dev libacl1-dev\ncmake "),
                  std::string::npos)
            << log;
    }
}
