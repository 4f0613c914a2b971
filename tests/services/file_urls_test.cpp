// Paths as the platform spells them as file URLs.
#include "services/file_urls.h"

#include "native/native_path.h"

#include <QSysInfo>
#include <QUrl>

#include <gtest/gtest.h>

// Each character outside the plain path set is percent-encoded byte by byte. A blank becomes %20;
// é is encoded as its UTF-8 bytes C3 A9, giving %C3%A9; '#' becomes %23 and '%' becomes %25. The
// folder flag only appends a trailing slash.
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
    // Streaming the case name into the failure tells which row broke.
    for (const auto &c : cases)
        EXPECT_EQ(FileUrls::fileUrlText(c.path, c.folder), c.url) << c.name;
}

// Only a file URL of this computer names an item here; every byte of the
// name is kept.
TEST(FileUrls, OnlyFilesOfThisComputerArePaths)
{
    // A nullopt path means the URL names no item on this computer.
    const struct {
        const char *name;
        QString url;
        std::optional<pcore::BytePath> path;
    } cases[] = {
        {"no host", QStringLiteral("file:///tmp/Q"), pcore::BytePath("/tmp/Q")},
        {"localhost", QStringLiteral("file://localhost/tmp/Q"), pcore::BytePath("/tmp/Q")},
        {"LOCALHOST", QStringLiteral("file://LOCALHOST/tmp/Q"), pcore::BytePath("/tmp/Q")},
        {"this computer's name", QStringLiteral("file://") + QSysInfo::machineHostName() + QStringLiteral("/tmp/Q"),
         pcore::BytePath("/tmp/Q")},
        {"another computer", QStringLiteral("file://otherhost/tmp/Q"), std::nullopt},
        {"a web address", QStringLiteral("https://example.com/x"), std::nullopt},
        {"a mail address", QStringLiteral("mailto:someone@example.com"), std::nullopt},
        {"percent-encoded bytes", QStringLiteral("file:///tmp/a%20b%C3%A9"), pcore::BytePath("/tmp/a b\xc3\xa9")},
    };
    // An empty host, "localhost" in any letter case, or this machine's own host name all give the
    // same path. Any other host and any scheme other than file give nullopt. Percent escapes
    // decode to raw bytes, so %20 becomes a blank and %C3%A9 becomes the two bytes C3 A9.
    for (const auto &c : cases)
        EXPECT_EQ(FileUrls::localPath(QUrl(c.url)), c.path) << c.name;
    // A byte that is not UTF-8 survives.
    EXPECT_EQ(FileUrls::localPath(QUrl::fromEncoded("file:///tmp/%FF")), pcore::BytePath("/tmp/\xFF"));
}
