// Moving to the Trash and deleting at once.
#include "utilities/trash.h"

#include "common/fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using tmtest::q;
using tmtest::ScratchDir;

// A successful move returns the item's new path inside the trash's files folder, and the original
// path no longer exists.
TEST(Trash, MoveToTrashAnswersTheItemsNewPlace)
{
    ScratchDir dir;
    // XDG_DATA_HOME points into the scratch folder, so the trash used is dir/data/Trash and the
    // user's real trash is left alone.
    ScopedEnv trash("XDG_DATA_HOME", dir / "data");
    const QString trashFiles = q(dir / "data/Trash/files");
    tmtest::writeFile(dir / "note.txt", "first");
    QString error;
    auto first = TAV2020::moveToTrash(q(dir / "note.txt"), error);
    ASSERT_TRUE(first) << error.toStdString();
    EXPECT_EQ(QFileInfo(*first).path(), trashFiles);
    EXPECT_EQ(QFileInfo(*first).fileName(), "note.txt");
    EXPECT_FALSE(QFile::exists(q(dir / "note.txt")));

    // A second item of that name gets another name there.
    tmtest::writeFile(dir / "note.txt", "second");
    // The same name trashed again must get a different name; its content shows it is the second
    // file, not the first one overwritten.
    auto second = TAV2020::moveToTrash(q(dir / "note.txt"), error);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(QFileInfo(*second).path(), trashFiles);
    QFile f(*second);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "second");

    mkdir((dir / "folder").c_str(), 0755);
    tmtest::writeFile(dir / "folder/inside", "x");
    // A folder is moved whole, with what it holds.
    auto folder = TAV2020::moveToTrash(q(dir / "folder"), error);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(QFile::exists(*folder + "/inside"));
}

TEST(Trash, MoveToTrashOfNothingSaysWhy)
{
    ScratchDir dir;
    ScopedEnv trash("XDG_DATA_HOME", dir / "data");
    QString error;
    // A failed move returns no path and leaves a reason in error.
    EXPECT_FALSE(TAV2020::moveToTrash(q(dir / "missing"), error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Trash, DeleteRemovesAFolderAtOnceWithoutFollowingLinks)
{
    ScratchDir dir;
    ScopedEnv trash("XDG_DATA_HOME", dir / "data");
    mkdir((dir / "tree").c_str(), 0755);
    mkdir((dir / "tree/sub").c_str(), 0755);
    tmtest::writeFile(dir / "tree/sub/file", "x");
    tmtest::writeFile(dir / "outside", "keep");
    // Two links, one to a file and one to a folder outside the tree: deleting the tree must remove
    // the links, not what they point to.
    symlink((dir / "outside").c_str(), (dir / "tree/link").c_str());
    mkdir((dir / "elsewhere").c_str(), 0755);
    tmtest::writeFile(dir / "elsewhere/kept", "keep");
    symlink((dir / "elsewhere").c_str(), (dir / "tree/folderlink").c_str());

    QString error;
    ASSERT_TRUE(TAV2020::deleteViaNSWorkspace(q(dir / "tree"), error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(q(dir / "tree")));
    EXPECT_TRUE(QFile::exists(q(dir / "outside")));
    EXPECT_TRUE(QFile::exists(q(dir / "elsewhere/kept")));
    // Deletion happens at once; nothing of that name is left in the trash.
    EXPECT_FALSE(QFileInfo::exists(q(dir / "data/Trash/files/tree")));

    // Deleting what is already gone fails and sets an error.
    EXPECT_FALSE(TAV2020::deleteViaNSWorkspace(q(dir / "tree"), error));
    EXPECT_FALSE(error.isEmpty());
}
