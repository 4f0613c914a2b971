#include "update_engine/update_work.h"

#include "native/native_path.h"
#include "update_engine/update_signature.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateWork {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ReadFile readDescription(const QString &path)
{
    ReadFile read;
    const int fd = ::open(native::pathBytes(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int why = fd < 0 ? errno : EINVAL;
        if (fd >= 0)
            ::close(fd);
        read.error = QStringLiteral("\"%1\" cannot be read: %2.").arg(path, errnoText(why));
        return read;
    }
    if (st.st_size > kDescriptionLimit) {
        ::close(fd);
        read.error = QStringLiteral("\"%1\" holds more than %2 MB, far more than the update information ever takes, "
                                    "so it was not used.")
                         .arg(path)
                         .arg(kDescriptionLimit / (1024 * 1024));
        return read;
    }
    read.data.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < read.data.size()) {
        const ssize_t got = ::read(fd, read.data.data() + done, size_t(read.data.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            read.error = QStringLiteral("\"%1\" cannot be read: %2.").arg(path, errnoText(errno));
            ::close(fd);
            return read;
        }
        if (got == 0)
            break;
        done += got;
    }
    ::close(fd);
    read.data.truncate(done);
    read.ok = true;
    return read;
}

Reading readSigned(const QByteArray &key, const QByteArray &data, const QString &bundleIdentifier)
{
    Reading reading;
    QByteArray payload;
    reading.signatureOk = UpdateSignature::validateSignedData(key, data, payload, reading.signatureError);
    if (!reading.signatureOk)
        return reading;
    reading.check = checkDescription(payload, bundleIdentifier);
    if (reading.check.ok)
        reading.date = descriptionDate(reading.check.root);
    return reading;
}

Incoming weighIncoming(const QString &downloaded, const QString &cached, const QByteArray &key,
                       const QString &bundleIdentifier)
{
    Incoming incoming;
    const ReadFile read = readDescription(downloaded);
    if (!read.ok) {
        incoming.error = read.error;
        return incoming;
    }
    const Reading fresh = readSigned(key, read.data, bundleIdentifier);
    if (!fresh.signatureOk) {
        incoming.error = fresh.signatureError;
        return incoming;
    }
    // A sound copy in hand is replaced only by one at least as new.
    if (fresh.date.isValid() && !cached.isEmpty()) {
        const ReadFile old = readDescription(cached);
        const Reading kept = old.ok ? readSigned(key, old.data, bundleIdentifier) : Reading();
        if (kept.date.isValid() && fresh.date < kept.date) {
            incoming.olderLine =
                QStringLiteral("QVUpdateEngineV9.fileSync.validateFile the update information from the server is "
                               "dated %1, older than the saved copy of %2: the saved copy is kept.")
                    .arg(fresh.date.toUTC().toString(Qt::ISODate), kept.date.toUTC().toString(Qt::ISODate));
            return incoming;
        }
    }
    incoming.accepted = true;
    incoming.data = read.data;
    return incoming;
}

MatchOutcome match(const MatchJob &job)
{
    MatchOutcome outcome;
    const auto log = [&outcome](const QString &line) { outcome.log << line; };
    MatchInputs inputs = job.inputs;
    const auto attempt = [&]() -> bool {
        log(QStringLiteral("QVUpdateEngineV9.findMatchingRecord"));
        const Reading reading = readSigned(job.key, job.data, job.bundleIdentifier);
        if (!reading.signatureOk) {
            outcome.errorTitle = QStringLiteral("Failed to validate update data");
            outcome.errorMessage = reading.signatureError;
            return false;
        }
        if (!reading.check.ok) {
            outcome.errorTitle = reading.check.errorTitle;
            outcome.errorMessage = reading.check.errorMessage;
            outcome.errorLogLine = reading.check.logLine;
            return false;
        }
        outcome.item = matchItems(reading.check.root, inputs, log);
        return true;
    };
    outcome.architecture = inputs.architecture;
    if (!attempt() || outcome.item || job.ownArchitecture == inputs.architecture)
        return outcome;
    log(QStringLiteral("No records found for \"%1\", trying \"%2\".").arg(inputs.architecture, job.ownArchitecture));
    inputs.architecture = job.ownArchitecture;
    outcome.architecture = inputs.architecture;
    attempt();
    return outcome;
}

} // namespace UpdateWork
