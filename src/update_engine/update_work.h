// The update engine's heavy work, done on the thread pool so that the window
// keeps answering: reading and verifying a description, matching it, and
// delivering the outcome back on the thread of the object that asked
// (queued, and dropped when that object is gone).
#pragma once

#include "platform_core/byte_path.h"
#include "update_engine/update_matching.h"

#include <QByteArray>
#include <QDateTime>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <optional>

namespace UpdateWork {

// The most a description may hold, far above any real one.
constexpr qint64 kDescriptionLimit = 4 * 1024 * 1024;

// Runs work on the thread pool and done with its result on receiver's
// thread; done never runs once receiver is gone.
template <typename Result>
void run(QObject *receiver, std::function<Result()> work, std::function<void(const Result &)> done)
{
    auto *watcher = new QFutureWatcher<Result>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, done = std::move(done)] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// The answer of a check of an archive.
struct Verdict {
    bool ok = false;
    QString reason;
    bool debian = false; // for a hand-off: a Debian package
    pcore::BytePath handed; // for a hand-off: the path the installer opens
};

// A description file read whole, at most kDescriptionLimit bytes.
struct ReadFile {
    bool ok = false;
    QByteArray data;
    QString error; // a sentence naming the file
};
ReadFile readDescription(const QString &path);

// A body as sent with a content encoding ("gzip", "x-gzip", "deflate"),
// unpacked; nothing, with error set to a sentence, when the encoding is
// unknown, the body is damaged or it unpacks to more than limit bytes.
// Without an encoding (or "identity") the body is taken as it is.
std::optional<QByteArray> decodeBody(const QByteArray &body, const QByteArray &encoding, qint64 limit,
                                     QString &error);

// A description verified and read: the signature, then the top level.
struct Reading {
    bool signatureOk = false;
    QString signatureError;
    DescriptionCheck check;
    QDateTime date; // descriptionDate, when the check passed
};
Reading readSigned(const QByteArray &key, const QByteArray &data, const QString &bundleIdentifier);

// A downloaded description weighed against the cached copy: accepted when
// its signature holds and it is not older than the copy.
// A body sent with a content encoding is unpacked first, and the file then
// holds the unpacked bytes.
struct Incoming {
    bool accepted = false;
    QByteArray data;        // the downloaded bytes, when read
    QString errorTitle;     // the title of error
    QString error;          // why it was refused, when it is faulty
    QString olderLine;      // the log line, when it is older than the copy
};
Incoming weighIncoming(const QString &downloaded, const QString &cached, const QByteArray &key,
                       const QString &bundleIdentifier, const QByteArray &encoding = {});

// Matching of a held description, as a check does it: verify, read, match,
// and once more with the program's own architecture when nothing matched
// and the description is sound.
struct MatchJob {
    QByteArray key;
    QByteArray data;
    QString bundleIdentifier;
    MatchInputs inputs;
    QString ownArchitecture;
};
struct MatchOutcome {
    QStringList log;          // the lines, in order
    QString errorTitle;       // set when the description is faulty
    QString errorMessage;
    QString errorLogLine;     // logged before the error, when set
    std::optional<QJsonObject> item;
    QString architecture;     // the architecture matched last
};
MatchOutcome match(const MatchJob &job);

} // namespace UpdateWork
