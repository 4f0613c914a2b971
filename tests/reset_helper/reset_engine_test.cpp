#include "reset_helper/reset_engine.h"

#include "reset_helper/console_app.h"
#include "reset_helper/fs_cartographer.h"
#include "kthelper_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using tmtest::ScratchDir;
using tmtest::writeFile;

namespace {

// An engine over the table of one mapped file, writing into memory.
struct SingleFileRun {
    explicit SingleFileRun(const std::string &file)
    {
        writeFile(file, "x");
        mapper.read(file);
        engine.database = &mapper.database();
    }
    ZBFSCartographerv6 mapper;
    kthelpertest::MemoryOutput out;
    App app{out.file()};
    resetEnginev2021r5 engine{app};
};

} // namespace

TEST(ResetEngineRun, NothingToDoWritesNothingAndSucceeds)
{
    ScratchDir dir;
    writeFile(dir / "f.txt", "x", 0600);
    ZBFSCartographerv6 mapper;
    mapper.read(dir / "f.txt");

    kthelpertest::MemoryOutput out;
    App app(out.file());
    resetEnginev2021r5 noDatabase(app);
    noDatabase.resetPermissions = true;
    noDatabase.run();
    resetEnginev2021r5 noOption(app);
    noOption.database = &mapper.database();
    noOption.run();
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(noDatabase.exitStatus, resetEnginev2021r5::exitStatusValues::succeeded);
    EXPECT_EQ(noOption.exitStatus, resetEnginev2021r5::exitStatusValues::succeeded);
    EXPECT_EQ(tmtest::modeOf(dir / "f.txt"), 0600u);
}

TEST(ResetEngineRun, EveryFailingPathIsReportedAndLinksNeverReachChmod)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    kthelpertest::makeFolder(t);
    writeFile(t + "/a.txt", "x");
    writeFile(t + "/b c.txt", "x");
    ASSERT_EQ(symlink("a.txt", (t + "/link").c_str()), 0);
    ZBFSCartographerv6 mapper;
    mapper.read(t);

    // A stand-in chmod that logs its arguments and always fails.
    const std::string log = dir / "args";
    const std::string fake = dir / "fake-chmod";
    writeFile(fake, "#!/bin/sh\nprintf '%s|' \"$@\" >> " + log + "\necho \"no: $*\"\nexit 3\n", 0755);

    kthelpertest::MemoryOutput out;
    App app(out.file());
    resetEnginev2021r5 engine(app);
    engine.database = &mapper.database();
    engine.resetPermissions = true;
    engine.chmodProgram = fake;
    engine.setMainItem(t);
    engine.run();

    EXPECT_EQ(engine.exitStatus, resetEnginev2021r5::exitStatusValues::failed);
    const std::string expected =
        "-- Reset Engine found 2 items which should have the permissions 755\n"
        "* Resetting the permissions...\n"
        "Failed to process items in one go, switching to single file mode (slower).\n" +
        fake + " 755\n"
        "error:Failed to reset permissions 755 on /t. Code 3 message \"no: 755 -- /t\".\n"
        "-- Reset Engine found 2 items which should have the permissions 644\n"
        "* Resetting the permissions...\n"
        "Failed to process items in one go, switching to single file mode (slower).\n" +
        fake + " 644\n"
        "error:Failed to reset permissions 644 on /t/a.txt. Code 3 message \"no: 644 -- /t/a.txt\".\n"
        "error:Failed to reset permissions 644 on /t/b\\ c.txt. Code 3 message \"no: 644 -- /t/b c.txt\".\n";
    EXPECT_EQ(out.text(), expected);

    FILE *f = std::fopen(log.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    const std::string args(buf, std::fread(buf, 1, sizeof buf, f));
    std::fclose(f);
    EXPECT_EQ(args.find("link"), std::string::npos) << args;
    EXPECT_EQ(args, "755|--|" + t + "|755|--|" + t + "|644|--|" + t + "/a.txt|" + t + "/b c.txt|644|--|" + t +
                        "/a.txt|644|--|" + t + "/b c.txt|");
}

TEST(ResetEngineRun, RootParentKeepsTheSlashesOfErrorTexts)
{
    ScratchDir dir;
    SingleFileRun run(dir / "f.txt");
    resetEnginev2021r5 &engine = run.engine;
    engine.resetPermissions = true;
    engine.chmodProgram = "/bin/false";
    engine.setMainItem("/top");
    EXPECT_EQ(engine.parentPath(), "/");
    engine.run();
    EXPECT_NE(run.out.text().find("error:Failed to reset permissions 644 on " + dir / "f.txt" + ". Code 1 message \"\"."),
              std::string::npos)
        << run.out.text();
}

TEST(ResetEngineRun, AProgramThatCannotStartIsAFailure)
{
    ScratchDir dir;
    SingleFileRun run(dir / "f.txt");
    resetEnginev2021r5 &engine = run.engine;
    engine.clearXattrs = true;
    engine.xattrProgram = dir / "no-such-tool";
    engine.setMainItem(dir / "f.txt");
    engine.run();
    EXPECT_EQ(engine.exitStatus, resetEnginev2021r5::exitStatusValues::failed);
    EXPECT_NE(run.out.text().find("error:Failed to reset permissions 644 on /f.txt. Code 127 message \"cannot run "),
              std::string::npos)
        << run.out.text();
}

TEST(ResetEngineRun, BatchesStayWithinTheArgumentBudget)
{
    ScratchDir dir;
    // Paths of about 1.1 KB: 1001 of them exceed 1 MiB.
    std::string deep = dir / "t";
    kthelpertest::makeFolder(deep);
    const std::string root = deep;
    for (int i = 0; i < 4; ++i) {
        deep += "/" + std::string(250, static_cast<char>('a' + i));
        kthelpertest::makeFolder(deep);
    }
    for (int i = 0; i < 1001; ++i)
        writeFile(deep + "/" + std::to_string(i) + std::string(60, 'x'), "");
    ZBFSCartographerv6 mapper;
    mapper.read(root);

    // Logs the byte size and number of its path arguments, one call a line.
    const std::string log = dir / "calls";
    const std::string fake = dir / "fake-chmod";
    writeFile(fake,
              "#!/bin/sh\nshift 2\nbytes=0\nfor p in \"$@\"; do bytes=$((bytes + ${#p} + 1)); done\n"
              "echo \"$# $bytes\" >> " + log + "\n",
              0755);
    kthelpertest::MemoryOutput out;
    App app(out.file());
    resetEnginev2021r5 engine(app);
    engine.database = &mapper.database();
    engine.resetPermissions = true;
    engine.chmodProgram = fake;
    engine.run();

    FILE *f = std::fopen(log.c_str(), "r");
    ASSERT_NE(f, nullptr);
    long paths = 0, bytes = 0, total = 0, calls = 0;
    while (std::fscanf(f, "%ld %ld", &paths, &bytes) == 2) {
        ++calls;
        total += paths;
        EXPECT_LE(bytes, static_cast<long>(resetEnginev2021r5::maxBatchBytes));
        EXPECT_LE(paths, resetEnginev2021r5::maxBatchPaths);
    }
    std::fclose(f);
    EXPECT_EQ(total, 5 + 1001);
    EXPECT_EQ(calls, 3);   // the folders, then the files in two parts
    EXPECT_NE(out.text().find("* Resetting the permissions... (from 0 to "), std::string::npos) << out.text();
    EXPECT_NE(out.text().find(" to 1,001)\n"), std::string::npos) << out.text();
}
