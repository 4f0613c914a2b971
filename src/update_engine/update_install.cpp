/*
 * Checks, marks and opens downloaded update archives using OpenSSL, extended attributes and the
 * desktop. The fingerprint is an HMAC-SHA-256 of everything an open descriptor reads, in wrapped
 * base64. validate opens a plain file once, so that the size and fingerprint checks in
 * validateDescriptor all read that one descriptor. Both markAsDownload forms share one routine
 * that writes two attributes, by path or by descriptor. open goes through a replaceable opener
 * held in a function-local static and otherwise starts xdg-open; moveFile turns each fault of the
 * platform move into readable text.
 */
#include "update_engine/update_install.h"

#include "app_shell/app_info.h"
#include "native/native_path.h"
#include "platform_core/descriptors.h"
#include "platform_core/extended_attributes.h"
#include "platform_core/plain_file.h"
#include "update_engine/archive_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QUuid>
#include <QtGlobal>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The size of each read handed to readChunks: 1 << 20 is 1048576 bytes.
constexpr qsizetype kChunk = 1 << 20;
const char *const kDebianPackage = "application/vnd.debian.binary-package";

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// HMAC-SHA-256 of everything the descriptor reads, in chunks.
bool hmacOfDescriptor(int fd, const QByteArray &key, QByteArray &digest, QString &reason)
{
    // Each step runs only when the one before succeeded. No MAC means no context, and no context
    // leaves ok false, so the reason is set once and the read is skipped.
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    // The array is writable because the OpenSSL parameter constructor takes a non-const char
    // pointer; a length of 0 lets OpenSSL measure the string.
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    bool ok = context
              && EVP_MAC_init(context, reinterpret_cast<const unsigned char *>(key.constData()),
                              size_t(key.size()), params) == 1;
    if (!ok)
        reason = QStringLiteral("Unable to read the file: 0 The fingerprint cannot be computed here.");
    if (ok) {
        // The callback answers with the result of each update, so a failed update clears ok. A
        // nonzero error number from the read replaces the reason with that number and its strerror
        // text.
        const int error = pcore::readChunks(fd, kChunk, [context, &ok](const char *data, std::size_t size) {
            ok = EVP_MAC_update(context, reinterpret_cast<const unsigned char *>(data), size) == 1;
            return ok;
        });
        if (error != 0) {
            reason = QStringLiteral("Unable to read the file: %1 %2").arg(error).arg(errnoText(error));
            ok = false;
        }
    }
    if (ok) {
        // EVP_MAX_MD_SIZE bounds any digest; for SHA-256, length comes back as 32.
        unsigned char out[EVP_MAX_MD_SIZE];
        size_t length = 0;
        ok = EVP_MAC_final(context, out, &length, sizeof out) == 1;
        if (ok)
            digest = QByteArray(reinterpret_cast<const char *>(out), qsizetype(length));
    }
    // Both frees are reached on every path, including when fetching or creating the context gave
    // null.
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
    return ok;
}

// Base64 in lines of at most 76 characters, joined by "\n".
QString wrappedBase64(const QByteArray &bytes)
{
    // Example: a 32-byte digest gives 44 base64 characters, one line with no newline. Only text
    // longer than 76 characters is split, at 76, 152 and so on.
    const QByteArray text = bytes.toBase64();
    QByteArray wrapped;
    for (qsizetype at = 0; at < text.size(); at += 76) {
        if (at > 0)
            wrapped += '\n';
        wrapped += text.mid(at, 76);
    }
    return QString::fromLatin1(wrapped);
}

bool fingerprintOf(int fd, const QByteArray &key, QString &fingerprint, QString &reason)
{
    QByteArray digest;
    if (!hmacOfDescriptor(fd, key, digest, reason))
        return false;
    fingerprint = wrappedBase64(digest);
    return true;
}

UpdateInstaller::Opener &openerRef()
{
    // The opener is default-constructed, so it stays empty until setOpener installs one; open
    // tests it on every call.
    static UpdateInstaller::Opener opener;
    return opener;
}

} // namespace

// ---- UpdateVerifier ----

bool UpdateVerifier::createFileHASH(const QString &file, const QByteArray &key, QString &fingerprint,
                                    QString &reason)
{
    int error = 0;
    const pcore::UniqueFd fd = pcore::openForReading(native::bytePath(file), error);
    if (!fd.valid()) {
        reason = QStringLiteral("Unable to read the file: %1 %2").arg(error).arg(errnoText(error));
        return false;
    }
    return fingerprintOf(fd.get(), key, fingerprint, reason);
}

bool UpdateVerifier::fingerprintsMatch(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Lengths are compared first, so only texts of equal length reach CRYPTO_memcmp, whose running
    // time does not depend on where the bytes differ. UTF-8 bytes are compared, not QString units.
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

bool UpdateVerifier::validate(const std::optional<QString> &file, const QJsonObject *item, const QByteArray &key,
                              QString &reason, const QString &shownPath)
{
    if (!file || file->isEmpty()) {
        reason = QStringLiteral("Downloaded file is invalid");
        return false;
    }
    // shownPath only changes what the reasons say; the file that is opened is always file.
    const QString path = shownPath.isEmpty() ? *file : shownPath;
    const QString name = QFileInfo(path).fileName();
    // Only a plain file is read, and its checks all read the one opened.
    const pcore::PlainFile opened = pcore::openPlainFile(native::bytePath(*file));
    // present tells a missing file apart from one that exists but gave no descriptor, and the two
    // reasons below keep them separate.
    if (!opened.present) {
        reason = QStringLiteral("\"%1\" doesn't exist.").arg(path);
        return false;
    }
    if (!opened.fd.valid()) {
        reason = QStringLiteral("Unable to read the contents of \"%1\" as the permissions prevent "
                                "us from doing so.").arg(name);
        return false;
    }
    return validateDescriptor(opened.fd.get(), item, key, reason, name);
}

bool UpdateVerifier::validateDescriptor(int fd, const QJsonObject *item, const QByteArray &key, QString &reason,
                                        const QString &name)
{
    struct stat st {};
    // Any failure of plainFileStatus is reported with the permissions text.
    if (!pcore::plainFileStatus(fd, st)) {
        reason = QStringLiteral("Unable to read the contents of \"%1\" as the permissions prevent "
                                "us from doing so.").arg(name);
        return false;
    }
    // Emptiness is checked before the item, so an empty file reports that even when no item was
    // given.
    if (st.st_size == 0) {
        reason = QStringLiteral("\"%1\" is empty.").arg(name);
        return false;
    }
    if (!item) {
        reason = QStringLiteral("No update is chosen to compare \"%1\" with.").arg(name);
        return false;
    }
    // "c" must be a JSON number equal to the size. A missing or string "c" reads as -1, which no
    // size above zero matches. Example: st_size 1048576 passes only with "c": 1048576.
    if (double(st.st_size) != item->value(QStringLiteral("c")).toDouble(-1)) {
        reason = QStringLiteral("\"%1\" is not the same file size as we were expecting.").arg(name);
        return false;
    }
    QString fingerprint;
    QString why;
    // The descriptor is rewound first so the fingerprint covers the file from its start. If the
    // rewind fails, or the fingerprint fails without writing why, the errno number and text supply
    // the reason.
    if (pcore::rewindFile(fd) != 0 || !fingerprintOf(fd, key, fingerprint, why)) {
        reason = QStringLiteral("Unable to validate the contents of \"%1\". ").arg(name)
                 + (why.isEmpty() ? QStringLiteral("Unable to read the file: %1 %2").arg(errno).arg(errnoText(errno))
                                  : why);
        return false;
    }
    // A non-string "h" reads as empty text, which never equals the 44-character fingerprint
    // computed above.
    if (!fingerprintsMatch(fingerprint, item->value(QStringLiteral("h")).toString())) {
        reason = QStringLiteral("\"%1\" does not match the contents that we were expecting.").arg(name);
        return false;
    }
    return true;
}

// ---- UpdateInstaller ----

bool UpdateInstaller::isDebianPackage(const QString &file)
{
    const QMimeDatabase types;
    const QString debian = QString::fromLatin1(kDebianPackage);
    // Both lookups must agree. A file named .deb whose bytes are not a Debian package fails, and
    // so does a Debian package under another name. inherits also accepts types derived from the
    // Debian type.
    return types.mimeTypeForFile(file, QMimeDatabase::MatchExtension).inherits(debian)
           && types.mimeTypeForFile(file, QMimeDatabase::MatchContent).inherits(debian);
}

QString UpdateInstaller::typeDescription(const QString &file)
{
    // The default match mode weighs the name and the contents together.
    return QMimeDatabase().mimeTypeForFile(file).comment();
}

namespace {

// The quarantine text of a download made now.
std::string quarantineText()
{
    // The seconds are lowercase hex, zero-padded to at least 8 digits, so 255 seconds would give
    // 000000ff. The UUID is upper-cased and has no braces.
    return QStringLiteral("0083;%1;%2;%3")
        .arg(QDateTime::currentSecsSinceEpoch(), 8, 16, QLatin1Char('0'))
        .arg(TAV2020::infoLocalizedAppName())
        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
        .toStdString();
}

// Writes both marks with write (a stored name and its value: an error number).
bool mark(const std::function<int(const std::string &, std::string_view)> &write, const QString &originURL,
          QString &error, QString &recovery)
{
    // The origin address is written only after the first attribute succeeds, so the first nonzero
    // error number ends the marking.
    int number = write(pcore::xattr::storedName("com.apple.quarantine"), quarantineText());
    if (number == 0)
        number = write(pcore::xattr::storedName("xdg.origin.url"), originURL.toStdString());
    if (number == 0)
        return true;
    error = errnoText(number);
    // recovery stays empty for any other error, which lets a caller single out the case where the
    // file system keeps no attributes.
    recovery = number == ENOTSUP || number == EOPNOTSUPP
                   ? QStringLiteral("The disk that holds the file does not keep extended attributes.")
                   : QString();
    return false;
}

} // namespace

bool UpdateInstaller::markAsDownload(const QString &file, const QString &originURL, QString &error,
                                     QString &recovery)
{
    // The lambda captures the local path by reference, and mark calls it only within this call.
    const pcore::BytePath path = native::bytePath(file);
    return mark([&path](const std::string &stored,
                        std::string_view value) { return pcore::xattr::writeValue(path, false, stored, value); },
                originURL, error, recovery);
}

bool UpdateInstaller::markAsDownload(int fd, const QString &originURL, QString &error, QString &recovery)
{
    return mark([fd](const std::string &stored,
                     std::string_view value) { return pcore::xattr::writeValueOfOpen(fd, stored, value); },
                originURL, error, recovery);
}

bool UpdateInstaller::open(const QString &file, QString &error)
{
    if (openerRef())
        return openerRef()(file, error);
    // A path that is not UTF-8 goes as a file URL, which keeps every byte.
    const QString absolute = QFileInfo(file).absoluteFilePath();
    // Example: an absolute path holding bytes that are not valid UTF-8 goes as a percent-encoded
    // file URL, while any other path goes as it is.
    const QString argument =
        native::hasKeptBytes(absolute) ? native::fileURL(absolute).toString(QUrl::FullyEncoded) : absolute;
    // True means only that xdg-open started; nothing waits for what the installer then does.
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {argument}))
        return true;
    error = QStringLiteral("xdg-open could not be started.");
    return false;
}

void UpdateInstaller::setOpener(Opener opener)
{
    openerRef() = std::move(opener);
}

bool UpdateInstaller::moveFile(const QString &from, const QString &to, QString &error, const Check &check)
{
    using Fault = pcore::FileMove::Fault;
    pcore::FileCheck checkFd;
    // The adapter lets check write its reason straight into error, and the checkRefused and
    // cannotCopy case below keeps that text when one was set.
    if (check)
        checkFd = [&check, &error](int fd) { return check(fd, error); };
    const pcore::FileMove move = pcore::moveFile(native::bytePath(from), native::bytePath(to), checkFd);
    switch (move.fault) {
    case Fault::none:
        return true;
    case Fault::sourceNotThere:
        error = QStringLiteral("\"%1\" is not there.").arg(from);
        break;
    case Fault::cannotHoldTarget:
    case Fault::cannotRename:
        error = errnoText(move.error);
        break;
    case Fault::changedMeanwhile:
        error = ArchiveFile::changedMeanwhile(to);
        break;
    case Fault::checkRefused:
    case Fault::cannotCopy:
        if (error.isEmpty())
            error = QStringLiteral("\"%1\" could not be copied to \"%2\".").arg(from, to);
        break;
    case Fault::partFault:
        error = ArchiveFile::faultText(move.part, move.error, to);
        break;
    case Fault::sourceKept:
        error = QStringLiteral("\"%1\" could not be removed after it was copied to \"%2\".").arg(from, to);
        break;
    }
    return false;
}
