/*
 * Reads, unpacks, verifies and matches update descriptions as plain functions that return their
 * outcome in a struct. weighIncoming reads the downloaded file with readDescription. When a
 * content encoding was sent, it unpacks the body through decodeBody and inflateBody and writes the
 * plain bytes back over the download. It then compares the date readSigned finds with the date of
 * the cached copy. match runs readSigned and matchItems with the requested architecture, and once
 * more with the program's own when the description is sound but nothing matched.
 */
#include "update_engine/update_work.h"

#include "native/native_path.h"
#include "platform_core/plain_file.h"
#include "update_engine/update_folders.h"
#include "update_engine/update_signature.h"

#include <QFileInfo>

#include <cstring>
#include <string>
#include <string_view>
#include <zlib.h>

namespace UpdateWork {

namespace {

// Turns an errno value into the C library's text for it, decoded with the local 8-bit encoding.
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Inflates the body with the window bits given (zlib's meaning); nothing
// when it is damaged, ends early or passes the limit.
std::optional<QByteArray> inflateBody(const QByteArray &body, int windowBits, qint64 limit)
{
    // Zero-initialised so zalloc, zfree and opaque are null, which makes inflateInit2 use zlib's
    // default allocator.
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return std::nullopt;
    // zlib takes a non-const pointer but only reads the input; the whole body is handed over at
    // once, so the input is set only here.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
    stream.avail_in = uInt(body.size());
    QByteArray out;
    char buffer[1 << 16];
    int status = Z_OK;
    // Each pass fills up to 64 KiB of output; inflate keeps returning Z_OK while more remains, and
    // Z_STREAM_END, an error or Z_BUF_ERROR on input that ends early all stop the loop.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype made = qsizetype(sizeof buffer - stream.avail_out);
        // The limit is checked before appending, so out never grows past limit: with a 4 MiB
        // limit, a stream that would make 4 MiB plus one byte is refused.
        if (out.size() + made > limit) {
            status = Z_DATA_ERROR;
            break;
        }
        out.append(buffer, made);
    }
    inflateEnd(&stream);
    // Only a complete stream counts; a truncated body leaves a status other than Z_STREAM_END and
    // yields nothing.
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QByteArray> decodeBody(const QByteArray &body, const QByteArray &encoding, qint64 limit,
                                     QString &error)
{
    // Header values compare without case and surrounding spaces, so " GZip " is treated as gzip.
    const QByteArray kind = encoding.trimmed().toLower();
    std::optional<QByteArray> plain;
    // An empty or identity encoding returns the body unchanged, without looking at limit.
    if (kind.isEmpty() || kind == "identity")
        plain = body;
    else if (kind == "gzip" || kind == "x-gzip")
        plain = inflateBody(body, 15 + 16, limit);
    else if (kind == "deflate") {
        // zlib's wrapping, or, as some servers send it, none.
        plain = inflateBody(body, 15 + 32, limit);
        // Adding 32 lets zlib accept either a zlib or a gzip header; when that fails, -15 retries
        // the body as a raw deflate stream with no header.
        if (!plain)
            plain = inflateBody(body, -15, limit);
    } else {
        // An unknown encoding fails at once, and the sentence names it in lower case.
        error = QStringLiteral("The server sent the update information packed in a way (%1) that this program "
                               "cannot unpack. Please try again later.")
                    .arg(QString::fromLatin1(kind));
        return std::nullopt;
    }
    // Reached only when inflation failed, whatever the cause, so one sentence covers damage and
    // overflow alike.
    if (!plain)
        error = QStringLiteral("The server sent compressed data that could not be unpacked: it is damaged or far "
                               "larger than it should be. Please try again later.");
    return plain;
}

ReadFile readDescription(const QString &path)
{
    ReadFile read;
    std::string data;
    int error = 0;
    // The limit goes to the reader; on a failed open or read, error receives its errno.
    switch (pcore::readWholeFile(native::bytePath(path), std::size_t(kDescriptionLimit), data, error)) {
    case pcore::WholeRead::ok:
        read.data = QByteArray::fromStdString(data);
        read.ok = true;
        break;
    case pcore::WholeRead::tooLarge:
        // The limit is shown in whole megabytes: 4 * 1024 * 1024 / (1024 * 1024) gives 4.
        read.error = QStringLiteral("\"%1\" holds more than %2 MB, far more than the update information ever takes, "
                                    "so it was not used.")
                         .arg(path)
                         .arg(kDescriptionLimit / (1024 * 1024));
        break;
    case pcore::WholeRead::cannotOpen:
    case pcore::WholeRead::cannotRead:
        read.error = QStringLiteral("\"%1\" cannot be read: %2.").arg(path, errnoText(error));
        break;
    }
    return read;
}

Reading readSigned(const QByteArray &key, const QByteArray &data, const QString &bundleIdentifier)
{
    Reading reading;
    QByteArray payload;
    // The signature is checked over the raw bytes before anything is parsed; payload then holds
    // the signed content.
    reading.signatureOk = UpdateSignature::validateSignedData(key, data, payload, reading.signatureError);
    if (!reading.signatureOk)
        return reading;
    // The date is read only from a description whose top-level check passed, so a failed check
    // leaves date invalid.
    reading.check = checkDescription(payload, bundleIdentifier);
    if (reading.check.ok)
        reading.date = descriptionDate(reading.check.root);
    return reading;
}

Incoming weighIncoming(const QString &downloaded, const QString &cached, const QByteArray &key,
                       const QString &bundleIdentifier, const QByteArray &encoding)
{
    Incoming incoming;
    // The default title; the unpacking and rewriting failures replace it.
    incoming.errorTitle = QStringLiteral("Failed to validate update data");
    ReadFile read = readDescription(downloaded);
    if (!read.ok) {
        incoming.error = read.error;
        return incoming;
    }
    // A packed body is unpacked here, off the window's thread, and never
    // beyond the size of a description.
    if (!encoding.isEmpty() && encoding.trimmed().toLower() != "identity") {
        // The unpacked size is held to kDescriptionLimit too, so a small packed body cannot grow
        // past what a plain one may hold.
        std::optional<QByteArray> plain = decodeBody(read.data, encoding, kDescriptionLimit, incoming.error);
        if (!plain) {
            incoming.errorTitle = QStringLiteral("Unable to check for new version");
            return incoming;
        }
        // The download is overwritten with the plain bytes, so the file left behind holds what is
        // checked; a nonzero errno ends the weighing.
        if (const int why = pcore::rewriteFile(native::bytePath(downloaded),
                                               std::string_view(plain->constData(), std::size_t(plain->size())))) {
            // The failure names the cached copy's folder when there is one, else the download's
            // own.
            const QFileInfo kept(cached.isEmpty() ? downloaded : cached);
            incoming.errorTitle = QStringLiteral("Unable to check for new version");
            incoming.error = UpdateFolders::writeFailure(why, kept.path(), kept.fileName());
            return incoming;
        }
        read.data = std::move(*plain);
    }
    // Only the signature can refuse the download here; a failing description check just leaves the
    // date invalid and skips the comparison.
    const Reading fresh = readSigned(key, read.data, bundleIdentifier);
    if (!fresh.signatureOk) {
        incoming.error = fresh.signatureError;
        return incoming;
    }
    // A sound copy in hand is replaced only by one at least as new.
    if (fresh.date.isValid() && !cached.isEmpty()) {
        // The cached copy is verified with the same key; an unreadable or badly signed copy gives
        // an invalid date and never blocks the download.
        const ReadFile old = readDescription(cached);
        const Reading kept = old.ok ? readSigned(key, old.data, bundleIdentifier) : Reading();
        // An equal date is accepted; only a strictly older download is refused, and then error
        // stays empty and only olderLine is set.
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
    // Copied so that the second attempt can change the architecture without touching the job.
    MatchInputs inputs = job.inputs;
    // Each attempt verifies and checks the description afresh and records any fault in outcome; it
    // returns false only for a faulty description, and true even when nothing matched.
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
    // A retry happens only when the description was sound, nothing matched and the own
    // architecture differs: asking for A from a build of B that finds nothing retries with B.
    if (!attempt() || outcome.item || job.ownArchitecture == inputs.architecture)
        return outcome;
    log(QStringLiteral("No records found for \"%1\", trying \"%2\".").arg(inputs.architecture, job.ownArchitecture));
    inputs.architecture = job.ownArchitecture;
    outcome.architecture = inputs.architecture;
    // The second result, matched or not, is final, and architecture then names the own
    // architecture.
    attempt();
    return outcome;
}

} // namespace UpdateWork
