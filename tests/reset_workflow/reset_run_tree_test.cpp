// Whole runs with the real commands, kthelper and the tools on fixture trees:
// as root, and as uid 65534 with the administrator step going to a stand-in
// elevation program.
#include "run_harness.h"

#include "common/fixture.h"
#include "common/race_pause.h"
#include "common/tree_rules_fixture.h"
#include "native/shell_script.h"
#include "utilities/shell_path.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>

#include <acl/libacl.h>
#include <algorithm>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace runtest;

namespace {

const QStringList kTaskMessages = {
    "* Resetting Owners...", "* Clearing Access Control Lists...", "* Removing file locks...",
    "* Digging into the contents...", "* Clearing Quarantine...", "* Resetting Group...",
    "* Touching the file to cause the OS to update meta data...",
};

bool isImmutable(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool locked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL);
    ::close(fd);
    return locked;
}

// The immutable and append-only flags of an entry.
int lockFlags(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int flags = 0;
    const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return read ? flags & (FS_IMMUTABLE_FL | FS_APPEND_FL) : -1;
}

QStringList userAttributes(const std::string &path)
{
    char names[4096];
    const ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
    QStringList out;
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1)
        if (std::strncmp(names + i, "user.", 5) == 0)
            out.append(QString::fromUtf8(names + i));
    return out;
}

void setAttribute(const std::string &path, const char *name)
{
    ASSERT_EQ(::lsetxattr(path.c_str(), name, "v", 1, 0), 0) << path;
}

void run(const std::vector<std::string> &argv)
{
    const tmtest::ProgramResult r = tmtest::runProgram(argv);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
}

struct entryState {
    unsigned mode;
    uid_t uid;
    gid_t gid;
};

entryState stateOf(const std::string &path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

} // namespace

TEST(ResetRunTree, EveryRepairReachesTheWholeTree)
{
    TM_ROOT_ONLY() << "owners, groups and locks of others need root";
    tmtest::ScratchDir dir;
    const std::string item = dir / "it's a \"tree\" $x";
    const std::string outside = dir / "outside.txt";
    tmtest::writeFile(outside, "o", 0600);
    ASSERT_EQ(::mkdir(item.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((item + "/sub").c_str(), 0700), 0);
    tmtest::writeFile(item + "/sub/notes.txt", "text", 0600);
    tmtest::writeFile(item + "/run.sh", "#!/bin/sh\n", 0600);
    // As copied from a FAT drive: every bit set, the content decides.
    tmtest::writeFile(item + "/README", "read me\n", 0777);
    tmtest::writeFile(item + "/tool", std::string("\x7F" "ELF\x02\x01\x01\x00", 8), 0777);
    tmtest::writeFile(item + "/locked.txt", "x", 0600);
    tmtest::writeFile(item + "/shared.txt", "x", 0640);
    ASSERT_EQ(::symlink(outside.c_str(), (item + "/link").c_str()), 0);
    setAttribute(item + "/sub/notes.txt", "user.test");
    setAttribute(item + "/sub/notes.txt", "user.com.apple.quarantine");
    setAttribute(item, "user.com.apple.quarantine");
    run({"/usr/bin/setfacl", "-m", "u:65534:rw", item + "/shared.txt"});
    run({"/usr/bin/setfacl", "-m", "u:65534:rwx", item + "/sub"});
    tmtest::giveToNobody(item + "/sub");
    ASSERT_EQ(::lchown(item.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown(outside.c_str(), 65534, 65534), 0);
    run({tmtest::builtProgram("chflags"), "uchg", item + "/locked.txt"});
    ASSERT_TRUE(isImmutable(item + "/locked.txt"));

    resetRun reset;
    ASSERT_EQ(reset.helperFolder(), QCoreApplication::applicationDirPath());
    runRecorder rec(reset);
    ASSERT_TRUE(reset.start(pcore::BytePath(item), resetOptions{true, true, true, true, true, true}));
    ASSERT_TRUE(rec.waitForEnd(120000));
    const std::string log = rec.log.join("\n").toStdString();
    EXPECT_EQ(rec.outcome, resetRun::outcome::complete) << log;

    // The task messages in plan order (attributes are cleared by kthelper, so no quarantine step).
    QStringList messages;
    for (const QString &entry : rec.log)
        if (entry.startsWith("* ") && kTaskMessages.contains(entry))
            messages.append(entry);
    QStringList expected = kTaskMessages;
    expected.removeAll("* Clearing Quarantine...");
    EXPECT_EQ(messages, expected) << log;
    // kthelper's own lines stand between its task message and the next one.
    const qsizetype digging = rec.log.indexOf("* Digging into the contents...");
    const qsizetype group = rec.log.indexOf("* Resetting Group...");
    EXPECT_GT(group - digging, 1) << log;
    EXPECT_TRUE(rec.log.filter(QString::fromUtf8("\u26A0")).isEmpty()) << log;

    const gid_t gid = primaryGidOf(0);
    struct Expect {
        std::string path;
        unsigned mode;
    };
    const std::vector<Expect> expectations = {
        {item, 0755}, {item + "/sub", 0755}, {item + "/sub/notes.txt", 0644}, {item + "/run.sh", 0755},
        {item + "/locked.txt", 0644}, {item + "/shared.txt", 0644}, {item + "/README", 0644},
        {item + "/tool", 0755},
    };
    for (const Expect &e : expectations) {
        SCOPED_TRACE(e.path);
        const entryState st = stateOf(e.path);
        EXPECT_EQ(st.mode, e.mode);
        EXPECT_EQ(st.uid, 0u);
        EXPECT_EQ(st.gid, gid);
        EXPECT_TRUE(userAttributes(e.path).isEmpty());
        EXPECT_EQ(acl_extended_file_nofollow(e.path.c_str()), 0);
        EXPECT_FALSE(isImmutable(e.path));
    }
    // A link is reset as itself; what it points to outside the tree is left alone.
    EXPECT_EQ(stateOf(item + "/link").uid, 0u);
    EXPECT_EQ(stateOf(outside).mode, 0600u);
    EXPECT_EQ(stateOf(outside).uid, 65534u);
}

// Files whose names hold a line break or a direction control, each left alone
// for its second name outside: every step names them, each in one line of the
// window's log with the name escaped.
TEST(ResetRunTree, NamesStayOnTheirLineOfTheLog)
{
    TM_ROOT_ONLY() << "the tree rules leave a linked file alone as root";
    struct Name { const char *what; std::string breaker; QString escaped, raw; };
    const Name names[] = {
        {"line feed", "\n", "\\n", QString(QLatin1Char('\n'))},
        {"line separator U+2028", "\xE2\x80\xA8", "\\xE2\\x80\\xA8", QString(QChar(0x2028))},
        {"next line U+0085", "\xC2\x85", "\\xC2\\x85", QString(QChar(0x85))},
        {"right-to-left override U+202E", "\xE2\x80\xAE", "\\xE2\\x80\\xAE", QString(QChar(0x202E))},
    };
    tmtest::ScratchDir dir;
    const std::string item = dir / "tree";
    ASSERT_EQ(::mkdir(item.c_str(), 0700), 0);
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string file = item + "/a" + names[i].breaker + "Left alone: b";
        tmtest::writeFile(file, "x", 0666);
        ASSERT_EQ(::lchown(file.c_str(), 1234, 1234), 0);
        ASSERT_EQ(::link(file.c_str(), (dir / ("other" + std::to_string(i))).c_str()), 0);
    }

    resetRun reset;
    runRecorder rec(reset);
    ASSERT_TRUE(reset.start(pcore::BytePath(item), resetOptions{true, true, true, true, true, true}));
    ASSERT_TRUE(rec.waitForEnd(120000));
    const std::string log = rec.log.join("\n").toStdString();
    for (const Name &n : names) {
        SCOPED_TRACE(n.what);
        // The tools name it from the item's folder, kthelper by its whole path.
        const QString tail = "/tree/a" + n.escaped + "Left alone: b\" has 2 names; the others may be outside the folder.";
        const auto named = std::count_if(rec.log.begin(), rec.log.end(), [&](const QString &entry) {
            return entry.startsWith("Left alone: \"") && entry.endsWith(tail);
        });
        EXPECT_GE(named, 3) << log;
        EXPECT_TRUE(rec.log.filter(n.raw).isEmpty()) << log;
    }
    for (const QString &entry : rec.log)
        EXPECT_FALSE(entry.contains(QLatin1Char('\n')) && entry.contains("Left alone: b")) << entry.toStdString();
}

// Runs a reset of the item named in the environment with Owner chosen and
// prints what it reported; started as uid 65534 by the test below.
TEST(ResetRunAsNobody, DISABLED_ChildRun)
{
    const QString item = qEnvironmentVariable("TM_CHILD_ITEM");
    ASSERT_FALSE(item.isEmpty());
    ASSERT_EQ(::getuid(), 65534u);
    resetRun reset;
    runRecorder rec(reset);
    resetOptions options;
    options.owner = true;
    // Every option, as the window's defaults have them.
    if (qEnvironmentVariableIsSet("TM_CHILD_ALL_OPTIONS"))
        options = resetOptions{true, true, true, true, true, true};
    ASSERT_TRUE(reset.start(pcore::BytePath(qgetenv("TM_CHILD_ITEM").toStdString()), options));
    ASSERT_TRUE(rec.waitForEnd());
    // One line per entry: the line ends inside an entry become unit separators.
    for (QString entry : rec.log)
        std::printf("LOG\t%s\n", entry.replace(QLatin1Char('\n'), QChar(0x1f)).toUtf8().constData());
    std::printf("OUTCOME\t%d\n", static_cast<int>(*rec.outcome));
}

TEST(ResetRunAsNobody, RetryGoesToTheElevationProgramWithThePathIntact)
{
    TM_ROOT_ONLY() << "needs root to run a child as uid 65534";
    struct Case {
        const char *name;
        const char *exitCode;
        resetRun::outcome outcome;
        QString lastLine;
    };
    const std::vector<Case> cases = {
        {"authenticated", "0", resetRun::outcome::complete,
         "* Touching the file to cause the OS to update meta data..."},
        {"dismissed", "126", resetRun::outcome::cancelled,
         resetRun::cancelledLine({"Resetting Owners", "Removing file locks"}, {})},
        {"failed", "1", resetRun::outcome::snag,
         QString::fromUtf8("\u26A0\uFE0F ") +
             resetRun::stepsLine({"Resetting Owners", "Removing file locks"},
                                 {"Removing file locks with administrator rights",
                                  "Resetting Owners with administrator rights",
                                  "Touching the file to cause the OS to update meta data"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tmtest::ScratchDir dir;
        const std::string item = dir / "it's \"odd\" $HOME `id` \\ \xC3\xBC";
        // The user's own folder holding a locked file of root's: neither the
        // owner nor the lock command can do everything without administrator rights.
        ASSERT_EQ(::mkdir(item.c_str(), 0755), 0);
        tmtest::giveToNobody(item);
        tmtest::writeFile(item + "/locked", "x", 0644);
        run({tmtest::builtProgram("chflags"), "uchg", item + "/locked"});
        const std::string records = dir / "records";
        ASSERT_EQ(::mkdir(records.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(records.c_str(), 0777), 0);
        const std::string record = records + "/argv";
        const std::string elevate = dir / "elevate";
        tmtest::writeFile(elevate,
                          "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$TM_FAKE_RECORD\"\n"
                          "[ \"$TM_FAKE_EXIT\" = 1 ] && echo refused >&2\nexit \"$TM_FAKE_EXIT\"\n",
                          0755);

        const tmtest::ProgramResult child = tmtest::runProgram(
            {QCoreApplication::applicationFilePath().toStdString(), "--gtest_also_run_disabled_tests",
             "--gtest_filter=ResetRunAsNobody.DISABLED_ChildRun"},
            true,
            {"TM_CHILD_ITEM=" + item, "TALLOWMERE_ELEVATION_PROGRAM=" + elevate, "TM_FAKE_RECORD=" + record,
             std::string("TM_FAKE_EXIT=") + c.exitCode});
        ASSERT_EQ(child.exitCode, 0) << child.out << child.err;

        QStringList log;
        int outcome = -1;
        for (const QString &line : QString::fromUtf8(child.out).split('\n')) {
            if (line.startsWith("LOG\t"))
                log.append(line.mid(4).replace(QChar(0x1f), QLatin1Char('\n')));
            else if (line.startsWith("OUTCOME\t"))
                outcome = line.mid(8).toInt();
        }
        // Before asking, each failed step names what it could not change.
        ASSERT_GE(log.size(), 5);
        EXPECT_EQ(log.mid(0, 2), (QStringList{"* Resetting Owners...", "* Removing file locks..."}));
        EXPECT_TRUE(log[2].startsWith("\"Resetting Owners\" could not change everything:\n")) << log[2].toStdString();
        EXPECT_TRUE(log[2].contains("/locked")) << log[2].toStdString();
        EXPECT_TRUE(log[3].startsWith("\"Removing file locks\" could not change everything:\n")) << log[3].toStdString();
        EXPECT_EQ(log[4], resetRun::kEscalationMessage);
        EXPECT_EQ(log.last(), c.lastLine);
        if (c.outcome == resetRun::outcome::cancelled) {
            EXPECT_TRUE(log.contains(taskController::kCancelledMessage));
        }
        EXPECT_EQ(outcome, static_cast<int>(c.outcome));

        // The elevation program got the shell and the script as separate arguments.
        QFile f(QString::fromStdString(record));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> argv = f.readAll().split('\0');
        ASSERT_EQ(argv.size(), 4);  // three arguments and the empty rest after the last NUL
        EXPECT_EQ(argv[0], "/bin/sh");
        EXPECT_EQ(argv[1], "-c");
        QByteArray script = argv[2];
        const std::string name = item.substr(item.rfind('/') + 1);
        EXPECT_TRUE(script.contains("\nn=" + TAV2020::shellPath("./" + name) + "\n"));

        // The script entered the child's held folder, which has gone with it:
        // run as root from the item's folder, it resets exactly that item,
        // the name reaching the shell as one word.
        const qsizetype cd = script.indexOf("cd /proc/");
        ASSERT_GE(cd, 0);
        script.replace(cd, script.indexOf(" ||", cd) - cd, "cd " + QByteArray::fromStdString(TAV2020::shellPath(dir.path())));
        native::ShellScriptRequest request;
        request.command = QString::fromUtf8(script);
        request.inputUntilGivenUp = true;
        const native::ShellScriptResult result = native::runShellScript(request);
        ASSERT_TRUE(result.ok) << result.error.message.toStdString();
        EXPECT_EQ(stateOf(item).uid, 65534u);
        EXPECT_EQ(stateOf(item + "/locked").uid, 65534u);
        EXPECT_FALSE(isImmutable(item + "/locked"));
    }
}

// An ordinary user's own tree that shuts its owner out (folders and files at
// 000, nested, one with an access list and user attributes) is reset in one
// run of every step, without asking for administrator rights.
TEST(ResetRunAsNobody, AUsersOwnShutOutTreeIsResetWithoutAskingForRights)
{
    TM_ROOT_ONLY() << "needs root to run a child as uid 65534";
    tmtest::ScratchDir dir;
    const std::string item = dir / "mine";
    for (const char *folder : {"", "/bin", "/bin/sub"})
        ASSERT_EQ(::mkdir((item + folder).c_str(), 0755), 0);
    tmtest::writeFile(item + "/bin/tool", std::string("\x7F" "ELF\x02\x01", 6), 0);
    tmtest::writeFile(item + "/bin/sub/run", "#!/bin/sh\n", 0);
    tmtest::writeFile(item + "/bin/sub/notes.txt", "x", 0);
    tmtest::markItem(item + "/bin/sub/notes.txt");
    ASSERT_EQ(::lsetxattr((item + "/bin/sub/notes.txt").c_str(), "user.com.apple.quarantine", "q", 1, 0), 0);
    tmtest::giveToNobody(item);
    for (const char *shut : {"/bin/sub/notes.txt", "/bin/sub", "/bin", ""})
        ASSERT_EQ(::chmod((item + shut).c_str(), 0), 0);
    const std::string record = dir / "asked";
    const std::string elevate = dir / "elevate";
    tmtest::writeFile(elevate, "#!/bin/sh\ntouch \"$TM_FAKE_RECORD\"\nexit 1\n", 0755);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);

    const tmtest::ProgramResult child = tmtest::runProgram(
        {QCoreApplication::applicationFilePath().toStdString(), "--gtest_also_run_disabled_tests",
         "--gtest_filter=ResetRunAsNobody.DISABLED_ChildRun"},
        true, {"TM_CHILD_ITEM=" + item, "TM_CHILD_ALL_OPTIONS=1", "TALLOWMERE_ELEVATION_PROGRAM=" + elevate,
               "TM_FAKE_RECORD=" + record});
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("OUTCOME\t" + std::to_string(static_cast<int>(resetRun::outcome::complete))),
              std::string::npos)
        << child.out;
    EXPECT_EQ(::access(record.c_str(), F_OK), -1) << child.out;
    for (const char *folder : {"", "/bin", "/bin/sub"})
        EXPECT_EQ(tmtest::modeOf(item + folder), 0755u) << folder;
    EXPECT_EQ(tmtest::modeOf(item + "/bin/tool"), 0755u);
    EXPECT_EQ(tmtest::modeOf(item + "/bin/sub/run"), 0755u);
    EXPECT_EQ(tmtest::modeOf(item + "/bin/sub/notes.txt"), 0644u);
    const tmtest::ItemState notes = tmtest::itemState(item + "/bin/sub/notes.txt");
    EXPECT_EQ(notes.acl, "<none>");
    EXPECT_EQ(notes.attribute, "<none>");
}

// A tree as it comes from a FAT drive (every entry 777, another owner), with
// one append-only and one immutable file, reset as root through the plan the
// window runs. The locks come off and the failed steps run once more; an
// owner that still cannot change (refused by the test shim) is named with
// its reason, and the rest of the run goes on.
TEST(ResetRunTree, LockedFilesOfACopiedTreeAreResetAsRoot)
{
    TM_ROOT_ONLY() << "the append-only and immutable attributes need root";
    struct Case {
        const char *name;
        bool refuseOwner;
        resetRun::outcome outcome;
    };
    const std::vector<Case> cases = {
        {"locks only", false, resetRun::outcome::complete},
        {"an owner that cannot change", true, resetRun::outcome::snag},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tmtest::ScratchDir dir;
        const std::string item = dir / "fat copy";
        const std::vector<std::string> folders = {item, item + "/sub"};
        const std::vector<std::string> files = {item + "/readme.txt", item + "/sub/notes.txt", item + "/journal.log",
                                                item + "/frozen.txt", item + "/stuck.txt"};
        for (const std::string &folder : folders)
            ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        for (const std::string &file : files)
            tmtest::writeFile(file, "text", 0777);
        for (const std::string &entry : {item, item + "/sub", item + "/readme.txt", item + "/sub/notes.txt",
                                         item + "/journal.log", item + "/frozen.txt", item + "/stuck.txt"}) {
            ASSERT_EQ(::chmod(entry.c_str(), 0777), 0);
            ASSERT_EQ(::lchown(entry.c_str(), 65534, 65534), 0);
            setAttribute(entry, "user.test");
        }
        run({tmtest::builtProgram("chflags"), "uappnd", item + "/journal.log"});
        run({tmtest::builtProgram("chflags"), "uchg", item + "/frozen.txt"});
        ASSERT_EQ(lockFlags(item + "/journal.log"), FS_APPEND_FL);
        ASSERT_EQ(lockFlags(item + "/frozen.txt"), FS_IMMUTABLE_FL);

        struct stat stuck {};
        ASSERT_EQ(::lstat((item + "/stuck.txt").c_str(), &stuck), 0);
        std::optional<tmtest::ShimPreloaded> shim;
        if (c.refuseOwner) {
            shim.emplace();
            ::setenv("TM_FAULT_CHOWN", std::to_string(stuck.st_ino).c_str(), 1);
        }
        resetRun reset;
        runRecorder rec(reset);
        ASSERT_TRUE(reset.start(pcore::BytePath(item), resetOptions{true, true, true, true, true, true}));
        const bool ended = rec.waitForEnd(120000);
        shim.reset();
        ::unsetenv("TM_FAULT_CHOWN");
        ASSERT_TRUE(ended);
        const std::string log = rec.log.join("\n").toStdString();
        EXPECT_EQ(rec.outcome, c.outcome) << log;
        EXPECT_TRUE(rec.log.contains(resetRun::kLocksOffRetryMessage)) << log;
        // Before the lock step, the owner step named the locks that refused it.
        EXPECT_NE(log.find("chownwalk: ./fat copy/journal.log: Operation not permitted (it is append-only; "
                           "`chattr -a` would free it)"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("chownwalk: ./fat copy/frozen.txt: Operation not permitted (it is immutable; "
                           "`chattr -i` would free it)"),
                  std::string::npos)
            << log;
        // Every stage ran.
        EXPECT_TRUE(rec.log.contains("* Resetting Group...")) << log;
        EXPECT_TRUE(rec.log.contains("* Touching the file to cause the OS to update meta data...")) << log;

        const gid_t gid = primaryGidOf(0);
        for (const std::string &entry : {item, item + "/sub", item + "/readme.txt", item + "/sub/notes.txt",
                                         item + "/journal.log", item + "/frozen.txt", item + "/stuck.txt"}) {
            SCOPED_TRACE(entry);
            const bool folder = entry == item || entry == item + "/sub";
            const entryState st = stateOf(entry);
            EXPECT_EQ(st.mode, folder ? 0755u : 0644u);
            EXPECT_TRUE(userAttributes(entry).isEmpty());
            EXPECT_EQ(lockFlags(entry), 0);
            const bool refused = c.refuseOwner && entry == item + "/stuck.txt";
            EXPECT_EQ(st.uid, refused ? 65534u : 0u);
            EXPECT_EQ(st.gid, refused ? 65534u : gid);
        }
        if (c.refuseOwner) {
            // The file that could not be changed is named with the reason, and
            // no rights are asked for.
            EXPECT_TRUE(rec.log.contains(QString::fromUtf8("\u26A0\uFE0F ") +
                                         "With administrator rights, \"Resetting Owners\" still failed:\n"
                                         "chownwalk: ./fat copy/stuck.txt: Operation not permitted"))
                << log;
            EXPECT_TRUE(rec.log.contains(QString::fromUtf8("\u26A0\uFE0F ") +
                                         resetRun::noFurtherRightsLine({"Resetting Owners"})))
                << log;
            EXPECT_TRUE(rec.log.contains("Failed \"Resetting Group\" 1 \"chownwalk: ./fat copy/stuck.txt: Operation "
                                         "not permitted\"."))
                << log;
            EXPECT_FALSE(rec.log.contains(resetRun::kEscalationMessage)) << log;
        }
    }
}
