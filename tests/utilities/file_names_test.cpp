// Names without extension, file URLs and the short form of paths.
#include "utilities/file_names.h"

#include "native/autorelease_pool.h"
#include "native/values.h"

#include <gtest/gtest.h>

#include <QDir>

// The name is cut at the last point: "archive.tar.gz" gives "archive.tar". A leading point leaves
// an empty base, as in ".profile", and a name without a point is kept whole. The string_view and
// QString overloads must agree, and non-ASCII text must survive.
TEST(FileNamesWithoutExtension, CutsAtTheLastPoint)
{
    struct Case {
        const char *name, *base;
    } cases[] = {
        {"archive.tar.gz", "archive.tar"}, {"README", "README"}, {"notes.", "notes"},
        {".profile", ""},                  {"", ""},             {"a.b.", "a.b"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TAV2020::nameWithoutExtension(std::string_view(c.name)), c.base) << c.name;
        EXPECT_EQ(TAV2020::nameWithoutExtension(QString::fromUtf8(c.name)).toStdString(), c.base)
            << c.name;
    }
    EXPECT_EQ(TAV2020::nameWithoutExtension(QString::fromUtf8("résumé.pdf")),
              QString::fromUtf8("résumé"));
}

// Skipped when home is the root or empty, since every path would then begin with it. Only the
// first occurrence that ends at a slash or at the end of the text is replaced. One preceded by
// other path text, as in "/srv" plus home, is not, while a quote before it is allowed.
TEST(FileNamesShortpath, ReplacesTheHomeFolderOnlyWhereItIsAWholePath)
{
    const QString home = QDir::homePath();
    if (home == "/" || home.isEmpty())
        GTEST_SKIP() << "home folder is the root";
    struct Case {
        QString text, expected;
    } cases[] = {
        {home, "~"},
        {home + "/Documents/x", "~/Documents/x"},
        {"Moving " + home + "/a to " + home + "/b", "Moving ~/a to " + home + "/b"},
        {"\"" + home + "/q\"", "\"~/q\""},
        {home + "by/x", home + "by/x"},
        {"/srv" + home + "/x", "/srv" + home + "/x"},
        {home + "by and " + home + "/y", home + "by and ~/y"},
        {"/elsewhere", "/elsewhere"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAV2020::shortpath(c.text).toStdString(), c.expected.toStdString());
}

TEST(FileNamesURL, FileURLsOfFilesAndFolders)
{
    native::AutoreleasePool pool;
    auto *folder = native::cast<native::NSURL>(TAV2020::NSURL("/tmp"));
    ASSERT_NE(folder, nullptr);
    // An existing folder's URL gains a trailing slash. A path that does not exist keeps its spaces
    // in path(), and an empty path gives handle 0.
    EXPECT_EQ(folder->absoluteString(), "file:///tmp/");
    auto *file = native::cast<native::NSURL>(TAV2020::NSURL("/tmp/no such file"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), "/tmp/no such file");
    EXPECT_EQ(TAV2020::NSURL(""), 0u);
}
