// Paths keep every byte between the kernel and the program, also when a name
// is not UTF-8, and show such bytes as \xHH.
#include "native/native_path.h"

#include "common/fixture.h"
#include "common/hostile_names.h"
#include "platform_core/extended_attributes.h"
#include "platform_core/held_folder.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/xattr.h>

using namespace native;

TEST(NativePath, EveryByteSurvivesTheRoundTrip)
{
    const std::vector<QByteArray> cases = {
        "/tmp/plain",
        "/tmp/caf\xc3\xa9 \xf0\x9f\x98\x80",  // é and an emoji: valid UTF-8
        "/tmp/pick\xff",
        "/tmp/pick\xef\xbf\xbd",               // U+FFFD itself, valid
        "/tmp/\xc0\xaf overlong",
        "/tmp/\xed\xb2\x80 encoded surrogate",
        "/tmp/cut \xe2\x82",
        "/tmp/\x80\x81\xfe",
        "/tmp/\xf4\x90\x80\x80 above U+10FFFF",
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString path = pathFromBytes(bytes);
        EXPECT_EQ(pathBytes(path), bytes);
        EXPECT_EQ(pathFromFileURL(fileURL(path)), path);
        EXPECT_EQ(pathBytes(pathFromFileURL(QUrl(fileURL(path).toString(QUrl::FullyEncoded)))), bytes);
    }
}

TEST(NativePath, ValidTextIsDecodedAsUsualAndKeptBytesShowAsEscapes)
{
    EXPECT_EQ(pathFromBytes(QByteArray("/tmp/caf\xc3\xa9")), QString::fromUtf8("/tmp/caf\xc3\xa9"));
    EXPECT_FALSE(hasKeptBytes(pathFromBytes(QByteArray("/tmp/pick\xef\xbf\xbd"))));

    const QString lossy = pathFromBytes(QByteArray("/tmp/pick\xff"));
    EXPECT_TRUE(hasKeptBytes(lossy));
    // The name that a lossy decoding would give is another item.
    EXPECT_NE(lossy, pathFromBytes(QByteArray("/tmp/pick\xef\xbf\xbd")));
    // Never U+FFFD: two names with other bytes that are not text would look alike.
    EXPECT_EQ(displayPath(lossy), QStringLiteral("/tmp/pick\\xFF"));
    EXPECT_EQ(displayPath(pathFromBytes(QByteArray("/tmp/pick\xfe"))), QStringLiteral("/tmp/pick\\xFE"));
    EXPECT_EQ(fileURL(lossy).toString(QUrl::FullyEncoded), QStringLiteral("file:///tmp/pick%FF"));
    // A real pair of surrogates is text.
    EXPECT_EQ(displayPath(QString::fromUtf8("\xf0\x9f\x98\x80")), QString::fromUtf8("\xf0\x9f\x98\x80"));
}

TEST(NativePath, ANameForPeopleStaysOnOneLineInItsOwnOrder)
{
    struct Case { const char *what; QByteArray bytes; QString shown; };
    const Case cases[] = {
        {"line feed and carriage return", "a\nb\rc", "a\\nb\\rc"},
        {"escape sequence", "a\x1b[2Jb", "a\\x1B[2Jb"},
        {"line separator", "a\xE2\x80\xA8" "b", "a\\xE2\\x80\\xA8b"},
        {"right-to-left override", "\xE2\x80\xAE" "gpj.exe", "\\xE2\\x80\\xAEgpj.exe"},
        {"next line after a kept byte", "x\xff\xC2\x85" "y", "x\\xFF\\xC2\\x85y"},
        {"plain text", "caf\xc3\xa9 \xe2\x9c\x93", QString::fromUtf8("caf\xc3\xa9 \xe2\x9c\x93")},
        {"Arabic letter mark and zero-width space", "a\xD8\x9C" "b\xE2\x80\x8B" "c", "a\\xD8\\x9Cb\\xE2\\x80\\x8Bc"},
        {"a backslash and n", "a\\nb", "a\\\\nb"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(displayPath(pathFromBytes(c.bytes)), c.shown) << c.what;
    // Each class of character a name must not bring into a text as it is.
    for (const tmtest::HostileName &h : tmtest::hostileNames())
        EXPECT_EQ(displayPath(pathFromBytes(QByteArray::fromStdString(h.name))), QString::fromStdString(h.shown)) << h.why;
    // The log keeps its own line feeds and tabs.
    EXPECT_EQ(logText(QString::fromUtf8("a\tb\nc\xE2\x80\xA9" "d")), QStringLiteral("a\tb\nc\\xE2\\x80\\xA9d"));
    // Its entries hold names escaped already: a backslash or a quote is not escaped again.
    EXPECT_EQ(logText(displayPath(pathFromBytes(QByteArray("a\\nb\"\xEF\xBB\xBF")))),
              QStringLiteral("a\\\\nb\\\"\\xEF\\xBB\\xBF"));
    // What a line brought in raw is escaped all the same.
    EXPECT_EQ(logText(pathFromBytes(QByteArray("\"a\xC2\xAD\xff\""))), QStringLiteral("\"a\\xC2\\xAD\\xFF\""));
}

TEST(NativePath, PathsAsQtKeysDifferByEveryByte)
{
    // Both decode with U+FFFD alike; as keys they stay two.
    const pcore::BytePath first("/tmp/pick\xff"), second("/tmp/pick\xfe");
    const QSet<pcore::BytePath> set{first, second, pcore::BytePath(std::string("/tmp/pick\xff"))};
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(set.contains(first));
    QHash<pcore::BytePath, int> marks;
    marks[first] = 1;
    marks[second] = 2;
    EXPECT_EQ(marks.value(pcore::BytePath("/tmp/pick\xff")), 1);
    EXPECT_EQ(marks.value(second), 2);
    EXPECT_EQ(qHash(first, 7), qHash(pcore::BytePath("/tmp/pick\xff"), 7));
}

TEST(NativePath, ANameThatIsNotUtf8ReachesTheCoreAndComesBackExactly)
{
    tmtest::ScratchDir dir;
    const std::string name = "pick\xff";
    tmtest::writeFile(dir / name, "x");
    ASSERT_EQ(::setxattr((dir / name).c_str(), "user.kept", "1", 1, 0), 0);

    const QString path = pathFromBytes(pcore::BytePath(dir / name));
    const pcore::BytePath bytes = bytePath(path);
    EXPECT_EQ(bytes.bytes(), dir / name);

    std::string held;
    const pcore::UniqueFd folder(pcore::openHoldingFolder(bytes, held));
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(held, name);
    std::vector<std::string> names;
    EXPECT_EQ(pcore::xattr::listNames(pcore::pathAt(folder.get(), held), false, names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"user.kept"});

    const pcore::UniqueFd item(::openat(folder.get(), held.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_TRUE(item.valid());
    char real[PATH_MAX];
    ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(pathFromBytes(pcore::realPathOf(item.get())), pathFromBytes(pcore::BytePath(std::string(real) + "/" + name)));
}
