// The fetcher and the description synchronisation against a loopback HTTPS
// server whose certificate comes from a CA the test made.
#include "test_env.h"
#include "test_pki.h"
#include "test_server.h"

#include "common/fixture.h"
#include "common/wait.h"
#include "update_engine/vuna_file_sync.h"
#include "utilities/xattr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using updtest::TestServer;
using updtest::UpdateTest;

namespace {

// Every signal of a fetcher in order of emission, plus the last error and header status, so a test
// can compare the whole sequence at once.
struct Recorder {
    QStringList events;
    qint64 errorNumber = 0;
    QString errorMessage;
    int headerStatus = 0;
};

// Labels each signal; the headers label carries the request's command attribute, HEAD or GET, and
// the content label carries the body. The lambdas hold r by reference, so it must stay alive while
// the fetcher can emit.
void record(VUNALight &fetcher, Recorder &r)
{
    QObject::connect(&fetcher, &VUNALight::connectionChanged, [&] { r.events << "connectionChanged"; });
    QObject::connect(&fetcher, &VUNALight::receivedHeaders,
                     [&](QNetworkReply *, const VUNALight::Attributes &a, const QString &, int status) {
                         r.events << "headers " + a.value("command").toString();
                         r.headerStatus = status;
                     });
    QObject::connect(&fetcher, &VUNALight::Error,
                     [&](QNetworkReply *, const VUNALight::Attributes &, qint64 n, const QString &m) {
                         r.events << "Error";
                         r.errorNumber = n;
                         r.errorMessage = m;
                     });
    QObject::connect(&fetcher, &VUNALight::receivedFile,
                     [&](QNetworkReply *, const VUNALight::Attributes &, const QString &, int, const QString &) {
                         r.events << "receivedFile";
                     });
    QObject::connect(&fetcher, &VUNALight::receivedContent,
                     [&](QNetworkReply *, const VUNALight::Attributes &, const QString &, int, const QByteArray &c) {
                         r.events << "receivedContent " + QString::fromLatin1(c);
                     });
}

QString fileText(const QString &path)
{
    // An absent or unreadable file reads as "<missing>", so absence is told apart from empty
    // content.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("<missing>");
}

} // namespace

// A fetcher of the test server that trusts the test authority, its events recorded.
class Fetcher : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        // The test authority must be trusted before any request, or the handshake fails as in
        // UntrustedCertificateFails.
        fetcher.setAdditionalCaCertificates({updtest::testPki().ca});
        fetcher.URL = server.url();
        record(fetcher, r);
    }

    // Whether every request of the fetcher ended in time.
    bool ended()
    {
        // False when a request is still open after ten seconds.
        return updtest::waitFor([&] { return !fetcher.isConnected(); }, 10000);
    }

    TestServer server;
    VUNALight fetcher;
    Recorder r;
};

TEST_F(Fetcher, HeadAnswered404RaisesHeadersButNoError)
{
    // Without a Last-Modified header the remote date stays empty; a 404 to HEAD still counts as
    // headers and raises no Error.
    server.status = 404;
    server.lastModified.clear();
    EXPECT_FALSE(fetcher.isConnected());
    fetcher.getHeaders();
    // Connected as soon as the request is made, before any answer comes.
    EXPECT_TRUE(fetcher.isConnected());
    ASSERT_TRUE(ended());
    EXPECT_EQ(r.events, QStringList({"connectionChanged", "headers HEAD", "connectionChanged"}));
    EXPECT_EQ(r.headerStatus, 404);
    EXPECT_EQ(fetcher.remoteModificationDate, QString());
}

TEST_F(Fetcher, GetOfContentAndNon200GetIsAnError)
{
    server.body = "hello";
    fetcher.getContent();
    ASSERT_TRUE(ended());
    EXPECT_EQ(r.events, QStringList({"connectionChanged", "headers GET", "receivedContent hello", "connectionChanged"}));
    // The content request takes the date and the size, as text, from the answer's headers: the
    // five bytes of "hello" give "5".
    EXPECT_EQ(fetcher.remoteModificationDate, QString::fromLatin1(server.lastModified));
    EXPECT_EQ(fetcher.remoteContentSize, QStringLiteral("5"));

    r.events.clear();
    // A 304 to a file request is an error whose number is the status and whose message is the
    // address.
    server.status = 304;
    const QString target = updtest::scratchHome() + QStringLiteral("/get304");
    fetcher.getFile(target);
    ASSERT_TRUE(ended());
    EXPECT_EQ(r.events, QStringList({"connectionChanged", "headers GET", "Error", "connectionChanged"}));
    EXPECT_EQ(r.errorNumber, 304);
    EXPECT_EQ(r.errorMessage, server.url());
}

TEST_F(Fetcher, UntrustedCertificateFails)
{
    server.body = "hello";
    VUNALight untrusted; // the test CA is not added
    untrusted.URL = server.url();
    Recorder u;
    record(untrusted, u);
    untrusted.getContent();
    ASSERT_TRUE(updtest::waitFor([&] { return !untrusted.isConnected(); }, 10000));
    EXPECT_EQ(u.events, QStringList({"connectionChanged", "Error", "connectionChanged"}));
    EXPECT_EQ(u.errorNumber, QNetworkReply::SslHandshakeFailedError);
    // The handshake fails before any request reaches the server, so the server counts no GET and
    // no headers event is raised.
    EXPECT_EQ(server.gets, 0);
}

TEST_F(Fetcher, TwoRequestsOneConnectionChangeAtTheEnd)
{
    server.body = "x";
    fetcher.getHeaders();
    fetcher.getContent();
    ASSERT_TRUE(ended());
    EXPECT_EQ(r.events.count("connectionChanged"), 3); // two created, one when the last ended
    EXPECT_EQ(r.events.last(), QStringLiteral("connectionChanged"));
}

TEST_F(Fetcher, StalledServerEndsAtTheTimeOut)
{
    server.stall = true;
    // The default transfer timeout is a minute; cutting it to 500 ms lets the stalled answer end
    // quickly as a TimeoutError.
    EXPECT_EQ(fetcher.transferTimeout(), 60000);
    fetcher.setTransferTimeout(500);
    fetcher.getContent();
    ASSERT_TRUE(ended());
    EXPECT_EQ(r.events, QStringList({"connectionChanged", "Error", "connectionChanged"}));
    EXPECT_EQ(r.errorNumber, QNetworkReply::TimeoutError);
}

// ---- Synchronisation of a local copy ----

class FileSync : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        // A fresh folder for each test, so leftovers() sees only what this sync left.
        folder = updtest::scratchHome() + QStringLiteral("/sync");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        local = folder + QStringLiteral("/tallowmere.qvuf");
        sync.setAdditionalCaCertificates({updtest::testPki().ca});
        sync.URL = server.url();
        // Records each call and refuses only a file whose whole text is "refuse me", the refusal
        // case below.
        sync.validateFile = [this](const QString &file) {
            events << "validateFile";
            return fileText(file) != QLatin1String("refuse me");
        };
        QObject::connect(&sync, &VUNAFileSync::complete, [this] { events << "complete"; });
        QObject::connect(&sync, &VUNAFileSync::updatingLocalContent, [this] { events << "updating"; });
        QObject::connect(&sync, &VUNAFileSync::syncError, [this](qint64 code, const QString &m) {
            // Error labels hold the code and message, so the not-found test can match the address.
            events << QStringLiteral("error %1 %2").arg(code).arg(m);
        });
    }

    void syncNow()
    {
        events.clear();
        sync.syncWithFile(local);
        // Waits for both the sync and the connection to end, so events is complete when it is
        // compared.
        ASSERT_TRUE(updtest::waitFor([&] { return !sync.isSyncing() && !sync.isConnected(); }, 10000));
    }

    QStringList leftovers() const
    {
        // Hidden entries are listed too, so a temporary file left beside the copy would show.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    TestServer server;
    VUNAFileSync sync;
    QString folder;
    QString local;
    QStringList events;
};

TEST_F(FileSync, FirstDownloadsSecondOnlyAsksChangedDateDownloadsAgain)
{
    server.body = "version 1";
    syncNow();
    // With no local copy the sync downloads straight away and asks no HEAD.
    EXPECT_EQ(events, QStringList({"updating", "validateFile", "complete"}));
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(0, 1));
    EXPECT_EQ(fileText(local), QStringLiteral("version 1"));
    EXPECT_EQ(sync.localFileLastDate(), QString::fromLatin1(server.lastModified));
    // The remote date is stored on the copy as an extended attribute, as well as being reported by
    // localFileLastDate.
    EXPECT_EQ(TAV2020::xattrGet(local, QStringLiteral("com.zembrolix.remoteModDate")), server.lastModified);
    EXPECT_EQ(leftovers(), QStringList({"tallowmere.qvuf"}));

    // Same date: only a HEAD is asked, nothing is downloaded and nothing is validated.
    syncNow();
    EXPECT_EQ(events, QStringList({"complete"}));
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(1, 1));

    server.body = "version 2";
    server.lastModified = "Tue, 15 Dec 2026 00:00:00  GMT"; // differs only in spacing
    // The date text changed only in spacing, and that alone brings a new download, so dates are
    // compared as text.
    syncNow();
    EXPECT_EQ(events, QStringList({"updating", "validateFile", "complete"}));
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(2, 2));
    EXPECT_EQ(fileText(local), QStringLiteral("version 2"));
    EXPECT_EQ(sync.localFileLastDate(), QString::fromLatin1(server.lastModified));
}

TEST_F(FileSync, RefusedDownloadKeepsTheOldCopyAndItsDate)
{
    server.body = "good";
    syncNow();
    const QString date = sync.localFileLastDate();
    server.body = "refuse me";
    server.lastModified = "Wed, 16 Dec 2026 00:00:00 GMT";
    // A refused download still ends in complete, and leaves no new bytes, no new date and no
    // temporary file.
    syncNow();
    EXPECT_EQ(events, QStringList({"updating", "validateFile", "complete"}));
    EXPECT_EQ(fileText(local), QStringLiteral("good"));
    EXPECT_EQ(sync.localFileLastDate(), date);
    EXPECT_EQ(leftovers(), QStringList({"tallowmere.qvuf"}));
}

TEST_F(FileSync, NewCopyIsPrivateWhateverItReplaces)
{
    // A link planted in the copy's place, another user's file, and an own file.
    const std::string path = local.toStdString();
    // The link's target; it must not come into being, which shows the sync replaced the link
    // rather than writing through it.
    const std::string target = (folder + QStringLiteral("/elsewhere")).toStdString();
    struct Case {
        const char *name;
        std::function<void()> plant;
        unsigned mode;
    } cases[] = {
        {"link", [&] { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }, 0600},
        {"another user's file",
         [&] {
             QFile f(local);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // Mode 0666 and another owner: the new copy must come out 0600, inheriting neither.
             ASSERT_EQ(::fchmod(f.handle(), 0666), 0);
             ASSERT_EQ(::fchown(f.handle(), 65534, 65534), 0);
         },
         0600},
        {"own file", [&] { QFile f(local); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); ::fchmod(f.handle(), 0640); }, 0640},
    };
    // Each case starts from no copy, plants its file, then syncs fresh content over it; an own
    // file keeps its 0640 mode.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(local);
        c.plant();
        server.body = "fresh";
        syncNow();
        EXPECT_EQ(fileText(local), QStringLiteral("fresh"));
        EXPECT_FALSE(QFileInfo(local).isSymLink());
        EXPECT_EQ(tmtest::modeOf(path), c.mode);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
    }
}

TEST_F(FileSync, WithoutDateEveryCheckDownloadsWithoutHead)
{
    server.body = "v";
    server.lastModified.clear();
    // Without a Last-Modified no date is stored, so each sync downloads and none asks a HEAD
    // first.
    syncNow();
    syncNow();
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(0, 2));
    EXPECT_EQ(sync.localFileLastDate(), QString());
}

TEST_F(FileSync, NotFoundIsAnErrorThenComplete)
{
    server.body = "kept";
    syncNow();
    server.status = 404;
    server.lastModified = "Thu, 17 Dec 2026 00:00:00 GMT";
    // The error carries the status and the address, complete still follows, and the old copy stays
    // the only entry.
    syncNow();
    EXPECT_EQ(events, QStringList({"updating", "error 404 " + server.url(), "complete"}));
    EXPECT_EQ(fileText(local), QStringLiteral("kept"));
    EXPECT_EQ(leftovers(), QStringList({"tallowmere.qvuf"}));
}

TEST_F(FileSync, NoValidateHandlerRefusesEveryDownload)
{
    // With no handler every download is refused: no validateFile event, no copy and no temporary
    // file.
    sync.validateFile = nullptr;
    server.body = "v";
    syncNow();
    EXPECT_EQ(events, QStringList({"updating", "complete"}));
    EXPECT_FALSE(QFileInfo::exists(local));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(FileSync, NoTemporaryFolderEndsWithoutComplete)
{
    // The copy's parent folder does not exist, so no temporary file can be made beside it.
    local = folder + QStringLiteral("/missing/tallowmere.qvuf");
    server.body = "v";
    events.clear();
    sync.syncWithFile(local);
    // Waits on isSyncing alone; this failure ends with a single error of code -1 and no complete.
    ASSERT_TRUE(updtest::waitFor([&] { return !sync.isSyncing(); }, 10000));
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith(QLatin1String("error -1 "))) << events[0].toStdString();
}

TEST_F(Fetcher, ClosingDuringADownloadLeavesNoTemporaryFolder)
{
    // The stalled answer keeps the download open while the sync is destroyed.
    server.stall = true;
    const QString folder = updtest::scratchHome() + QStringLiteral("/abandoned");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        VUNAFileSync sync;
        sync.setAdditionalCaCertificates({updtest::testPki().ca});
        sync.URL = server.url();
        sync.syncWithFile(folder + QStringLiteral("/tallowmere.qvuf"));
        // Waiting for the GET makes sure the download has begun; by then one temporary entry sits
        // in the folder.
        ASSERT_TRUE(updtest::waitFor([&] { return server.gets == 1; }));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
    }
    // Destroying the sync mid-download removed that temporary entry.
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}
