// The item of a run is held from Reset to the end: folders above it swapped
// for links mid-run redirect nothing, an item replaced mid-run stops the run,
// the refusal rules see where the item really is, names that are not UTF-8
// are reset exactly, and a cancel reaches administrator commands that run as
// another user.
#include "run_harness.h"

#include "common/fixture.h"
#include "native/native_path.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <acl/libacl.h>
#include <csignal>
#include <cstdio>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace runtest;

namespace {

const QString kLocks = "* Removing file locks...";

struct entry {
    unsigned mode;
    uid_t uid;
    gid_t gid;
    bool attribute;
    int acl;
    bool operator==(const entry &) const = default;
};

entry entryOf(const std::string &path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    char value[8];
    return {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid,
            ::lgetxattr(path.c_str(), "user.test", value, sizeof value) >= 0,
            acl_extended_file_nofollow(path.c_str())};
}

// The state of every entry of a tree, by path.
std::map<std::string, entry> treeState(const std::vector<std::string> &paths)
{
    std::map<std::string, entry> out;
    for (const std::string &p : paths)
        out[p] = entryOf(p);
    return out;
}

void run(const std::vector<std::string> &argv)
{
    const tmtest::ProgramResult r = tmtest::runProgram(argv);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
}

// A tree "<root>/item" with a private file, a folder and an attribute.
std::vector<std::string> makeTree(const std::string &root, bool withAcl)
{
    const std::string item = root + "/item";
    EXPECT_EQ(::mkdir(root.c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(item.c_str(), 0700), 0);
    EXPECT_EQ(::mkdir((item + "/sub").c_str(), 0700), 0);
    tmtest::writeFile(item + "/key", "secret", 0600);
    tmtest::writeFile(item + "/sub/notes", "n", 0600);
    EXPECT_EQ(::lsetxattr((item + "/key").c_str(), "user.test", "v", 1, 0), 0);
    if (withAcl)
        run({"/usr/bin/setfacl", "-m", "u:65534:r", item + "/key"});
    return {item, item + "/sub", item + "/key", item + "/sub/notes"};
}

resetOptions everythingButQuarantine()
{
    return resetOptions{true, true, true, false, true, true};
}

} // namespace

// Another user's folder holds the item's tree; root's tree of the same
// names lies elsewhere. The run pauses in the log handler of the step after
// the owner step, before that step's command starts, and the folder above
// the item, or the item itself, is swapped then for a link to root's tree.
TEST(ResetRunHeldItem, WhatIsSwappedAfterTheOwnerStepChangesNothingOutside)
{
    TM_ROOT_ONLY() << "owners and groups of others need root";
    struct Case {
        const char *name;
        const char *tree;     // where in "base" the tree with "item" is made
        const char *swapped;  // what in "base" is swapped, for a link to...
        const char *linkTo;   // ...this in the scratch folder
        resetRun::outcome outcome;
    };
    const Case cases[] = {
        // What was reset is the chosen tree, where it now lies.
        {"the folder above the item", "/a", "/a", "other", resetRun::outcome::complete},
        // The item is no longer the one checked: the run stops.
        {"the item itself", "", "/item", "other/item", resetRun::outcome::snag},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tmtest::ScratchDir dir;
        const std::string base = dir / "base";
        if (*c.tree) {
            ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
        }
        const std::vector<std::string> inside = makeTree(base + c.tree, false);
        tmtest::giveToNobody(base);
        const std::vector<std::string> outside = makeTree(dir / "other", true);
        const auto before = treeState(outside);

        resetRun reset;
        reset.setOwner(4321, 8765);
        runRecorder rec(reset);
        const std::string swapped = base + c.swapped;
        QObject::connect(&reset, &resetRun::logEntry, [&](const QString &line) {
            if (line != kLocks)
                return;
            ASSERT_EQ(std::rename(swapped.c_str(), (swapped + ".moved").c_str()), 0);
            ASSERT_EQ(::symlink((dir / c.linkTo).c_str(), swapped.c_str()), 0);
        });
        ASSERT_TRUE(reset.start(pcore::BytePath(base + c.tree + "/item"), everythingButQuarantine()));
        ASSERT_TRUE(rec.waitForEnd(120000));
        const std::string log = rec.log.join("\n").toStdString();

        EXPECT_EQ(treeState(outside), before) << log;
        EXPECT_EQ(rec.outcome, c.outcome) << log;
        if (c.outcome == resetRun::outcome::snag) {
            EXPECT_EQ(rec.log.filter("moved or replaced during the reset").size(), 1) << log;
            EXPECT_FALSE(rec.log.contains("* Digging into the contents...")) << log;
            continue;
        }
        for (const std::string &path : inside) {
            const std::string moved = swapped + ".moved" + path.substr(swapped.size());
            SCOPED_TRACE(moved);
            const entry e = entryOf(moved);
            EXPECT_EQ(e.uid, 4321u);
            EXPECT_EQ(e.gid, 8765u);
            EXPECT_EQ(e.mode, path.ends_with("key") || path.ends_with("notes") ? 0644u : 0755u);
            EXPECT_FALSE(e.attribute);
        }
    }
}

TEST(ResetRunHeldItem, RefusalRulesSeeWhereTheItemReallyIs)
{
    tmtest::ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "real/item").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);

    resetRun reset;
    runRecorder rec(reset);
    std::vector<std::string> checked;
    reset.setItemCheck([&](const pcore::BytePath &realPath, QString &reason) {
        checked.push_back(realPath.bytes());
        reason = "\"item\" is part of the operating system, which cannot be modified.";
        return true;
    });
    QString whyNot;
    EXPECT_FALSE(reset.start(pcore::BytePath(dir / "link/item"), resetOptions{}, &whyNot));
    EXPECT_EQ(checked, std::vector<std::string>{dir / "real/item"});
    EXPECT_EQ(whyNot, "\"item\" is part of the operating system, which cannot be modified.");
    spin(50);
    EXPECT_EQ(rec.starts, 0);
    EXPECT_FALSE(reset.inProgress());

    // A missing item says so.
    EXPECT_FALSE(reset.start(pcore::BytePath(dir / "gone"), resetOptions{}, &whyNot));
    EXPECT_TRUE(whyNot.contains("No such file or directory")) << whyNot.toStdString();
}

TEST(ResetRunBytes, ANameThatIsNotUtf8IsResetAndItsLookalikeIsNot)
{
    tmtest::ScratchDir dir;
    const std::string chosen = dir / "pick\xff";
    const std::string lookalike = dir / "pick\xef\xbf\xbd";  // what a lossy decoding would name
    for (const std::string &folder : {chosen, lookalike}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        tmtest::writeFile(folder + "/f", "x", 0600);
    }
    resetRun reset;
    runRecorder rec(reset);
    resetOptions options;
    options.permissions = true;
    ASSERT_TRUE(reset.start(pcore::BytePath(chosen), options));
    ASSERT_TRUE(rec.waitForEnd(60000));
    EXPECT_EQ(rec.outcome, resetRun::outcome::complete) << rec.log.join("\n").toStdString();
    EXPECT_EQ(tmtest::modeOf(chosen), 0755u);
    EXPECT_EQ(tmtest::modeOf(chosen + "/f"), 0644u);
    EXPECT_EQ(tmtest::modeOf(lookalike), 0700u);
    EXPECT_EQ(tmtest::modeOf(lookalike + "/f"), 0600u);
}

// A stand-in for an authenticated administrator step: the script runs as
// another user, in a session of its own, so that the window cannot end it
// by signals. The lock tool lacks the rights when the window runs it and
// then, under the administrator step, records its pid and sleeps.
struct slowAdministratorStep {
    slowAdministratorStep()
    {
        ::chmod(dir.path().c_str(), 0755);
        helpers = dir / "helpers";
        ::mkdir(helpers.c_str(), 0755);
        records = dir / "records";
        ::mkdir(records.c_str(), 0777);
        ::chmod(records.c_str(), 0777);
        item = dir / "item";
        ::mkdir(item.c_str(), 0755);
        tmtest::writeFile(helpers + "/chflags",
                          "#!/bin/sh\n[ \"$(id -u)\" = 0 ] && exit 1\n"
                          "echo $$ > '" + records + "/pid'\nexec sleep 30\n",
                          0755);
        tmtest::writeFile(helpers + "/kthelper", "#!/bin/sh\nexit 0\n", 0755);
        tmtest::writeFile(helpers + "/xattr", "#!/bin/sh\nexit 0\n", 0755);
        const std::string elevate = dir / "elevate";
        tmtest::writeFile(elevate,
                          "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "
                          "--inh-caps=+sys_ptrace,+dac_read_search --ambient-caps=+sys_ptrace,+dac_read_search "
                          "setsid -w \"$@\"\n",
                          0755);
        program = std::make_unique<elevationProgram>(elevate);
    }
    pid_t sleeper() const { return static_cast<pid_t>(tmtest::pidInFile(records + "/pid")); }

    tmtest::ScratchDir dir;
    std::string helpers, records, item;
    std::unique_ptr<elevationProgram> program;
};

TEST(ResetRunCancel, AdministratorStepRunningAsAnotherUserStopsWithinASecond)
{
    TM_ROOT_ONLY() << "runs the administrator step as uid 65534";
    slowAdministratorStep step;
    resetRun reset;
    reset.setHelperFolder(QString::fromStdString(step.helpers));
    runRecorder rec(reset);
    ASSERT_TRUE(reset.start(pcore::BytePath(step.item), resetOptions{}));
    ASSERT_TRUE(waitUntil([&] { return step.sleeper() > 0 && tmtest::processAlive(step.sleeper()); }, 20000))
        << rec.log.join("\n").toStdString();
    const pid_t sleeper = step.sleeper();

    // The event loop keeps turning while the cancel goes through.
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(reset.cancel());
    EXPECT_LT(clock.elapsed(), 200);
    EXPECT_EQ(rec.outcome, resetRun::outcome::cancelled);
    EXPECT_TRUE(waitUntil([&] { return !tmtest::processAlive(sleeper); }, 1000)) << "the administrator commands go on";
    EXPECT_EQ(rec.log.last(), resetRun::cancelledLine({"Removing file locks"}, {"Removing file locks"}));
}

// A name that a shell would split, expand or run, with bytes that are not
// UTF-8, reaches the tool as one last argument with every byte: in the run
// itself (no shell) and in the administrator script, which also quotes a
// helper folder with a quote and a blank.
TEST(ResetRunBytes, AnOddNameReachesTheToolWholeInTheRunAndTheAdministratorStep)
{
    tmtest::ScratchDir dir;
    const std::string helpers = dir / "help'ers $x";
    ASSERT_EQ(::mkdir(helpers.c_str(), 0755), 0);
    const std::string record = dir / "record";
    // Records where it runs, how many arguments it got and the bytes of its
    // last one; lacks the rights until it runs under the administrator step.
    tmtest::writeFile(helpers + "/chflags",
                      "#!/bin/sh\nfor a; do last=$a; done\n"
                      "{ pwd -P; echo $#; printf '%s' \"$last\"; } > '" + record + "'${TM_ELEVATED:+.elevated}\n"
                      "[ -z \"$TM_ELEVATED\" ] && exit 1\nexit 0\n",
                      0755);
    tmtest::writeFile(helpers + "/xattr", "#!/bin/sh\nexit 0\n", 0755);
    const std::string elevate = dir / "elevate";
    tmtest::writeFile(elevate, "#!/bin/sh\nTM_ELEVATED=1 exec \"$@\"\n", 0755);
    elevationProgram program(elevate);
    const std::string parent = dir / "odd \xfe";
    const std::string name = "pick'\"$(touch x)`touch y`; *\xff%s\n";
    const std::string item = parent + "/" + name;
    ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(item.c_str(), 0755), 0);

    resetRun reset;
    reset.setHelperFolder(native::pathFromBytes(QByteArray::fromStdString(helpers)));
    runRecorder rec(reset);
    ASSERT_TRUE(reset.start(pcore::BytePath(item), resetOptions{}));
    ASSERT_TRUE(rec.waitForEnd(30000));
    EXPECT_EQ(rec.outcome, resetRun::outcome::complete) << rec.log.join("\n").toStdString();
    // The tool's own arguments (--held <device:inode> -R -P -u <uid> -- nouchg,nouappnd) and the item.
    const std::string expected = parent + "\n9\n./" + name;
    for (const std::string &file : {record, record + ".elevated"}) {
        SCOPED_TRACE(file);
        FILE *f = std::fopen(file.c_str(), "rb");
        ASSERT_TRUE(f);
        char buffer[4096];
        const size_t n = std::fread(buffer, 1, sizeof buffer, f);
        std::fclose(f);
        EXPECT_EQ(std::string(buffer, n), expected);
    }
    // Nothing in the name ran.
    for (const char *made : {"/x", "/y"})
        EXPECT_NE(::access((parent + made).c_str(), F_OK), 0) << made;
}
