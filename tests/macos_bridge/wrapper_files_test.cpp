/*
 * Checks NSMutableDictionary::writeToFile together with NSDictionary::createWithFile: a write
 * reads back the same value and leaves no extra file in the folder, and format 200 is refused as
 * unsupported. When a folder stands where the file should go, the write fails, the folder is kept,
 * and the written data is handed to the file-viewer handler.
 */
#include "macos_bridge/cached_classes.h"
#include "macos_bridge/native_containers.h"
#include "native/autorelease_pool.h"
#include "native/containers.h"
#include "native/reveal_gui.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using tmtest::q;

TEST(WrapperFiles, WriteToFileRoundTripsAndFailsSafely)
{
    Foundation::init();
    native::AutoreleasePool pool;
    tmtest::ScratchDir dir;
    auto d = NSMutableDictionary::createWithCapacity(2);
    d->setValue(QStringLiteral("name"), native::handleOf(native::NSString::stringWithString(QStringLiteral("v")).autoreleased()));

    QString error;
    const QFileInfo target(q(dir / "out.plist"));
    ASSERT_TRUE(d->writeToFile(target, 100, error)) << error.toStdString();
    auto back = NSDictionary::createWithFile(target, error);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value(QStringLiteral("name")).toString(), QStringLiteral("v"));
    EXPECT_EQ(QDir(q(dir.path())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("out.plist")})
        << "no temporary item is left behind";

    EXPECT_FALSE(d->writeToFile(target, 200, error)) << "binary is unsupported";
    EXPECT_TRUE(error.contains(QLatin1String("unsupported")));

    // A folder in the destination's place: the final replace fails.
    QDir(q(dir.path())).mkpath(QStringLiteral("taken/inside"));
    QStringList revealed;
    // The handler collects what would be revealed. It is cleared right after the call so that
    // nothing later calls a lambda that refers to this local list.
    native::setFileViewerHandler([&](const QString &path) { revealed << path; });
    error.clear();
    EXPECT_FALSE(d->writeToFile(QFileInfo(q(dir / "taken")), 100, error));
    native::setFileViewerHandler({});
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(q(dir / "taken/inside")).isDir()) << "the destination is left as it was";
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_TRUE(QFile::exists(revealed.first())) << "the written data can be found";
    // The revealed file exists and carries the destination's name "taken", but at another place,
    // since "taken" itself is still a folder.
    EXPECT_EQ(QFileInfo(revealed.first()).fileName(), QStringLiteral("taken"));
}
