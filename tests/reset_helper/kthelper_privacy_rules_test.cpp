// What a reset keeps from others by rules that reach programs nobody listed:
// a home's own data, each rule a table of rows, from a tree broken open and
// from a strict backup alike.
#include "kthelper_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace kthelpertest;
using tmtest::modeOf;
using tmtest::ScratchDir;
using tmtest::writeFile;
using Lines = std::vector<std::string>;

namespace {

Lines sorted(Lines lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct Row {
    const char *name;   // below the tree; a name ending in "/" is a folder
    std::string content;
    unsigned mode;      // the mode it ends with
};

bool isFolder(const Row &row)
{
    return std::string(row.name).back() == '/';
}

std::string pathOf(const std::string &tree, const Row &row)
{
    std::string name = row.name;
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    return name.empty() ? tree : tree + "/" + name;
}

// Makes the rows (folders before what they hold) with modes `folders` and `files`.
void makeRows(const std::string &tree, const std::vector<Row> &rows, unsigned folders, unsigned files)
{
    for (const Row &row : rows) {
        if (isFolder(row))
            makeFolder(pathOf(tree, row), folders);
        else
            writeFile(pathOf(tree, row), row.content, files);
    }
}

void expectModes(const std::string &tree, const std::vector<Row> &rows)
{
    for (const Row &row : rows)
        EXPECT_EQ(modeOf(pathOf(tree, row)), row.mode) << row.name;
}

const std::string bashrc = "# ~/.bashrc: executed by bash(1) for non-login shells.\n";
const std::string profile = "# ~/.profile: executed by the command interpreter for login shells.\n";
const std::string logout = "# ~/.bash_logout: executed by bash(1) when login shell exits.\n";

struct Start {
    const char *name;
    unsigned folders, files;
};
const Start starts[] = {{"opened to everyone", 0777, 0777}, {"strict backup", 0700, 0600}};

} // namespace

// A copy of a home (it holds what /etc/skel gives every home): what it keeps
// at its top under a dot-name gives others nothing, with all it holds,
// except what others must read; what is not at its top, a checkout of
// dotfiles and /etc/skel itself keep the usual modes.
TEST(KthelperPrivacyRules, AHomesOwnData)
{
    const std::string said = ", a home's own data)";
    const std::vector<Row> rows = {
        {"backup/", "", 0755},
        {"backup/alice/", "", 0755},
        {"backup/alice/.bashrc", bashrc, 0600},
        {"backup/alice/.profile", profile, 0600},
        {"backup/alice/.bash_logout", logout, 0600},
        {"backup/alice/.google_authenticator", "JBSWY3DPEHPK3PXP\n\" RATE_LIMIT 3 30\n\" TOTP_AUTH\n11111111\n", 0600},
        {"backup/alice/.config/", "", 0700},
        {"backup/alice/.config/aerc/", "", 0700},
        {"backup/alice/.config/aerc/accounts.conf", "[Work]\nsource = imaps://alice@mail.example.org\n", 0600},
        {"backup/alice/.vnc/", "", 0700},
        {"backup/alice/.vnc/passwd", "\x49\x40\x15\xf9\xa3\x5e\x8b\x22", 0600},
        {"backup/alice/.local/", "", 0700},
        {"backup/alice/.local/bin/", "", 0700},
        {"backup/alice/.local/bin/sync-mail", "#!/bin/sh\nmbsync -a\n", 0700},
        // what others must read: the login screen's picture, mail forwarding, finger's plan
        {"backup/alice/.face", "\x89PNG\r\n", 0644},
        {"backup/alice/.forward", "alice@example.org\n", 0644},
        {"backup/alice/.plan", "Out until Monday.\n", 0644},
        // not at its top
        {"backup/alice/Documents/", "", 0755},
        {"backup/alice/Documents/.notes", "x\n", 0644},
        // a checkout of dotfiles is shared on purpose
        {"backup/alice/Documents/dotfiles/", "", 0755},
        {"backup/alice/Documents/dotfiles/.bashrc", bashrc, 0644},
        {"backup/alice/Documents/dotfiles/.profile", profile, 0644},
        {"backup/alice/Documents/dotfiles/.git/", "", 0755},
        {"backup/alice/Documents/dotfiles/.git/HEAD", "ref: refs/heads/main\n", 0644},
        {"backup/alice/Documents/dotfiles/.config/", "", 0755},
        {"backup/alice/Documents/dotfiles/.config/starship.toml", "add_newline = false\n", 0644},
        // the template of every home is no home
        {"backup/etc/", "", 0755},
        {"backup/etc/skel/", "", 0755},
        {"backup/etc/skel/.bashrc", bashrc, 0644},
        {"backup/etc/skel/.profile", profile, 0644},
        {"backup/etc/skel/.bash_logout", logout, 0644},
        // one skeleton file makes no home
        {"backup/bob/", "", 0755},
        {"backup/bob/.bashrc", bashrc, 0644},
        {"backup/bob/.config/", "", 0755},
    };
    for (const Start start : starts) {
        SCOPED_TRACE(start.name);
        ScratchDir dir;
        const std::string t = dir / "t";
        makeFolder(t, 0755);
        makeRows(t, rows, start.folders, start.files);
        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        expectModes(t, rows);
        const std::string a = "Kept private: " + t + "/backup/alice/";
        EXPECT_EQ(sorted(linesStartingWith(run, "Kept private: ")),
                  sorted({a + ".bashrc (600" + said, a + ".profile (600" + said, a + ".bash_logout (600" + said,
                          a + ".google_authenticator (600" + said,
                          a + ".config (folders and programs 700, files 600" + said,
                          a + ".vnc (folders and programs 700, files 600" + said,
                          a + ".local (folders and programs 700, files 600" + said}));
    }
}

// An item chosen inside a home's own data is private too, however deep.
TEST(KthelperPrivacyRules, AnItemInsideAHomesOwnData)
{
    const std::vector<Row> rows = {
        {"alice/", "", 0755},
        {"alice/.bashrc", bashrc, 0644},
        {"alice/.profile", profile, 0644},
        {"alice/.config/", "", 0755},
        {"alice/.config/aerc/", "", 0700},
        {"alice/.config/aerc/accounts.conf", "[Work]\n", 0600},
        {"alice/.config/aerc/stylesets/", "", 0700},
    };
    for (const char *item : {"alice/.config/aerc", "alice/.config/aerc/accounts.conf"}) {
        SCOPED_TRACE(item);
        ScratchDir dir;
        makeRows(dir.path(), rows, 0777, 0666);
        const HelperRun run = runKthelper("20", {dir / item});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        for (const Row &row : rows) {
            if (std::string(row.name).rfind(item, 0) == 0)
                EXPECT_EQ(modeOf(pathOf(dir.path(), row)), row.mode) << row.name;
        }
        EXPECT_EQ(linesStartingWith(run, "Kept private: "),
                  Lines{"Kept private: " + dir / item + " (folders and programs 700, files 600, a home's own data)"});
    }
}
