// The saved update description and the cache folder against a loopback
// HTTPS server: what replaces the saved copy, what a failed fetch falls back
// on, the limits of a fetch, the folders refused, and Reset Cache.
#include "engine_fixture.h"
#include "test_env.h"
#include "test_pki.h"
#include "test_server.h"

#include "app_shell/app_info.h"
#include "app_shell/menu_bar.h"
#include "common/fixture.h"
#include "common/full_disk.h"
#include "common/wait.h"
#include "native/native_path.h"
#include "ui_components/notification_center.h"
#include "update_engine/vuna_file_sync.h"
#include "update_engine/update_check.h"
#include "update_engine/vuna_file_sync.h"
#include "update_engine/update_engine.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_shared.h"
#include "update_engine/update_work.h"
#include "update_window_view.h"
#include "utilities/formatting.h"
#include "utilities/xattr.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextBlock>
#include "ui_components/progress_wheel.h"
#include <QPointer>
#include <QUrl>

#include <memory>
#include <zlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace updtest;

namespace {

// The bytes packed by zlib: windowBits 31 makes gzip, 15 zlib, -15 raw deflate.
QByteArray packed(const QByteArray &bytes, int windowBits)
{
    // The zero-initialised stream leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocator. Memory level 9 is used with the best compression.
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    // deflateBound is large enough for the whole output, so the single deflate call with Z_FINISH
    // completes, and total_out is the packed length.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

// The first check saves a good description and its date. The second fetch serves a changed body
// that fails verification, so the check must fall back on the saved copy and leave both the file
// and its date attribute untouched.
TEST_F(UpdateEngine, BadDownloadKeepsTheCachedCopyAndSaysTheResultIsFromIt)
{
    QVUpdateEngineV9::checkNow();
    ASSERT_EQ(finished()->check()->state(), UpdateCheck::State::updateFound);
    closeWindow();
    const QByteArray good = server.body;
    const QByteArray goodDate = server.lastModified;

    // Changing one word alters the signed bytes, which the engine reports as a verification
    // failure.
    server.body.replace("Better", "Bettor");
    server.lastModified = "Fri, 18 Dec 2026 00:00:00 GMT";
    QVUpdateEngineV9::checkNow();
    QVUpdateEngineV9 *w = finished();
    EXPECT_TRUE(logged("displayError Failed to validate update data; Data verification failed"));
    EXPECT_EQ(w->check()->state(), UpdateCheck::State::updateFound);
    EXPECT_TRUE(w->check()->resultFromCachedCopy());
    EXPECT_TRUE(uwin::reads(uwin::updateSubTitle(w)).contains(QLatin1String("earlier check")));
    QFile cached(cacheFile());
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), good);
    EXPECT_EQ(TAV2020::xattrGet(cacheFile(), QStringLiteral("com.zembrolix.remoteModDate")), goodDate);
    // Totals over both checks: one HEAD and two GETs.
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(1, 2));
}

// Reset Cache removes the saved description, its date and the cache folder. A downloaded file
// outside that folder is kept and still remembered; an archive inside the folder is trashed and
// forgotten.
TEST_F(UpdateEngine, ResetCacheTrashesOnlyTheUpdateFolderArchive)
{
    QVUpdateEngineV9::checkNow();
    QVUpdateEngineV9 *w = finished();
    ASSERT_TRUE(QFileInfo::exists(cacheFile()));
    QString error;
    // makeCacheFolder gives the folder as native path bytes, which are turned into a QString to
    // compare with later.
    const QString folder = native::pathFromBytes(*UpdateDownloadJob::makeCacheFolder(error));
    const QString saved = updtest::scratchHome() + QStringLiteral("/mine.deb");
    // An empty file in the scratch home, outside the cache folder.
    QFile(saved).open(QIODevice::WriteOnly);

    w->check()->download()->setDownloadedFile(saved);
    ASSERT_TRUE(uwin::optionRow(w, "prefs"));
    uwin::optionRow(w, "prefs")->trigger();
    EXPECT_EQ(uwin::prefsLastDataUpdate(w)->text(), QString::fromLatin1(server.lastModified));
    uwin::prefsResetCache(w)->click();
    // The date of the copy that is gone goes with it.
    EXPECT_EQ(uwin::prefsLastDataUpdate(w)->text(), QString());
    // The file outside the cache folder survives the reset, and the check still points at it.
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(w->check()->downloadedFile(), saved);
    EXPECT_TRUE(w->check()->descriptionData().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cacheFile()));
    EXPECT_FALSE(QFileInfo::exists(folder));

    // The folder is made again so that an archive can be put inside it.
    UpdateDownloadJob::makeCacheFolder(error);
    const QString archive = folder + QStringLiteral("/update.deb");
    QFile(archive).open(QIODevice::WriteOnly);
    w->check()->download()->setDownloadedFile(archive);
    uwin::prefsResetCache(w)->click();
    EXPECT_FALSE(QFileInfo::exists(archive));
    // Once the archive is trashed, the check no longer has a downloaded file, and the saved
    // address of the last download is cleared.
    EXPECT_FALSE(w->check()->downloadedFile());
    EXPECT_EQ(UpdatePreferences::lastDownloadedFileURL(), QString());

    // The next check downloads the description again, without asking first.
    const int gets = server.gets;
    QVUpdateEngineV9::checkNow();
    finished();
    EXPECT_EQ(server.gets, gets + 1);
}

// Each case builds an unsafe cache folder and runs a check. The check must stop before any network
// request, with a message that begins with the quoted path at fault and gives the reason, and
// nothing may be written in the folder.
TEST_F(UpdateEngine, ACacheFolderThatOthersCouldChangeIsRefusedAndNothingIsWritten)
{
    const QString caches = updtest::scratchHome() + QStringLiteral("/cache");
    const QString ours = updtest::cachesFolder();
    tmtest::ScratchDir elsewhere;
    const QString shared = tmtest::q(elsewhere / "shared");
    // Removes a link or folder at our path and the shared target, and sets the parent cache folder
    // back to 0755, so every case starts from the same state.
    const auto clean = [&] {
        ::unlink(ours.toUtf8().constData());
        QDir(ours).removeRecursively();
        QDir(shared).removeRecursively();
        ::chmod(caches.toUtf8().constData(), 0755);
    };
    const struct {
        const char *name;
        std::function<void()> make;
        QString fault;
        const char *words;
        bool needsRoot;
    } cases[] = {
        {"a link to a folder everybody can write",
         [&] {
             QDir().mkpath(shared);
             ::chmod(shared.toUtf8().constData(), 0777);
             // Our path becomes a symbolic link to a 0777 folder elsewhere; the fault is reported
             // at our own path.
             ASSERT_EQ(::symlink(shared.toUtf8().constData(), ours.toUtf8().constData()), 0);
         },
         ours, "is a link to another place", false},
        {"our folder, writable by everybody",
         [&] {
             QDir().mkpath(ours);
             ::chmod(ours.toUtf8().constData(), 0777);
         },
         ours, "can be written by other users", false},
        {"another user's folder",
         [&] {
             QDir().mkpath(ours);
             // Giving the folder to another uid needs root, which is why this case sets needsRoot.
             ASSERT_EQ(::chown(ours.toUtf8().constData(), 65534, 65534), 0);
         },
         ours, "belongs to another user", true},
        {"a cache folder others can change",
         [&] { ::chmod(caches.toUtf8().constData(), 0777); }, caches, "can be changed by other users", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without root, the ownership case is skipped rather than failed.
        if (c.needsRoot && !tmtest::isRoot())
            continue;
        clean();
        c.make();
        const auto check = newCheck();
        check->run();
        EXPECT_EQ(check->state(), UpdateCheck::State::error);
        EXPECT_EQ(check->errorTitle(), "Unable to perform check as we cannot access our own cache folder");
        EXPECT_TRUE(check->errorMessage().startsWith(u'"' + c.fault + QStringLiteral("\" ")))
            << check->errorMessage().toStdString();
        EXPECT_TRUE(check->errorMessage().contains(QLatin1String(c.words))) << check->errorMessage().toStdString();
        EXPECT_TRUE(check->errorMessage().contains(QLatin1String("then try again.")));
        // Gives any stray request time to reach the server before the counters are read.
        updtest::spin(100);
        EXPECT_EQ(server.heads + server.gets, 0); // nothing fetched
        // Through a link, anything written would land in the link's target, so the target is the
        // folder checked for emptiness.
        const QString written = QFileInfo(ours).isSymLink() ? shared : ours;
        EXPECT_TRUE(QDir(written).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        EXPECT_TRUE(logged("displayError Unable to perform check as we cannot access our own cache folder; "
                           + check->errorMessage()));
    }
    // Leaves the parent cache folder at 0755 for the tests that follow.
    clean();
}

// Bytes keep arriving two at a time, so no gap between them ends the transfer; only a limit on the
// whole request can stop it.
TEST_F(UpdateEngine, ADescriptionThatComesTooSlowlyEndsAtTheWholeRequestsTimeLimit)
{
    server.dripMs = 500; // 4 bytes a second: the description would take minutes
    UpdateCheck::Settings quick = settings();
    quick.requestDeadlineMs = 1500;
    const auto check = newCheck(quick);
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::error);
    EXPECT_EQ(check->errorTitle(), "Unable to check for new version");
    // The 1500 ms deadline appears in the message as 1.5 seconds.
    EXPECT_EQ(check->errorMessage(), "The server did not send everything within 1.5 seconds. Please try again later.");
    // Neither a copy nor the temporary folder of the download stays.
    EXPECT_TRUE(QDir(updtest::cachesFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// Each body must be refused before anything is saved: plain bytes over the 4 MB limit, the damaged
// gzip, 64 MB of zeros that pack into a small gzip, and an encoding name the engine cannot unpack.
TEST_F(UpdateEngine, ADescriptionTooLargeOrBadlyCompressedIsRefusedWithItsReason)
{
    const struct {
        const char *name;
        QByteArray body;
        QByteArray encoding;
        const char *message;
    } cases[] = {
        {"5 MB", QByteArray(5 * 1024 * 1024, 'x'), {},
         "The server sent more than 4 MB, far more than the update information ever takes, so the download was "
         "stopped and nothing of it was used."},
        {"damaged gzip", QByteArray::fromHex("1f8b0800000000000003") + QByteArray(4096, '\xff'), "gzip",
         "The server sent compressed data that could not be unpacked: it is damaged or far larger than it should be. "
         "Please try again later."},
        {"gzip bomb", packed(QByteArray(64 * 1024 * 1024, '\0'), 31), "gzip",
         "The server sent compressed data that could not be unpacked: it is damaged or far larger than it should be. "
         "Please try again later."},
        {"unknown packing", "whatever", "br",
         "The server sent the update information packed in a way (br) that this program cannot unpack. Please try "
         "again later."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.body = c.body;
        server.contentEncoding = c.encoding;
        const auto check = newCheck();
        check->run();
        ASSERT_TRUE(ended(*check));
        EXPECT_EQ(check->state(), UpdateCheck::State::error);
        EXPECT_EQ(check->errorTitle(), "Unable to check for new version");
        EXPECT_EQ(check->errorMessage(), QString::fromLatin1(c.message));
        // No case may leave a saved copy behind.
        EXPECT_FALSE(QFileInfo::exists(cacheFile()));
    }
}

// The same signed description is served as gzip, as zlib-wrapped deflate and as raw deflate. Each
// must be unpacked, and the cache must hold the plain bytes, not the packed ones.
TEST_F(UpdateEngine, APackedDescriptionIsUnpackedAndSavedPlain)
{
    const QByteArray plain = server.body;
    for (const auto &[encoding, windowBits] : {std::pair<QByteArray, int>{"gzip", 31}, {"deflate", 15}, {"deflate", -15}}) {
        SCOPED_TRACE(encoding.toStdString() + ' ' + std::to_string(windowBits));
        // The cache is emptied between rounds, so each round's saved copy comes from that round's
        // own fetch.
        QDir(cachesFolder()).removeRecursively();
        server.body = packed(plain, windowBits);
        server.contentEncoding = encoding;
        const auto check = newCheck();
        check->run();
        ASSERT_TRUE(ended(*check));
        EXPECT_EQ(check->state(), UpdateCheck::State::updateFound) << check->errorMessage().toStdString();
        QFile saved(cacheFile());
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), plain);
    }
}

// decodeBody must accept exactly kDescriptionLimit unpacked bytes, refuse one byte more, and
// refuse a truncated stream. The error checked at the end is the one left by these refusals.
TEST_F(UpdateEngine, UnpackingStopsAtTheSizeOfADescription)
{
    const QByteArray exact(UpdateWork::kDescriptionLimit, 'x');
    QString error;
    EXPECT_EQ(UpdateWork::decodeBody(packed(exact, 31), "gzip", UpdateWork::kDescriptionLimit, error), exact);
    EXPECT_FALSE(UpdateWork::decodeBody(packed(exact + 'x', 31), "gzip", UpdateWork::kDescriptionLimit, error));
    // chopped(10) removes the 8-byte gzip trailer and 2 bytes of deflate data, so the stream never
    // reaches its end.
    EXPECT_FALSE(UpdateWork::decodeBody(packed(exact, 31).chopped(10), "gzip", UpdateWork::kDescriptionLimit, error));
    EXPECT_EQ(error, "The server sent compressed data that could not be unpacked: it is damaged or far larger than it "
                     "should be. Please try again later.");
}

// The date inside the description, d, decides, not Last-Modified. The second description comes
// with a later header but an earlier d, so the saved 9.9 copy stays and is still the one offered.
TEST_F(UpdateEngine, AnOlderDescriptionNeverReplacesTheSavedOne)
{
    QJsonObject newer = item("9.9", "2026-12-10 09:00:00", "h9");
    // This d is the saved copy's date given in the log line checked at the end,
    // 2026-12-10T10:00:00Z.
    newer["d"] = "2026-12-10 10:00:00";
    server.body = description({newer});
    server.lastModified = "Thu, 10 Dec 2026 10:00:00 GMT";
    auto check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    ASSERT_EQ(check->state(), UpdateCheck::State::updateFound) << check->errorMessage().toStdString();
    QFile saved(cacheFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray newerBytes = saved.readAll();
    saved.close();

    // A signed description from 2020, replayed under a new date.
    QJsonObject older = item("2.0", "2020-01-01 00:00:00", "h2");
    older["d"] = "2020-01-02 00:00:00";
    server.body = description({older});
    server.lastModified = "Fri, 11 Dec 2026 00:00:00 GMT";
    check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::updateFound) << check->errorMessage().toStdString();
    ASSERT_TRUE(check->offeredItem());
    EXPECT_EQ(check->offeredItem()->value("v").toString(), "9.9");
    // The offer comes from the kept copy, but the fetch itself succeeded, so the result is not
    // marked as coming from the cached copy.
    EXPECT_FALSE(check->resultFromCachedCopy());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), newerBytes);
    EXPECT_TRUE(logged("fileSync.validateFile the update information from the server is dated 2020-01-02T00:00:00Z, "
                       "older than the saved copy of 2026-12-10T10:00:00Z: the saved copy is kept."));
}

// The saved copy has a bad signature and the server answers 404. The fallback fails too, so the
// error shown is the fetch's, and the saved copy's failure reaches only the log.
TEST_F(UpdateEngine, AFailedFetchKeepsItsErrorWhenTheSavedCopyIsBadToo)
{
    QDir().mkpath(updtest::cachesFolder());
    QFile bad(cacheFile());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The bracketed-signature-then-payload layout of signedFile, with a signature that does not
    // verify.
    bad.write("[00]{\"bundleIdentifier\":\"com.zembrolix.tallowmere\"}");
    bad.close();
    // Stores a date under the file sync's date attribute, so the file carries a saved date like a
    // fetched copy.
    ASSERT_TRUE(TAV2020::xattrSet(cacheFile(), VUNAFileSync::kDateAttribute, "Mon, 01 Jun 2026 00:00:00 GMT"));
    server.status = 404;
    const auto check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::error);
    EXPECT_EQ(check->errorTitle(), "Unable to check for new version");
    EXPECT_TRUE(check->errorMessage().startsWith("The file was not found on the server (404)."))
        << check->errorMessage().toStdString();
    EXPECT_TRUE(logged("findMatchingRecord the saved copy cannot be used either: Failed to validate update data; "
                       "Data verification failed"));
}

// A 64 KB tmpfs is mounted over the cache folder, once read-only and once writable but too small.
// The check must fail with a sentence naming the folder and leave nothing in it.
TEST_F(UpdateEngine, ACacheFolderThatCannotTakeTheDescriptionIsNamed)
{
    const QString ours = updtest::cachesFolder();
    const struct {
        const char *name;
        unsigned long flags;
        const char *sentence;
    } cases[] = {
        {"read-only disk", MS_RDONLY, "\"%1\" is on a disk that cannot be written to."},
        {"full disk", 0, "The disk that holds \"%1\" is full. Please make room on it, then try again."},
    };
    // The description is far larger than the small disk.
    server.body = description({item("2.1", "2026-12-10 09:00:00")}) + QByteArray(400000, ' ');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(ours);
        // mode=0700 keeps the mount writable only by its owner, so the checks on who can change
        // the folder do not refuse it first; mounting needs root.
        TM_ROOT_REQUIRES(::mount("tmpfs", ours.toUtf8().constData(), "tmpfs", c.flags, "size=64k,mode=0700") == 0)
            << "a disk of its own needs a mount here";
        const auto check = newCheck();
        check->run();
        // The result and the listing are taken before unmounting, because after detaching, the
        // listing would show the folder underneath the mount.
        const bool done = ended(*check);
        const QStringList left =
            QDir(ours).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        ::umount2(ours.toUtf8().constData(), MNT_DETACH);
        ASSERT_TRUE(done);
        EXPECT_EQ(check->state(), UpdateCheck::State::error);
        EXPECT_EQ(check->errorTitle(), "Unable to check for new version");
        EXPECT_EQ(check->errorMessage(), QString::fromLatin1(c.sentence).arg(ours));
        EXPECT_EQ(left, QStringList()); // the temporary folder went with the failure
    }
}

// A 302 to a plain http address must stop the check with the insecure-redirect sentence, followed
// by the target on a line of its own.
TEST_F(UpdateEngine, ADescriptionRedirectedToHttpGetsTheSecureAddressSentence)
{
    server.status = 302;
    server.body = "moved";
    server.location = "http://localhost:1/tallowmere/tallowmere.qvuf";
    const auto check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::error);
    EXPECT_EQ(check->errorTitle(), "Unable to check for new version");
    EXPECT_EQ(check->errorMessage(),
              "The server redirected the download to an address that is not secure (http).\n"
              "http://localhost:1/tallowmere/tallowmere.qvuf")
        << check->errorMessage().toStdString();
}

// A plain http address and a file address pointing to a copy of the same signed description must
// both be refused, going through the engine window, before any request is made.
TEST_F(UpdateEngine, ADescriptionAddressThatIsNotHttpsIsRefusedWithASentence)
{
    // The signed description is at hand both ways: only the address decides.
    const QString file = scratchHome() + "/tallowmere.qvuf";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(server.body);
    out.close();
    // Same server and path; only the scheme changes.
    const QString plain = server.url().replace("https:", "http:");
    for (const QString &address : {plain, QUrl::fromLocalFile(file).toString()}) {
        SCOPED_TRACE(address.toStdString());
        UpdateCheck::Settings s = settings();
        s.descriptionURL = address;
        configure(s);
        QVUpdateEngineV9::checkNow();
        QVUpdateEngineV9 *window = finished();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->check()->state(), UpdateCheck::State::error);
        const QString sentence =
            QStringLiteral("The address of the update description, \"%1\", is not a secure web address (https), so "
                           "nothing was fetched. Please contact Zembrolix as there may be a configuration error.")
                .arg(address);
        EXPECT_EQ(window->check()->errorTitle(), "Unable to check for new version");
        EXPECT_EQ(window->check()->errorMessage(), sentence);
        // The window says so, never that there is no update.
        EXPECT_EQ(uwin::progressTitleText(window), "Unable to check for new version");
        EXPECT_TRUE(logged("displayError Unable to check for new version; " + sentence));
        closeWindow();
    }
    // Neither address reached the server, and no saved copy was made.
    EXPECT_EQ(server.heads + server.gets, 0);
    EXPECT_FALSE(QFileInfo::exists(cacheFile()));
}
