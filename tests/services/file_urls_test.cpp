// Paths as the platform spells them as file URLs.
#include "services/file_urls.h"

#include <gtest/gtest.h>

TEST(FileUrls, PathsAsPercentEncodedFileUrls)
{
    const struct {
        const char *name;
        QString path;
        bool folder;
        QString url;
    } cases[] = {
        {"plain", QStringLiteral("/tmp/a"), false, QStringLiteral("file:///tmp/a")},
        {"a folder ends with a slash", QStringLiteral("/tmp/d"), true, QStringLiteral("file:///tmp/d/")},
        {"blank", QStringLiteral("/tmp/a b"), false, QStringLiteral("file:///tmp/a%20b")},
        {"not ASCII", QStringLiteral("/tmp/\u00e9"), false, QStringLiteral("file:///tmp/%C3%A9")},
        {"hash and per cent", QStringLiteral("/tmp/a#b%"), false, QStringLiteral("file:///tmp/a%23b%25")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileUrls::fileUrlText(c.path, c.folder), c.url) << c.name;
}
