// The built window program, started as a person starts it.
#include "common/fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(ProgramStart, StartsKeepsRunningAndTakesASecondStartsItem)
{
    const QString program = QString::fromStdString(tmtest::builtProgram("tallowmere"));
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();

    // Its own settings, folders and socket, away from a real session.
    tmtest::ScratchDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char *variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = QString::fromStdString(home / variable);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(variable), folder);
    }
    const QString item = QString::fromStdString(home / "item");
    ASSERT_TRUE(QDir().mkpath(item));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    EXPECT_FALSE(first.waitForFinished(2000))
        << "ended with " << first.exitCode() << ": " << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {item});
    ASSERT_TRUE(second.waitForFinished(10000)) << "a second start ends once it handed its item over";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(first.waitForFinished(500)) << "the first one runs on with the item";

    first.kill();
    first.waitForFinished();
}

} // namespace
