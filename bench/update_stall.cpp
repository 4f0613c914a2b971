// Measures how long the update window's thread stops answering while the
// update engine works: a 5 ms timer on that thread records the longest gap
// between two of its ticks, for each of these, against loopback HTTPS
// servers on a thread of their own:
//   idle                                 nothing runs (the floor)
//   normal description                   verified, matched, notes shown
//   gzip bomb as the description         256 MB of zeros, gzip-encoded
//   description of 50 MB                 refused at the description cap
//   description of 4 MB, short lines     verified, matched, notes shown
//   description of 4 MB, one-line notes  the same with a single line
//   archive download and verification    of the given size
//   next check with the archive present  the archive weighed again
//   Update Now to the hand-off           checked again, handed to a stub
// Each description row runs several times from an empty cache; the idle
// floor is measured as often in the same run. A row prints the median of
// its longest gaps and its excess over the floor's median, so that the
// figure holds on a loaded machine. The archive rows run once.
//   bench_update_stall [archive MB] [runs]   (default 512 and 5)
// On a display (DISPLAY or WAYLAND_DISPLAY set, e.g. Xvfb with a window
// manager) the window is shown there, where laying out and painting the
// notes cost what they cost a user; without one, or with QT_QPA_PLATFORM
// set, it runs on that platform (offscreen by default). The first line
// names the platform.
#include "archive_server.h"
#include "test_pki.h"
#include "test_server.h"

#include "native/native_path.h"
#include "native/user_defaults.h"
#include "update_engine/update_engine.h"
#include "update_engine/update_install.h"
#include "update_engine/update_settings.h"
#include "update_engine/update_shared.h"
#include "update_engine/update_work.h"
#include "update_engine/update_window_offer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageAuthenticationCode>
#include <QPushButton>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The archive: a Debian package head, then a byte pattern, as many bytes as asked.
QByteArray archiveChunk(qint64 at, qint64 size)
{
    static const QByteArray head("!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n");
    QByteArray chunk(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        chunk[i] = at + i < head.size() ? head[at + i] : char('a' + (at + i) % 26);
    return chunk;
}

QString fingerprintOf(qint64 size, const QByteArray &key)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    constexpr qint64 kChunk = 1 << 22;
    for (qint64 at = 0; at < size; at += kChunk)
        mac.addData(archiveChunk(at, std::min(kChunk, size - at)));
    return QString::fromLatin1(mac.result().toBase64());
}

// Serves the archive at any path, streamed as the connection takes it.
class StreamServer : public updtest::LoopbackServer {
public:
    qint64 size = 0;

protected:
    void request(QSslSocket *socket, const QByteArray &, const QString &) override
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size)
                      + "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
        auto sent = std::make_shared<qint64>(0);
        const auto pump = [socket, sent, total = size] {
            while (*sent < total && socket->bytesToWrite() < (8 << 20)) {
                const qint64 n = std::min<qint64>(1 << 20, total - *sent);
                socket->write(archiveChunk(*sent, n));
                *sent += n;
            }
            if (*sent >= total && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, pump);
        pump();
    }
};

// The longest gap between two ticks of a 5 ms timer, less the period.
class StallProbe : public QObject {
public:
    StallProbe()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max<qint64>(0, std::max(m_longest, m_clock.elapsed()) - 5);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Zeros of the size, gzip-encoded: a small body that unpacks to far more
// than any description.
QByteArray gzipBomb(qint64 size)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    for (qint64 done = 0; done <= size; done += zeros.size()) {
        const bool last = done + zeros.size() > size;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = last ? 0 : uInt(zeros.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

qint64 median(std::vector<qint64> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::currentPath() + QStringLiteral("/update-stall-XXXXXX"));
    for (const char *name : {"config", "cache", "data", "state"})
        QDir().mkpath(home.path() + u'/' + QLatin1String(name));
    qputenv("HOME", native::pathBytes(home.path()));
    qputenv("XDG_CONFIG_HOME", native::pathBytes(home.path() + "/config"));
    qputenv("XDG_CACHE_HOME", native::pathBytes(home.path() + "/cache"));
    qputenv("XDG_DATA_HOME", native::pathBytes(home.path() + "/data"));
    qputenv("XDG_STATE_HOME", native::pathBytes(home.path() + "/state"));
    QApplication app(argc, argv);
    const qint64 archiveSize = (argc > 1 ? std::atoll(argv[1]) : 512) * 1024 * 1024;

    // The servers answer from a thread of their own.
    QThread serverThread;
    QObject serverSide; // lives on the servers' thread
    serverSide.moveToThread(&serverThread);
    serverThread.start();
    updtest::TestServer *description = nullptr;
    StreamServer *archive = nullptr;
    QMetaObject::invokeMethod(
        &serverSide,
        [&] {
            description = new updtest::TestServer;
            archive = new StreamServer;
            archive->size = archiveSize;
        },
        Qt::BlockingQueuedConnection);

    updtest::KeyPair publisher;
    UpdateCheck::Settings settings = UpdateShared::settingsFromBuild();
    settings.descriptionURL = description->url();
    settings.signingPublicKey = publisher.publicKeyHex();
    settings.additionalCaCertificates = {updtest::testPki().ca};
    const UpdateShared::Configuration configuration(settings);
    QStringList opened;
    UpdateInstaller::setOpener([&opened](const QString &file, QString &) {
        opened << file;
        return true;
    });

    const auto signedDescription = [&](const QString &notes, qint64 size) {
        const QJsonObject item{{"h", fingerprintOf(size, settings.fingerprintKey)},
                               {"v", "9.9"},
                               {"i", notes},
                               {"t", 3},
                               {"a", QJsonArray{"x86_64", "arm64", "i386", "arm", "aarch64", "amd64"}},
                               {"d", "2030-01-01 10:00:00"},
                               {"b", "2030-01-01 09:00:00"},
                               {"m", "0.0"},
                               {"u", archive->url(QStringLiteral("/tallowmere_9.9_amd64.deb"))},
                               {"c", size}};
        const QJsonObject root{{"bundleIdentifier", "com.zembrolix.tallowmere"}, {"f", 9}, {"items", QJsonArray{item}}};
        return publisher.signedFile(QJsonDocument(root).toJson(QJsonDocument::Compact));
    };

    // Reading the system's certificates (needed here only because the test
    // CA is added to them) is done once, before anything is measured.
    UpdateSettings::systemAnd({});
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    StallProbe probe;
    const auto measure = [&probe](const std::function<bool()> &work, bool &finished) {
        probe.start();
        finished = work() && finished;
        return probe.stop();
    };
    const auto idleOnce = [&] {
        bool finished = true;
        return measure([] { return !runUntil([] { return false; }, 1000); }, finished);
    };
    std::vector<qint64> idle;
    qint64 floor = 0;
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("%-40s %5s %10s %10s %10s\n", "row", "runs", "median_ms", "max_ms", "excess_ms");
    const auto print = [&](const char *name, const std::vector<qint64> &gaps, bool finished) {
        std::printf("%-40s %5zu %10lld %10lld %10lld%s\n", name, gaps.size(), static_cast<long long>(median(gaps)),
                    static_cast<long long>(*std::max_element(gaps.begin(), gaps.end())),
                    static_cast<long long>(median(gaps) - floor), finished ? "" : "  (did not finish)");
        std::fflush(stdout);
    };

    // The shared window, shown once, runs every check.
    description->body = signedDescription(QStringLiteral("* A change of the program\n"), archiveSize);
    description->lastModified = "Tue, 01 Jan 2030 10:00:00 GMT";
    QVUpdateEngineV9::checkNow();
    QPointer<QVUpdateEngineV9> shown = QVUpdateEngineV9::sharedUpdateWindow();
    bool notesIn = false;
    QObject::connect(shown->findChild<UpdateOfferPage *>(QStringLiteral("updatePage")), &UpdateOfferPage::notesShown,
                     [&notesIn] { notesIn = true; });
    runUntil([&] { return notesIn && !shown->check()->isChecking(); }, 120000);
    const QString cache = QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath(QStringLiteral("com.zembrolix.tallowmere"));

    // One row of checks: each from an empty cache, an idle floor beside it.
    const auto descriptionRow = [&](const char *name, const QByteArray &body, const QByteArray &encoding,
                                    bool withNotes) {
        description->body = body;
        description->contentEncoding = encoding;
        std::vector<qint64> gaps;
        bool finished = true;
        for (int i = 0; i < runs; ++i) {
            idle.push_back(idleOnce());
            QDir(cache).removeRecursively();
            notesIn = false;
            gaps.push_back(measure(
                [&] {
                    shown->run();
                    return runUntil(
                        [&] {
                            return !shown->check()->isChecking()
                                   && shown->check()->state() != UpdateCheck::State::checking
                                   && (notesIn || !withNotes);
                        },
                        120000);
                },
                finished));
        }
        floor = median(idle);
        print(name, gaps, finished);
    };
    const auto onceRow = [&](const char *name, const std::function<bool()> &work) {
        idle.push_back(idleOnce());
        floor = median(idle);
        bool finished = true;
        print(name, {measure(work, finished)}, finished);
    };

    QString shortLines;
    while (shortLines.size() < 3900000)
        shortLines += QStringLiteral("* A change of the program, one line of the notes\n");
    QString oneLine;
    while (oneLine.size() < 3900000)
        oneLine += QStringLiteral("A change of the program, all in one line of the notes. ");

    descriptionRow("normal description", signedDescription(QStringLiteral("* A change of the program\n"), archiveSize),
                   {}, true);
    descriptionRow("gzip bomb as the description", gzipBomb(256LL * 1024 * 1024), "gzip", false);
    descriptionRow("description of 50 MB", QByteArray(50 * 1024 * 1024, 'x'), {}, false);
    descriptionRow("description of 4 MB, short lines", signedDescription(shortLines, archiveSize), {}, true);
    descriptionRow("description of 4 MB, one-line notes", signedDescription(oneLine, archiveSize), {}, true);

    onceRow("archive download and verification", [&] {
        shown->check()->download()->updateNow();
        return runUntil([&] { return shown->check()->download()->stage() == UpdateCheck::DownloadStage::downloaded; },
                        1800000);
    });

    const auto saveRowShown = [&] {
        const QWidget *page = shown->findChild<QWidget *>(QStringLiteral("updatePage"));
        for (const QAction *action : page->findChild<QPushButton *>(QStringLiteral("optionsButton"))->menu()->actions())
            if (action->text() == QLatin1String("Save this update..."))
                return true;
        return false;
    };
    onceRow("next check with the archive present", [&] {
        notesIn = false;
        shown->run();
        return runUntil([&] { return notesIn && saveRowShown(); }, 600000);
    });

    onceRow("Update Now to the hand-off", [&] {
        shown->check()->download()->updateNow();
        return runUntil([&] { return !opened.isEmpty(); }, 600000);
    });
    std::printf("%-40s %5zu %10lld\n", "idle floor (1 s each)", idle.size(), static_cast<long long>(floor));

    QMetaObject::invokeMethod(
        &serverSide,
        [&] {
            delete description;
            delete archive;
        },
        Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
