// The Debian package made by CPack: what it installs, what it declares,
// that it claims no file type, that lintian finds nothing wrong with it, and
// that its helpers, unpacked into a scratch root, are found from the
// installed program's folder and reset a tree.
#include "common/fixture.h"
#include "common/sanitizer.h"
#include "utilities/helper_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <set>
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
    for (const char *helper : {"kthelper", "xattr", "chflags", "clearacl", "chownwalk", "adminretry"})
        EXPECT_TRUE(isExecutableFile(root("/usr/libexec/tallowmere/") + helper)) << helper;
    for (const char *file : {"/usr/share/applications/tallowmere.desktop",
                             "/usr/share/icons/hicolor/scalable/apps/tallowmere.svg",
                             "/usr/share/kio/servicemenus/tallowmere.desktop",
                             "/usr/share/nemo/actions/tallowmere.nemo_action",
                             "/usr/share/polkit-1/actions/com.zembrolix.tallowmere.policy",
                             "/usr/share/lintian/overrides/tallowmere",
                             "/usr/share/doc/tallowmere/copyright", "/usr/share/doc/tallowmere/changelog.gz"})
        EXPECT_TRUE(std::filesystem::is_regular_file(root(file))) << file;
    for (const char *size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"})
        EXPECT_TRUE(std::filesystem::is_regular_file(root("/usr/share/icons/hicolor/") + size + "/apps/tallowmere.png"))
            << size;
    // The helpers' pages carry the program's name: none is also another package's.
    std::set<std::string> pages;
    for (const auto &entry : std::filesystem::directory_iterator(root("/usr/share/man/man1")))
        pages.insert(entry.path().filename().string());
    EXPECT_EQ(pages, (std::set<std::string>{"tallowmere.1.gz", "tallowmere-kthelper.1.gz", "tallowmere-xattr.1.gz",
                                            "tallowmere-chflags.1.gz", "tallowmere-clearacl.1.gz",
                                            "tallowmere-chownwalk.1.gz"}));
    EXPECT_FALSE(std::filesystem::exists(root("/usr/bin/kthelper")));
}

// The program names the version of the package it came in.
TEST_F(DebianPackage, ProgramSaysThePackagesVersion)
{
    const tmtest::ProgramResult field = tmtest::runProgram({tool("dpkg-deb"), "-f", package, "Version"});
    ASSERT_EQ(field.exitCode, 0) << field.err;
    const tmtest::ProgramResult said = tmtest::runProgram({root("/usr/bin/tallowmere"), "--version"});
    EXPECT_EQ(said.exitCode, 0) << said.err;
    EXPECT_EQ(said.out, "tallowmere " + field.out);
}

// The administrator retry's polkit action names the installed retry
// program, asks for the administrator's password every time, and its message
// says that Tallowmere asks, why, and (through the command line) for what.
TEST_F(DebianPackage, PolkitActionNamesTheRetryProgramAndSaysWhoAsks)
{
    const std::string policy = contentsOf(root("/usr/share/polkit-1/actions/com.zembrolix.tallowmere.policy"));
    EXPECT_NE(policy.find("<action id=\"com.zembrolix.tallowmere.retry\">"), std::string::npos);
    EXPECT_NE(policy.find("<annotate key=\"org.freedesktop.policykit.exec.path\">/usr/libexec/tallowmere/adminretry"
                          "</annotate>"),
              std::string::npos);
    EXPECT_NE(policy.find("<message>Tallowmere requests privilege escalation to change the owner, clear ACLs or remove "
                          "file locks from the item named last in this command: $(command_line)</message>"),
              std::string::npos);
    for (const char *when : {"allow_any", "allow_inactive", "allow_active"})
        EXPECT_NE(policy.find(std::string("<") + when + ">auth_admin</" + when + ">"), std::string::npos) << when;
    EXPECT_EQ(policy.find("auth_admin_keep"), std::string::npos);
    EXPECT_EQ(policy.find("org.freedesktop.policykit.exec.allow_gui"), std::string::npos);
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

    // Every selected item reaches the program; none of Nemo's deprecated codes.
    const std::string nemo = contentsOf(root("/usr/share/nemo/actions/tallowmere.nemo_action"));
    EXPECT_EQ(nemo.rfind("[Nemo Action]\n", 0), 0u);
    EXPECT_NE(nemo.find("\nExec=tallowmere -- %F\n"), std::string::npos);
    EXPECT_NE(nemo.find("\nSelection=notnone\n"), std::string::npos);
    EXPECT_EQ(nemo.find("MimeType"), std::string::npos);
    EXPECT_EQ(nemo.find("%N"), std::string::npos);

    // Dolphin's service menu in KIO's form: a service, the types it offers
    // itself for, and the action that runs with every selected item.
    const std::string dolphin = contentsOf(root("/usr/share/kio/servicemenus/tallowmere.desktop"));
    for (const char *line : {"[Desktop Entry]\n", "\nType=Service\n", "\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n",
                             "\nMimeType=inode/directory;application/octet-stream;\n", "\nActions=tallowmere;\n",
                             "\n[Desktop Action tallowmere]\n", "\nExec=tallowmere -- %F\n"})
        EXPECT_NE(dolphin.find(line), std::string::npos) << line;

    const std::string validator = tool("desktop-file-validate");
    if (validator.empty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    const tmtest::ProgramResult checked =
        tmtest::runProgram({validator, root("/usr/share/applications/tallowmere.desktop")});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out + checked.err, "");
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

// Stripped, and without the compiler's notes: no debug files are shipped.
TEST_F(DebianPackage, ProgramsAreStrippedOfDebugDataAndNotes)
{
    const std::string readelf = tool("readelf");
    ASSERT_FALSE(readelf.empty());
    for (const std::string &program : {root("/usr/bin/tallowmere"), root("/usr/libexec/tallowmere/kthelper"),
                                      root("/usr/libexec/tallowmere/adminretry")}) {
        const tmtest::ProgramResult shown = tmtest::runProgram({readelf, "--wide", "--section-headers", program});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        for (const char *section : {" .comment ", " .note ", " .debug_info ", " .symtab "})
            EXPECT_EQ(shown.out.find(section), std::string::npos) << program << section;
    }
}

// Every tag lintian finds, down to the pedantic ones, has an override with
// its reason written above it.
TEST_F(DebianPackage, LintianShowsNoTagWithoutAnOverride)
{
    const std::string lintian = tool("lintian");
    if (lintian.empty())
        GTEST_SKIP() << "lintian is not installed";
    if (tmtest::kAddressSanitizer)
        GTEST_SKIP() << "the overrides name bytes of the optimised build's code, which a sanitized build lacks";
    const tmtest::ProgramResult checked = tmtest::runProgram({lintian, "-I", "--pedantic", package});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    std::istringstream lines(checked.out);
    for (std::string line; std::getline(lines, line);) {
#if !TM_HARDENED
        // This build is made without the distribution's hardening flags (scripts/package.sh uses them).
        if (line.find(" hardening-no-fortify-functions ") != std::string::npos)
            continue;
#endif
        EXPECT_TRUE(line.empty() || line.rfind("N: ", 0) == 0) << line;
    }

    std::istringstream overrides(contentsOf(root("/usr/share/lintian/overrides/tallowmere")));
    bool reasoned = false;
    for (std::string line; std::getline(overrides, line);) {
        if (line.empty())
            continue;
        if (line[0] == '#') {
            reasoned = true;
            continue;
        }
        EXPECT_TRUE(reasoned) << "no reason above: " << line;
        reasoned = false;
    }
}

TEST_F(DebianPackage, DeclaresWhatItNeeds)
{
    const tmtest::ProgramResult fields =
        tmtest::runProgram({tool("dpkg-deb"), "-f", package, "Package", "Depends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: tallowmere"), std::string::npos);
    // The libraries as dpkg-shlibdeps finds them (with their versions), and what runs at run time.
    for (const char *needed : {"libqt6widgets6 (>=", "libqt6network6 (>=", "libqt6dbus6 (>=", "libqt6webenginewidgets6 (>=",
                               "libsqlite3-0 (>=", "libssl3 (>=", "libacl1 (>=", "libc6 (>=", "libstdc++6 (>=",
                               "qt6-qpa-plugins", "pkexec", "xdg-utils", "shared-mime-info"})
        EXPECT_NE(fields.out.find(needed), std::string::npos) << needed;
    // An essential package is there anyway; naming it without a version is a fault.
    EXPECT_EQ(fields.out.find("coreutils"), std::string::npos) << fields.out;
}

// Debian's xattr package ships /usr/bin/xattr and xattr(1); both packages
// install into one dpkg database, in either order, and each keeps its files.
TEST_F(DebianPackage, InstallsBesideAPackageThatShipsTheXattrManualPage)
{
    const std::string dpkg = tool("dpkg");
    const std::string dpkgDeb = tool("dpkg-deb");
    if (dpkg.empty() || dpkgDeb.empty())
        GTEST_SKIP() << "dpkg is not installed";
    ScratchDir work;
    // A stand-in with the paths of Debian's package (the archive may be out of reach).
    const std::string standIn = work / "xattr";
    std::filesystem::create_directories(standIn + "/DEBIAN");
    std::filesystem::create_directories(standIn + "/usr/share/man/man1");
    std::filesystem::create_directories(standIn + "/usr/bin");
    tmtest::writeFile(standIn + "/DEBIAN/control",
                      "Package: xattr\nVersion: 0.9.9-1\nArchitecture: all\nMaintainer: Test <test@example.org>\n"
                      "Description: stand-in for Debian's xattr package\n");
    tmtest::writeFile(standIn + "/usr/bin/xattr", "#!/bin/sh\n", 0755);
    tmtest::writeFile(standIn + "/usr/share/man/man1/xattr.1.gz", "page", 0644);
    const tmtest::ProgramResult built =
        tmtest::runProgram({dpkgDeb, "--root-owner-group", "--build", standIn, work / "xattr.deb"});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;

    const std::string target = work / "target";
    const std::string admin = target + "/var/lib/dpkg";
    std::filesystem::create_directories(admin + "/info");
    std::filesystem::create_directories(admin + "/updates");
    tmtest::writeFile(admin + "/status", "");
    tmtest::writeFile(admin + "/available", "");
    auto install = [&](const std::string &deb) {
        // Without the system's libraries in the scratch root: dependencies are not the point here.
        return tmtest::runProgram({dpkg, "--force-not-root", "--force-depends", "--force-script-chrootless",
                                   "--log=/dev/null", "--instdir=" + target, "--admindir=" + admin, "--install", deb});
    };
    auto installed = [&](const char *name) {
        return tmtest::runProgram({tool("dpkg-query"), "--admindir=" + admin, "--show", "--showformat=${Status}", name})
            .out;
    };
    for (const auto &order : {std::vector<std::string>{work / "xattr.deb", package},
                              std::vector<std::string>{package, work / "xattr.deb"}}) {
        for (const std::string &deb : order) {
            const tmtest::ProgramResult r = install(deb);
            EXPECT_EQ(r.exitCode, 0) << deb << r.out << r.err;
            EXPECT_EQ(r.err.find("trying to overwrite"), std::string::npos) << r.err;
        }
        EXPECT_EQ(installed("xattr"), "install ok installed");
        EXPECT_EQ(installed("tallowmere"), "install ok installed");
        EXPECT_EQ(contentsOf(target + "/usr/share/man/man1/xattr.1.gz"), "page");
        EXPECT_TRUE(std::filesystem::is_regular_file(target + "/usr/share/man/man1/tallowmere-xattr.1.gz"));
        EXPECT_TRUE(isExecutableFile(target + "/usr/libexec/tallowmere/xattr"));
        for (const char *name : {"tallowmere", "xattr"})
            EXPECT_EQ(tmtest::runProgram({dpkg, "--force-not-root", "--force-depends", "--force-script-chrootless",
                                          "--log=/dev/null", "--instdir=" + target, "--admindir=" + admin, "--purge",
                                          name})
                          .exitCode,
                      0)
                << name;
    }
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
