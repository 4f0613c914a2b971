// The archive's file name, the progress line, the archive checks, and the
// desktop side of an archive (its type, its download marks, moving it).
#include "test_env.h"

#include "app_shell/qt_print.h"
#include "common/fixture.h"
#include "app_shell/app_info.h"
#include "inspection/item_facts.h"
#include "utilities/xattr.h"
#include "native/native_path.h"
#include "native/values.h"
#include "native/containers.h"
#include "update_engine/update_download.h"
#include "update_engine/update_install.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_settings.h"
#include "update_engine/update_shared.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens with truncation, so a second call on the same path replaces the old bytes. A failed open
// is recorded as a non-fatal failure naming the path, and the path is still returned so the test
// carries on.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

// Base64 of the HMAC-SHA256 of the bytes under the key. The 32-byte digest always encodes to 44
// characters ending in one '=', which the length and comparison tests below depend on.
QString fingerprint(const QByteArray &bytes, const QByteArray &key = UpdateSettings::defaultFingerprintKey())
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(bytes, key, QCryptographicHash::Sha256).toBase64());
}

// A Debian package as far as its type goes: an ar archive whose first member is debian-binary.
QByteArray debianBytes()
{
    // The 8-byte magic and 60-byte member header give a size of 4, matching "2.0\n". The 300
    // filler bytes only make the file longer than the header.
    return QByteArray("!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n")
           + QByteArray(300, 'x');
}

// Fixture whose tests each get their own scratch folder; folder() gives its path as a QString for
// the Qt file calls.
class UpdateInstall : public updtest::UpdateTest {
protected:
    QString folder() const { return QString::fromStdString(scratch.path()); }
    tmtest::ScratchDir scratch;
};

} // namespace

// The name comes from the decoded URL path alone, so query and fragment never reach it. Empty,
// ".", "..", a name with a decoded '/' or NUL, and a bare ".deb" all fall back to "update.deb". A
// leading dot gets "update" put in front. Invisible and direction characters pass through
// unchanged.
TEST(UpdateDownloadNames, ArchiveNameComesFromThePathOnly)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://h/downloads/tallowmere_2.1_amd64.deb", "tallowmere_2.1_amd64.deb"},
        {"https://h/downloads/tallowmere.deb?mirror=/x.sh#frag/y", "tallowmere.deb"},
        {"https://h/downloads/tallowmere%202.1.deb", "tallowmere 2.1.deb"},
        {"https://h/downloads/", "update.deb"},
        {"https://h", "update.deb"},
        {"https://h/downloads/.", "update.deb"},
        {"https://h/downloads/..", "update.deb"},
        {"https://h/downloads/%2E%2E", "update.deb"},
        {"https://h/downloads/..%2F..%2Fbashrc", "update.deb"},
        {"https://h/downloads/a%2Fb.deb", "update.deb"},
        {"https://h/downloads/%00.deb", "update.deb"},
        {"https://h/downloads/.deb", "update.deb"},
        {"https://h/downloads/%2Edeb", "update.deb"},
        {"https://h/downloads/.hidden.deb", "update.hidden.deb"},
        {"https://h/downloads/tallowmere-%E2%80%AEbed.sh", "tallowmere-<U+202E>bed.sh"},
        {"https://h/downloads/%E2%80%8Bupdate%EF%BB%BF.deb", "<U+200B>update<U+FEFF>.deb"},
        {"", "update.deb"},
    };
    // The URL is streamed with each failure so the failing case can be seen.
    for (const auto &[url, name] : cases)
        EXPECT_EQ(UpdateDownload::archiveFileName(QString::fromLatin1(url)), QString::fromLatin1(name)) << url;
    // The part file sits beside the archive, under its name plus ".part".
    EXPECT_EQ(UpdateDownload::partFileName("/c/update.deb"), "/c/update.deb.part");

    // A name too long for its part file beside it is shortened, its extension kept.
    for (const int length : {250, 251, 255}) {
        // The stem is length-4 characters, so with ".deb" the whole name is length bytes. For 250
        // the part file is exactly 255 bytes and fits; 251 and 255 must be shortened. Each must
        // keep ".deb" and a prefix of the stem.
        const QString stem(length - 4, u'n');
        const QString name = UpdateDownload::archiveFileName(QStringLiteral("https://h/") + stem + ".deb");
        EXPECT_LE((name + ".part").toUtf8().size(), 255) << length;
        EXPECT_TRUE(name.endsWith(".deb")) << length;
        EXPECT_TRUE(stem.startsWith(name.chopped(4))) << length;
    }
    // Each 'é' takes two UTF-8 bytes. 255 less ".part" (5) and ".deb" (4) leaves 246 bytes, which
    // is 123 whole characters. Cutting at 247 bytes would split one in half.
    const QString accented = UpdateDownload::archiveFileName(QStringLiteral("https://h/") + QString(200, QChar(0xE9)) + ".deb");
    EXPECT_LE((accented + ".part").toUtf8().size(), 255);
    EXPECT_EQ(accented, QString(123, QChar(0xE9)) + ".deb"); // whole characters only
}

// The silence is given in milliseconds: 5000 reads as "5 seconds" and 60000 as "1 minute". A total
// of -1 drops the "of ..." part, and zero bytes read as "Zero KB". 4014272 bytes round to "4 MB"
// in decimal units.
TEST(UpdateDownloadNames, StalledLineGivesTheBytesReceivedAndTheSilence)
{
    EXPECT_EQ(UpdateDownload::stalledLine(1000000, 4014272, 5000),
              "1 MB of 4 MB received. The server has not answered for 5 seconds.");
    EXPECT_EQ(UpdateDownload::stalledLine(1000000, -1, 60000),
              "1 MB received. The server has not answered for 1 minute.");
    EXPECT_EQ(UpdateDownload::stalledLine(0, 4014272, 3000),
              "Zero KB of 4 MB received. The server has not answered for 3 seconds.");
}

// The rate uses only the bytes and milliseconds of the last period. Time left is the remaining
// bytes over that rate, rounded to the nearest second.
TEST(UpdateDownloadNames, ProgressLineGivesSpeedAndTimeLeftOnlyWhenTheTotalIsKnown)
{
    // 1,500,000 bytes in one 1000 ms period with 8,500,000 still to come.
    EXPECT_EQ(UpdateDownload::progressLine(1500000, 10000000, 1500000, 1000),
              "1.5 MB of 10 MB at 1.5 MB/s. 6 seconds remaining...");
    // 1.5 MB over 2000 ms is 750 KB/s. 7 MB left at that rate is 9.33 s, shown as 9; the first
    // case gives 5.67 s, shown as 6.
    EXPECT_EQ(UpdateDownload::progressLine(3000000, 10000000, 1500000, 2000),
              "3 MB of 10 MB at 750 KB/s. 9 seconds remaining...");
    // An unknown (-1) or zero total leaves out both "of ..." and the time left.
    EXPECT_EQ(UpdateDownload::progressLine(1500000, -1, 1500000, 1000), "1.5 MB at 1.5 MB/s.");
    EXPECT_EQ(UpdateDownload::progressLine(1500000, 0, 1500000, 1000), "1.5 MB at 1.5 MB/s.");
    // A period with zero or negative bytes gives an empty line rather than a rate of nothing.
    EXPECT_EQ(UpdateDownload::progressLine(1500000, 10000000, 0, 1000), QString());
    EXPECT_EQ(UpdateDownload::progressLine(1500000, 10000000, -5, 1000), QString());
    // One byte in a second reads as a rate, not as "byteps".
    EXPECT_EQ(UpdateDownload::progressLine(1, -1, 1, 1000), "1 byte at 1 byte/s.");
}

// Checks the built-in key's shape, and that hashing a file matches hashing its bytes in memory,
// for one byte and for a large file.
TEST_F(UpdateInstall, FingerprintIsTheKeyedDigestOfTheWholeFileReadInChunks)
{
    const QByteArray key = UpdateSettings::defaultFingerprintKey();
    EXPECT_EQ(key.size(), 46);
    EXPECT_TRUE(key.startsWith("com.zembrolix."));

    // 2.5 MiB plus 7 is not a multiple of any power-of-two chunk size, so the last read is a
    // partial one. The i*31 % 251 pattern keeps the bytes from repeating at chunk boundaries.
    QByteArray big(5 * 1024 * 1024 / 2 + 7, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    for (const QByteArray &bytes : {QByteArray("a"), big}) {
        const QString file = writeFile(folder() + "/archive.bin", bytes);
        // The reason starts as "untouched" to show that a success leaves it unwritten.
        QString hash, reason = "untouched";
        ASSERT_TRUE(UpdateVerifier::createFileHASH(file, key, hash, reason));
        EXPECT_EQ(hash, fingerprint(bytes));
        EXPECT_EQ(hash.size(), 44);
        EXPECT_EQ(reason, "untouched");
    }

    // The key is a setting of the build whose default is the built-in text;
    // a test build takes it from the environment.
    EXPECT_EQ(UpdateShared::settingsFromBuild().fingerprintKey, key);
    // The variable is removed again before asserting, so a failure here cannot leak the key into
    // later tests.
    setenv("TALLOWMERE_UPDATE_FINGERPRINT_KEY", "staging.key", 1);
    const QByteArray set = UpdateShared::settingsFromBuild().fingerprintKey;
    unsetenv("TALLOWMERE_UPDATE_FINGERPRINT_KEY");
    EXPECT_EQ(set, "staging.key");
    const QString file = writeFile(folder() + "/archive.bin", "abc");
    QString hash, reason;
    EXPECT_TRUE(UpdateVerifier::createFileHASH(file, set, hash, reason));
    EXPECT_EQ(hash, fingerprint("abc", "staging.key"));

    // On a read failure the reason carries the errno first: 2 is ENOENT for the missing file.
    EXPECT_FALSE(UpdateVerifier::createFileHASH(folder() + "/missing", key, hash, reason));
    EXPECT_TRUE(reason.startsWith("Unable to read the file: 2 ")) << reason.toStdString();
}

// The match is exact and whole: a changed last character, different letter case, a 43-character
// prefix and an empty string all fail.
TEST_F(UpdateInstall, FingerprintsCompareWholeAndExactly)
{
    const QString h = fingerprint("abc");
    EXPECT_TRUE(UpdateVerifier::fingerprintsMatch(h, h));
    // The last character is the '=' padding, so it becomes "A", giving a string of the same length
    // that differs only at the end.
    EXPECT_FALSE(UpdateVerifier::fingerprintsMatch(h, h.left(43) + (h.back() == 'A' ? "B" : "A")));
    EXPECT_FALSE(UpdateVerifier::fingerprintsMatch(h, h.toLower()));
    EXPECT_FALSE(UpdateVerifier::fingerprintsMatch(h, h.left(43)));
    EXPECT_FALSE(UpdateVerifier::fingerprintsMatch(h, QString()));
}

// Each case fails exactly one check, in the order the checks run. The reason passed in is
// overwritten only on failure.
TEST_F(UpdateInstall, ChecksRunInOrderAndTheFirstFailureGivesTheReason)
{
    const QByteArray bytes = "the archive";
    // The item gives the expected size under "c" and the expected fingerprint under "h".
    const QJsonObject item{{"c", bytes.size()}, {"h", fingerprint(bytes)}};
    const QString good = writeFile(folder() + "/good.deb", bytes);
    const QString empty = writeFile(folder() + "/empty.deb", QByteArray());
    const QString longer = writeFile(folder() + "/long.deb", bytes + "!");
    const QString other = writeFile(folder() + "/other.deb", QByteArray(bytes).replace('t', 'T'));
    // A folder and a symlink to the good file both carry the archive extension. They get the same
    // permissions message, so the link is not followed to its valid target.
    QDir().mkpath(folder() + "/folder.deb");
    ASSERT_EQ(::symlink(native::pathBytes(good).constData(), native::pathBytes(folder() + "/link.deb").constData()), 0);

    // file empty means no download at all; item null means no update was chosen to compare with.
    struct Case {
        std::optional<QString> file;
        const QJsonObject *item;
        QString reason; // empty: valid
    } cases[] = {
        {std::nullopt, &item, "Downloaded file is invalid"},
        {folder() + "/missing.deb", &item, "\"" + folder() + "/missing.deb\" doesn't exist."},
        {folder() + "/folder.deb", &item,
         "Unable to read the contents of \"folder.deb\" as the permissions prevent us from doing so."},
        {folder() + "/link.deb", &item,
         "Unable to read the contents of \"link.deb\" as the permissions prevent us from doing so."},
        {empty, &item, "\"empty.deb\" is empty."},
        {longer, &item, "\"long.deb\" is not the same file size as we were expecting."},
        {other, &item, "\"other.deb\" does not match the contents that we were expecting."},
        {good, nullptr, "No update is chosen to compare \"good.deb\" with."},
        {good, &item, QString()},
    };
    for (const Case &c : cases) {
        // Starting from "before" shows a passing file leaves the reason alone.
        QString reason = "before";
        const bool valid = UpdateVerifier::validate(c.file, c.item, UpdateSettings::defaultFingerprintKey(), reason);
        EXPECT_EQ(valid, c.reason.isEmpty()) << c.file.value_or("none").toStdString();
        EXPECT_EQ(reason, c.reason.isEmpty() ? QString("before") : c.reason);
    }

    // A part file is named by the file it becomes.
    QString reason;
    // The optional last argument names the file in messages, so the reason speaks of update.deb,
    // not its part file.
    const QString part = writeFile(folder() + "/update.deb.part", "");
    EXPECT_FALSE(UpdateVerifier::validate(part, &item, UpdateSettings::defaultFingerprintKey(), reason,
                                          folder() + "/update.deb"));
    EXPECT_EQ(reason, "\"update.deb\" is empty.");
}

// A file counts as a Debian package only with a .deb name and contents that begin as an ar archive
// whose first member is debian-binary. The right contents under another name, a zip, a script, and
// an ar archive with another first member are all rejected.
TEST_F(UpdateInstall, OnlyADebianPackageByNameAndContentsIsOne)
{
    const QByteArray zip = QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0');
    struct Case {
        const char *name;
        QByteArray bytes;
        bool debian;
    } cases[] = {
        {"tallowmere.deb", debianBytes(), true},
        {"tallowmere.zip", debianBytes(), false},
        {"tallowmere", debianBytes(), false},
        {"tallowmere.deb", zip, false},
        {"tallowmere.deb", "#!/bin/sh\necho hi\n", false},
        {"tallowmere.deb", "!<arch>\nplain-member    ", false},
    };
    // Each file is removed after its check, because several cases reuse the same name.
    for (const Case &c : cases) {
        const QString file = writeFile(folder() + '/' + c.name, c.bytes);
        EXPECT_EQ(UpdateInstaller::isDebianPackage(file), c.debian) << c.name;
        QFile::remove(file);
    }
    EXPECT_EQ(UpdateInstaller::typeDescription(writeFile(folder() + "/a.zip", zip)), "Zip archive");
}

// markAsDownload sets the origin URL and a quarantine attribute. The inspection code must read
// that attribute back as this app's, stamped no earlier than the call.
TEST_F(UpdateInstall, DownloadMarksAreTheQuarantineTheInspectionReadsAndTheOrigin)
{
    const QString file = writeFile(folder() + "/update.deb", "x");
    QString error, recovery;
    // Taken before the call so the stamp can be bounded from below at seconds precision.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(UpdateInstaller::markAsDownload(file, "https://localhost:1/downloads/update.deb", error, recovery))
        << error.toStdString();
    EXPECT_EQ(TAV2020::xattrGet(file, "user.xdg.origin.url"), QByteArray("https://localhost:1/downloads/update.deb"));
    const std::optional<QByteArray> quarantine = TAV2020::xattrGet(file, "user.com.apple.quarantine");
    ASSERT_TRUE(quarantine);
    EXPECT_TRUE(quarantine->startsWith("0083;"));

    const auto facts = inspection::quarantineProperties(file);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->agentName, TAV2020::infoLocalizedAppName());
    EXPECT_GE(facts->timeStamp.toSecsSinceEpoch(), before);
    EXPECT_EQ(facts->eventIdentifier.size(), 36);

    // A missing file fails with a non-empty error.
    EXPECT_FALSE(UpdateInstaller::markAsDownload(folder() + "/missing", "https://x", error, recovery));
    EXPECT_FALSE(error.isEmpty());
}

// A move to a folder that does not exist fails and the source stays. A move onto an existing file
// replaces its contents.
TEST_F(UpdateInstall, AMoveThatFailsLeavesTheFileWhereItWas)
{
    const QString from = writeFile(folder() + "/update.deb", "pkg");
    QString error;
    EXPECT_FALSE(UpdateInstaller::moveFile(from, folder() + "/no/such/folder/update.deb", error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFile::exists(from));

    const QString to = writeFile(folder() + "/saved.deb", "older");
    ASSERT_TRUE(UpdateInstaller::moveFile(from, to, error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(from));
    QFile moved(to);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "pkg");

    // The source went with the first move, so moving it again must fail.
    EXPECT_FALSE(UpdateInstaller::moveFile(from, to, error)); // nothing left to move
}

// The check callback gets an open descriptor of the file being moved. If the name it came from is
// replaced while the check runs, the move must fail and leave nothing at the destination or its
// part file.
TEST_F(UpdateInstall, AMovedFileIsCheckedThroughItsDescriptorAndCountsOnlyUnderItsNewName)
{
    // Another file system where /dev/shm is one, else this one.
    char shared[] = "/dev/shm/tm-move-XXXXXX";
    // If /dev/shm cannot be used, the last row falls back to the scratch folder and then tests the
    // same thing as the row before it.
    const bool shm = ::mkdtemp(shared) != nullptr;
    // Deletes the /dev/shm folder when the test ends. A null pointer, set when mkdtemp failed,
    // never reaches the deleter.
    const std::unique_ptr<char, void (*)(char *)> removeShared(
        shm ? shared : nullptr, [](char *path) {
            if (path)
                std::system(("rm -rf " + std::string(path)).c_str());
        });
    struct Row {
        const char *name;
        QString fromFolder;
        bool refuse;  // the check says no
        bool swap;    // another file takes the name the move works on while it checks
    };
    // With the source on another file system the move copies into saved.deb.part first. The swap
    // then hits that part file instead of the source.
    const QList<Row> rows = {
        {"passes", folder(), false, false},
        {"refused by the check", folder(), true, false},
        {"the source swapped", folder(), false, true},
        {"the copy's part file swapped", shm ? QString::fromLatin1(shared) : folder(), false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString from = writeFile(row.fromFolder + "/update.deb", "pkg");
        const QString to = folder() + "/saved.deb";
        QFile::remove(to);
        QStringList read;
        // pread at offset 0 reads the first bytes without moving the descriptor's position, which
        // the move may still use. Each call is recorded so the test can count them.
        const auto check = [&](int fd, QString &reason) {
            char bytes[8] = {};
            const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
            read << QString::fromLatin1(bytes, got > 0 ? got : 0);
            if (row.swap) {
                // The name the move takes next: the source, or the copy's part file.
                const QString name = QFile::exists(to + ".part") ? to + ".part" : from;
                // The replacement is written elsewhere and renamed over the name. The descriptor
                // the check holds keeps the old file, while the name now points at a different
                // one.
                writeFile(folder() + "/theirs", "theirs");
                EXPECT_TRUE(QFile::remove(name));
                EXPECT_TRUE(QFile::rename(folder() + "/theirs", name));
            }
            // The reason is set every time, but the move reports it only when the check returns
            // false.
            reason = "refused";
            return !row.refuse;
        };
        QString error;
        const bool moved = UpdateInstaller::moveFile(from, to, error, check);
        // The check runs exactly once and sees the original "pkg", even in the rows that swap.
        EXPECT_EQ(read, QStringList{"pkg"}); // the file opened, read once through its descriptor
        EXPECT_EQ(moved, !row.refuse && !row.swap) << error.toStdString();
        if (moved) {
            QFile saved(to);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), "pkg");
            continue;
        }
        // On any failure neither the destination nor its part file may remain.
        EXPECT_FALSE(QFile::exists(to)); // nothing unchecked under the name
        EXPECT_FALSE(QFile::exists(to + ".part"));
        // The swap message names the destination and the folder it is in.
        if (row.swap)
            EXPECT_EQ(error, QStringLiteral("\"%1\" was changed by someone else while the update was being saved "
                                            "there, so nothing was kept under that name. Other users can change the "
                                            "files in \"%2\"; please save the update in a folder of your own.")
                                 .arg(to, folder()));
        else
            EXPECT_EQ(error, "refused");
        // Cleared so the next row can create update.deb again.
        QFile::remove(from);
    }
}

// Validation, moving, the saved record and a download's part file all use the exact bytes of a
// path that is not valid UTF-8.
TEST_F(UpdateInstall, PathsThatAreNotUtf8AreUsedByteForByte)
{
    // A folder whose name holds the Latin-1 byte of "é", as an old home folder may.
    const QByteArray folderBytes = native::pathBytes(folder()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folderBytes.constData(), 0700), 0);
    // pathFromBytes has to keep the raw byte inside the QString. hasKeptBytes confirms it did,
    // otherwise the rest of the test would prove nothing.
    const QString odd = native::pathFromBytes(folderBytes);
    ASSERT_TRUE(native::hasKeptBytes(odd));

    const QByteArray bytes = debianBytes();
    const QByteArray fileBytes = folderBytes + "/update.deb";
    {
        // Written through byte paths and system calls so the file exists exactly at those bytes.
        const int fd = ::open(fileBytes.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    const QJsonObject item{{"c", bytes.size()}, {"h", fingerprint(bytes)}};
    QString reason;
    EXPECT_TRUE(UpdateVerifier::validate(odd + "/update.deb", &item, UpdateSettings::defaultFingerprintKey(), reason)) << reason.toStdString();

    QString error;
    ASSERT_TRUE(UpdateInstaller::moveFile(odd + "/update.deb", odd + "/saved.deb", error)) << error.toStdString();
    struct stat st {};
    // lstat on the raw bytes shows the move used the exact names: the old one is gone and the new
    // one exists.
    EXPECT_EQ(::lstat(fileBytes.constData(), &st), -1);
    EXPECT_EQ(::lstat((folderBytes + "/saved.deb").constData(), &st), 0);

    // The archive's record keeps the name whole.
    UpdatePreferences::setLastDownloadedFile(odd + "/saved.deb");
    EXPECT_EQ(UpdatePreferences::lastDownloadedFile(), odd + "/saved.deb");

    // A transfer's part file is made at the exact name, and removed with it.
    UpdateDownload download;
    // Starting a download creates the part file at once, mode 0600, under the exact byte name.
    // cancel() removes it.
    ASSERT_TRUE(download.start(QStringLiteral("https://localhost:1/update.deb"), native::bytePath(odd + "/next.deb"), error))
        << error.toStdString();
    EXPECT_EQ(::lstat((folderBytes + "/next.deb.part").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    download.cancel();
    EXPECT_EQ(::lstat((folderBytes + "/next.deb.part").constData(), &st), -1);
}

// The move has to copy when source and destination sit on different devices. The copy keeps the
// bytes and permission bits, works under non-UTF-8 names, and leaves no source and no part file
// behind.
TEST_F(UpdateInstall, AMoveToAnotherFileSystemCopiesByteForByteUnderNamesThatAreNotUtf8)
{
    char shared[] = "/dev/shm/tm-move-XXXXXX";
    // Skips rather than fails on systems without /dev/shm.
    if (!::mkdtemp(shared))
        GTEST_SKIP() << "no /dev/shm";
    const std::unique_ptr<char, void (*)(char *)> removeShared(
        shared, [](char *path) { std::system(("rm -rf " + std::string(path)).c_str()); });
    const QByteArray fromFolder = QByteArray(shared) + "/caf\xe9";
    const QByteArray toFolder = native::pathBytes(folder()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(fromFolder.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(toFolder.constData(), 0700), 0);
    struct stat st {};
    ASSERT_EQ(::stat(fromFolder.constData(), &st), 0);
    const dev_t fromDevice = st.st_dev;
    ASSERT_EQ(::stat(toFolder.constData(), &st), 0);
    // On a single device the copying path is never taken, so there would be nothing to test.
    if (st.st_dev == fromDevice)
        GTEST_SKIP() << "/dev/shm is on the same file system";

    const QByteArray bytes = debianBytes();
    const QByteArray from = fromFolder + "/update.deb";
    const QByteArray to = toFolder + "/saved.deb";
    // Mode 0640 differs from the 0600 a new part file gets, so the check at the end shows the mode
    // was carried over.
    const int fd = ::open(from.constData(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);

    QString error;
    ASSERT_TRUE(UpdateInstaller::moveFile(native::pathFromBytes(from), native::pathFromBytes(to), error))
        << error.toStdString();
    EXPECT_EQ(::lstat(from.constData(), &st), -1);
    EXPECT_EQ(::lstat((toFolder + "/saved.deb.part").constData(), &st), -1);
    ASSERT_EQ(::lstat(to.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    QFile copy;
    // The descriptor comes from the raw byte path. AutoCloseHandle makes the QFile close it when
    // it goes out of scope.
    ASSERT_TRUE(copy.open(::open(to.constData(), O_RDONLY | O_CLOEXEC), QIODevice::ReadOnly,
                          QFileDevice::AutoCloseHandle));
    EXPECT_EQ(copy.readAll(), bytes);
}
