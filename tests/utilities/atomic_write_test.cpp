// Atomic saves: temporary folders beside the destination, one-step replace,
// JSON writing.
#include "utilities/atomic_write.h"

#include "common/fixture.h"
#include "common/full_disk.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>

using tmtest::q;
using tmtest::ScratchDir;

namespace {


QStringList everything(const std::string &folder)
{
    return QDir(q(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

QByteArray contents(const std::string &path)
{
    QFile f(q(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

TEST(AtomicWrite, ReplaceLeavesNeitherTemporaryNorBackupItems)
{
    ScratchDir dir;
    const std::string dest = dir / "state.json";
    tmtest::writeFile(dest, "old");
    QString error;
    auto folder = TAV2020::atomicSaveLocation(q(dest), true, error);
    ASSERT_TRUE(folder) << error.toStdString();
    EXPECT_EQ(QFileInfo(*folder).path(), q(dir.path())) << "on the destination's file system";
    EXPECT_TRUE(everything(folder->toStdString()).isEmpty());

    const QString replacement = *folder + "/state.json";
    tmtest::writeFile(replacement.toStdString(), "new");
    ASSERT_TRUE(TAV2020::atomicSaveReplace(q(dest), replacement, error)) << error.toStdString();
    EXPECT_EQ(contents(dest), "new");
    EXPECT_EQ(everything(dir.path()), QStringList{"state.json"});
}

TEST(AtomicWrite, AFailedReplaceKeepsBothAndSaysWhy)
{
    ScratchDir dir;
    const std::string dest = dir / "folder";
    mkdir(dest.c_str(), 0755);
    tmtest::writeFile(dest + "/inside", "keep");
    QString error;
    auto folder = TAV2020::atomicSaveLocation(q(dest), true, error);
    ASSERT_TRUE(folder);
    const QString replacement = *folder + "/folder";
    tmtest::writeFile(replacement.toStdString(), "a file cannot replace a folder");
    EXPECT_FALSE(TAV2020::atomicSaveReplace(q(dest), replacement, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contents(dest + "/inside"), "keep");
    EXPECT_TRUE(QFile::exists(replacement)) << "the temporary folder stays the caller's";
}

TEST(AtomicWrite, WithoutDestinationTheFolderLiesBesideTheDesktop)
{
    ScratchDir dir;
    mkdir((dir / "Desktop").c_str(), 0755);
    ScopedEnv home("HOME", dir.path());
    ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    QString error;
    auto folder = TAV2020::atomicSaveLocation(std::nullopt, false, error);
    ASSERT_TRUE(folder) << error.toStdString();
    EXPECT_EQ(QFileInfo(*folder).path(), q(dir.path()));
    QDir().rmdir(*folder);
}

TEST(AtomicWrite, WritesCompactOrIndentedJson)
{
    ScratchDir dir;
    const std::string dest = dir / "w.json";
    QJsonDocument doc(QJsonObject{{"a", 1}, {"b", QJsonObject{{"c", "d"}}}});
    QString error;
    ASSERT_TRUE(TAV2020::writeToFile(doc, q(dest), error, true));
    EXPECT_EQ(contents(dest), doc.toJson(QJsonDocument::Compact));
    EXPECT_FALSE(contents(dest).contains('\n'));
    ASSERT_TRUE(TAV2020::writeToFile(doc, q(dest), error, false));
    EXPECT_EQ(contents(dest), doc.toJson(QJsonDocument::Indented));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(everything(dir.path()), QStringList{"w.json"});
}

TEST(AtomicWrite, AFailedWriteLeavesNoTemporaryItemsAnywhere)
{
    ScratchDir dir;
    const std::string dest = dir / "missing folder/w.json";
    const QStringList tempBefore = everything(QDir::tempPath().toStdString());
    QString error;
    EXPECT_FALSE(TAV2020::writeToFile(QJsonDocument(QJsonObject{{"a", 1}}), q(dest), error, true));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(QDir::tempPath()).isDir()) << "the shared temporary folder stays";
    QStringList leftovers = everything(QDir::tempPath().toStdString()).filter(".w.json.replace-");
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(", ").toStdString();
    EXPECT_EQ(everything(dir.path()), QStringList{});
}

TEST(AtomicWrite, AWriteThatRunsOutOfRoomLeavesTheOldFileWhole)
{
    ScratchDir dir;
    const std::string dest = dir / "w.json";
    const QJsonDocument small(QJsonObject{{"a", 1}});
    QString error;
    ASSERT_TRUE(TAV2020::writeToFile(small, q(dest), error, true));
    const QByteArray good = contents(dest);
    QJsonObject big;
    for (int i = 0; i < 200; ++i)
        big.insert(QString::number(i), QString(20, QLatin1Char('v')));
    {
        tmtest::FileSizeLimit limit(good.size() + 50);
        EXPECT_FALSE(TAV2020::writeToFile(QJsonDocument(big), q(dest), error, false));
    }
    EXPECT_TRUE(error.startsWith(QString::number(EFBIG) + QLatin1Char(' '))) << error.toStdString();
    EXPECT_EQ(contents(dest), good);
    EXPECT_EQ(everything(dir.path()), QStringList{"w.json"});
}
