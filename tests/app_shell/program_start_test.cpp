// The built window program, started as a person starts it.
#include "app_shell/private_bus.h"
#include "common/fixture.h"
#include "common/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Its own settings and folders, away from a real session; no session bus and
// no display unless a test names one.
QProcessEnvironment scratchEnvironment(const tmtest::ScratchDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char *variable : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(variable));
    for (const char *variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = QString::fromStdString(home / variable);
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(variable), folder);
    }
    return env;
}

const QString &program()
{
    static const QString path = QString::fromStdString(tmtest::builtProgram("tallowmere"));
    return path;
}

std::unique_ptr<QProcess> start(const QProcessEnvironment &env, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->start(program(), arguments);
    return process;
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished();
}

// Whether a file under the folder holds the text (the stored recent items).
bool storedUnder(const QString &folder, const QByteArray &text)
{
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

TEST(ProgramStart, StartsKeepsRunningAndTakesASecondStartsItem)
{
    ASSERT_TRUE(QFileInfo::exists(program())) << program().toStdString();
    tmtest::ScratchDir home;
    const QProcessEnvironment env = scratchEnvironment(home);
    const QString item = QString::fromStdString(home / "item");
    ASSERT_TRUE(QDir().mkpath(item));

    auto first = start(env, {});
    ASSERT_TRUE(first->waitForStarted());
    EXPECT_FALSE(first->waitForFinished(2000))
        << "ended with " << first->exitCode() << ": " << first->readAllStandardError().toStdString();

    auto second = start(env, {item});
    ASSERT_TRUE(second->waitForFinished(10000)) << "a second start ends once it handed its item over";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(first->waitForFinished(500)) << "the first one runs on with the item";
    stop(*first);
}

// One program per desktop session, not per user: programs of one user in two
// sessions (two session buses, or two displays without a bus) stay apart,
// even with one runtime folder; a second start in a session reaches the
// program of that session only.
TEST(ProgramStart, EachDesktopSessionRunsItsOwnProgram)
{
    ASSERT_TRUE(QFileInfo::exists(program())) << program().toStdString();
    tmtest::PrivateBus busA, busB;
    ASSERT_FALSE(busA.address().isEmpty()) << "dbus-daemon did not start";
    ASSERT_FALSE(busB.address().isEmpty()) << "dbus-daemon did not start";
    const struct {
        const char *kind;
        const char *variable;
        QString sessionA, sessionB;
    } kinds[] = {
        {"session bus", "DBUS_SESSION_BUS_ADDRESS", busA.address(), busB.address()},
        {"display without a bus", "DISPLAY", ":91", ":92"},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.kind);
        tmtest::ScratchDir home, configA, configB;
        const QProcessEnvironment shared = scratchEnvironment(home);
        QProcessEnvironment envA = shared, envB = shared;
        envA.insert(QString::fromLatin1(kind.variable), kind.sessionA);
        envA.insert("XDG_CONFIG_HOME", QString::fromStdString(configA.path()));
        envB.insert(QString::fromLatin1(kind.variable), kind.sessionB);
        envB.insert("XDG_CONFIG_HOME", QString::fromStdString(configB.path()));
        const std::string item = home / "handed over";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(item)));

        auto programA = start(envA, {});
        ASSERT_TRUE(programA->waitForStarted());
        EXPECT_FALSE(programA->waitForFinished(2000)) << programA->readAllStandardError().toStdString();
        auto programB = start(envB, {});
        EXPECT_FALSE(programB->waitForFinished(3000))
            << "the program of session B handed over to session A: " << programB->readAllStandardError().toStdString();

        auto second = start(envA, {QString::fromStdString(item)});
        ASSERT_TRUE(second->waitForFinished(10000)) << "a second start in session A hands over and ends";
        EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
        EXPECT_TRUE(tmtest::waitFor([&] { return storedUnder(QString::fromStdString(configA.path()), "handed over"); },
                                    10000))
            << "session A's program took the item";
        EXPECT_FALSE(storedUnder(QString::fromStdString(configB.path()), "handed over"));
        EXPECT_EQ(programA->state(), QProcess::Running);
        EXPECT_EQ(programB->state(), QProcess::Running);
        stop(*programA);
        stop(*programB);
    }
}

// --help and --version need nothing of a session, not even a display; a
// start that has no display to show its window on says so in one line and
// ends with status 1 instead of aborting.
TEST(ProgramStart, AnswersHelpAndVersionWithoutADisplayAndSaysWhenItHasNone)
{
    ASSERT_TRUE(QFileInfo::exists(program())) << program().toStdString();
    const QProcessEnvironment bare;  // as under "env -i"
    for (const char *option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        auto run = start(bare, {QString::fromLatin1(option)});
        ASSERT_TRUE(run->waitForFinished(10000));
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), 0);
        const QString out = QString::fromUtf8(run->readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QLatin1String(std::strcmp(option, "--help") == 0 ? "Usage: tallowmere" : "tallowmere 2.0")))
            << out.toStdString();
        EXPECT_EQ(run->readAllStandardError(), "");
    }

    tmtest::ScratchDir home;
    const struct {
        const char *display;
        const char *said;
    } cases[] = {
        {nullptr, "tallowmere: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n"},
        {":193", "tallowmere: cannot open a window on the display \":193\".\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display ? c.display : "none");
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home.path()));
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        auto run = start(env, {});
        ASSERT_TRUE(run->waitForFinished(10000));
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit) << "not aborted";
        EXPECT_EQ(run->exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(run->readAllStandardError()).toStdString(), c.said);
    }
}

// An option the program does not know is named on standard error with a
// hint, and the program ends with status 2 before it looks for a display or
// a running program; after "--" the same word is an item.
TEST(ProgramStart, RefusesAnUnknownOptionWithAndWithoutADisplay)
{
    ASSERT_TRUE(QFileInfo::exists(program())) << program().toStdString();
    tmtest::ScratchDir home;
    const struct {
        const char *name;
        QStringList arguments;
        const char *option;
    } cases[] = {
        {"a long option", {"--bogus"}, "--bogus"},
        {"a short option", {"-v"}, "-v"},
        {"after an item", {QString::fromStdString(home / "x"), "--verbose"}, "--verbose"},
        {"before --help", {"--bogus", "--help"}, "--bogus"},
        {"a known option with a value", {"--version=2"}, "--version=2"},
    };
    const QProcessEnvironment withDisplay = scratchEnvironment(home);  // offscreen
    const QProcessEnvironment bare;  // as under "env -i"
    for (const auto &c : cases) {
        for (const QProcessEnvironment *env : {&withDisplay, &bare}) {
            SCOPED_TRACE(std::string(c.name) + (env == &bare ? ", no display" : ", a display"));
            auto run = start(*env, c.arguments);
            ASSERT_TRUE(run->waitForFinished(10000));
            EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run->exitCode(), 2);
            const QString err = QString::fromUtf8(run->readAllStandardError());
            const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 2) << err.toStdString();
            EXPECT_EQ(lines[0], QStringLiteral("tallowmere: unknown option '%1'").arg(QLatin1String(c.option)));
            EXPECT_TRUE(lines[1].contains("tallowmere --help")) << err.toStdString();
            EXPECT_EQ(run->readAllStandardOutput(), "");
        }
    }

    // After "--" it is an item: the program starts (and keeps running).
    auto item = start(withDisplay, {"--", "--bogus"});
    ASSERT_TRUE(item->waitForStarted());
    EXPECT_FALSE(item->waitForFinished(2000)) << item->readAllStandardError().toStdString();
    stop(*item);
}

// --reset-preferences cannot reach a program that runs: the second start
// says in one line that it must quit first, ends with 1, and the running
// program goes on with its preferences.
TEST(ProgramStart, ResetPreferencesSentToARunningProgramAsksToQuitItFirst)
{
    ASSERT_TRUE(QFileInfo::exists(program())) << program().toStdString();
    tmtest::ScratchDir home;
    const QProcessEnvironment env = scratchEnvironment(home);
    const QString item = QString::fromStdString(home / "kept item");
    ASSERT_TRUE(QDir().mkpath(item));
    auto first = start(env, {});
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_FALSE(first->waitForFinished(2000)) << first->readAllStandardError().toStdString();

    auto second = start(env, {"--reset-preferences", item});
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    const QString err = QString::fromUtf8(second->readAllStandardError());
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("tallowmere: ") && err.contains("quit it first")) << err.toStdString();
    EXPECT_FALSE(first->waitForFinished(1000)) << "the running program goes on";
    EXPECT_FALSE(storedUnder(QString::fromStdString(home / "XDG_CONFIG_HOME"), "kept item"))
        << "no item is handed over with the switch";
    stop(*first);
}

} // namespace
