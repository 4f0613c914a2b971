// The Debian package made by CPack: what it installs, what it declares,
// that it claims no file type, that lintian finds nothing wrong with it, and
// that its helpers, unpacked into a scratch root, are found from the
// installed program's folder and reset a tree.
#include "common/fixture.h"
#include "utilities/helper_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using tmtest::ScratchDir;

namespace {

std::string tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

std::string contentsOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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
    for (const char *file : {"/usr/share/applications/tallowmere.desktop",
                             "/usr/share/icons/hicolor/128x128/apps/tallowmere.png",
                             "/usr/share/kio/servicemenus/tallowmere.desktop",
                             "/usr/share/nemo/actions/tallowmere.nemo_action",
                             "/usr/share/doc/tallowmere/copyright", "/usr/share/doc/tallowmere/changelog.gz"})
        EXPECT_TRUE(std::filesystem::is_regular_file(root(file))) << file;
    for (const char *page : {"tallowmere", "kthelper", "xattr", "chflags", "clearacl"})
        EXPECT_TRUE(std::filesystem::is_regular_file(root("/usr/share/man/man1/") + page + ".1.gz")) << page;
    EXPECT_FALSE(std::filesystem::exists(root("/usr/bin/kthelper")));
}

// Installing the package must make Tallowmere the default program for
// nothing: no desktop entry in an applications folder names a file type.
// Dolphin and Nemo offer it through their own context-menu actions.
TEST_F(DebianPackage, ClaimsNoFileTypeAndOffersActionsThatValidate)
{
    int entries = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root("/usr"))) {
        if (entry.path().parent_path().filename() != "applications" || entry.path().extension() != ".desktop")
            continue;
        ++entries;
        const std::string text = contentsOf(entry.path().string());
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.rfind("MimeType", 0), 0u) << entry.path() << ": " << line;
        EXPECT_NE(text.find("\nKeywords="), std::string::npos) << entry.path();
    }
    EXPECT_EQ(entries, 1);

    const std::string nemo = contentsOf(root("/usr/share/nemo/actions/tallowmere.nemo_action"));
    EXPECT_NE(nemo.find("[Nemo Action]"), std::string::npos);
    EXPECT_NE(nemo.find("\nExec=tallowmere -- %F\n"), std::string::npos);
    EXPECT_EQ(nemo.find("MimeType"), std::string::npos);

    const std::string validator = tool("desktop-file-validate");
    if (validator.empty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    for (const char *file : {"/usr/share/applications/tallowmere.desktop", "/usr/share/kio/servicemenus/tallowmere.desktop"}) {
        const tmtest::ProgramResult checked = tmtest::runProgram({validator, root(file)});
        EXPECT_EQ(checked.exitCode, 0) << file << checked.out << checked.err;
        EXPECT_EQ(checked.out + checked.err, "") << file;
    }
}

// The programs run as root: they are linked with full RELRO and bind-now,
// and a hardened build has fortified calls and the stack protector.
TEST_F(DebianPackage, ProgramsAreHardened)
{
    const std::string readelf = tool("readelf");
    ASSERT_FALSE(readelf.empty());
    for (const std::string &program : {root("/usr/bin/tallowmere"), root("/usr/libexec/tallowmere/kthelper"),
                                      root("/usr/libexec/tallowmere/xattr")}) {
        const tmtest::ProgramResult shown =
            tmtest::runProgram({readelf, "--wide", "--program-headers", "--dynamic", "--dyn-syms", program});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_NE(shown.out.find("GNU_RELRO"), std::string::npos) << program;
        EXPECT_NE(shown.out.find("BIND_NOW"), std::string::npos) << program;
#if TM_HARDENED
        EXPECT_NE(shown.out.find("__stack_chk_fail"), std::string::npos) << program;
        EXPECT_NE(shown.out.find("_chk@"), std::string::npos) << program;
#endif
    }
}

TEST_F(DebianPackage, LintianFindsNoErrorOrWarning)
{
    const std::string lintian = tool("lintian");
    if (lintian.empty())
        GTEST_SKIP() << "lintian is not installed";
    const tmtest::ProgramResult checked = tmtest::runProgram({lintian, "--fail-on", "error,warning", package});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    std::istringstream lines(checked.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.rfind("E: ", 0) != 0 && line.rfind("W: ", 0) != 0) << line;
}

TEST_F(DebianPackage, DeclaresWhatItNeeds)
{
    const tmtest::ProgramResult fields =
        tmtest::runProgram({tool("dpkg-deb"), "-f", package, "Package", "Depends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: tallowmere"), std::string::npos);
    for (const char *needed : {"libqt6widgets6", "libqt6network6", "libqt6dbus6", "libqt6webenginewidgets6", "libsqlite3-0",
                               "libssl3", "libacl1", "pkexec", "xdg-utils", "shared-mime-info"})
        EXPECT_NE(fields.out.find(needed), std::string::npos) << needed;
    // An essential package is there anyway; naming it without a version is a fault.
    EXPECT_EQ(fields.out.find("coreutils"), std::string::npos) << fields.out;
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
