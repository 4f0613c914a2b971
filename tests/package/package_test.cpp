// The Debian package made by CPack: what it installs, what it declares, and
// that its helpers, unpacked into a scratch root, are found from the
// installed program's folder and reset a tree.
#include "common/fixture.h"
#include "utilities/helper_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include <filesystem>
#include <sys/stat.h>

using tmtest::ScratchDir;

namespace {

std::string tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

bool isExecutableFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch = new ScratchDir;
        const tmtest::ProgramResult made = tmtest::runProgram(
            {tool("cpack"), "-G", "DEB", "--config", std::string(TM_BUILD_DIR) + "/CPackConfig.cmake",
             "-B", *scratch / "out"});
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        for (const auto &entry : std::filesystem::directory_iterator(*scratch / "out"))
            if (entry.path().extension() == ".deb")
                package = entry.path().string();
        ASSERT_FALSE(package.empty()) << made.out;
        const tmtest::ProgramResult unpacked =
            tmtest::runProgram({tool("dpkg-deb"), "-x", package, *scratch / "root"});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    }
    static void TearDownTestSuite()
    {
        delete scratch;
        scratch = nullptr;
    }
    static std::string root(const std::string &path) { return *scratch / "root" + path; }

    static ScratchDir *scratch;
    static std::string package;
};

ScratchDir *DebianPackage::scratch = nullptr;
std::string DebianPackage::package;

} // namespace

TEST_F(DebianPackage, InstallsTheProgramItsHelpersDesktopEntryAndIcon)
{
    EXPECT_TRUE(isExecutableFile(root("/usr/bin/tallowmere")));
    for (const char *helper : {"kthelper", "xattr", "chflags", "clearacl", "chownwalk"})
        EXPECT_TRUE(isExecutableFile(root("/usr/libexec/tallowmere/") + helper)) << helper;
    EXPECT_TRUE(std::filesystem::is_regular_file(root("/usr/share/applications/tallowmere.desktop")));
    EXPECT_TRUE(std::filesystem::is_regular_file(root("/usr/share/icons/hicolor/128x128/apps/tallowmere.png")));
    EXPECT_FALSE(std::filesystem::exists(root("/usr/bin/kthelper")));
}

TEST_F(DebianPackage, DeclaresWhatItNeeds)
{
    const tmtest::ProgramResult fields =
        tmtest::runProgram({tool("dpkg-deb"), "-f", package, "Package", "Depends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: tallowmere"), std::string::npos);
    for (const char *needed : {"libqt6widgets6", "libqt6network6", "libqt6webenginewidgets6", "libsqlite3-0",
                               "libssl3", "libacl1", "pkexec", "xdg-utils", "shared-mime-info"})
        EXPECT_NE(fields.out.find(needed), std::string::npos) << needed;
}

TEST_F(DebianPackage, InstalledProgramFindsItsHelpersAndTheyResetATree)
{
    EXPECT_EQ(helperFolderFor(root("/usr/bin")), root("/usr/libexec/tallowmere"));

    ScratchDir tree;
    const std::string top = tree / "item";
    std::filesystem::create_directories(top + "/inner");
    tmtest::writeFile(top + "/plain.txt", "text", 0600);
    tmtest::writeFile(top + "/inner/run.sh", "#!/bin/sh\necho hi\n", 0600);
    ::chmod((top + "/inner").c_str(), 0700);

    const tmtest::ProgramResult run =
        tmtest::runProgram({helperFolderFor(root("/usr/bin")) + "/kthelper", "20", top});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("error:"), std::string::npos) << run.out;
    EXPECT_EQ(tmtest::modeOf(top + "/plain.txt"), 0644u);
    EXPECT_EQ(tmtest::modeOf(top + "/inner"), 0755u);
    EXPECT_EQ(tmtest::modeOf(top + "/inner/run.sh"), 0755u);
}
