/*
 * Helpers of the download road tests: the keyed fingerprint that offered items carry, synthetic
 * archives of a chosen size, and whole-file reads and writes.
 */
#include "download_road.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>

namespace updtest {

QString fingerprint(const QByteArray &bytes)
{
    // HMAC-SHA256 under the tests' key, Base64-encoded; the road settings carry the same key.
    return QString::fromLatin1(QMessageAuthenticationCode::hash(bytes, fingerprintKey(),
                                                                QCryptographicHash::Sha256)
                                   .toBase64());
}

QByteArray debianBytes(qsizetype size)
{
    QByteArray bytes("!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n");
    // Pads past the header with letters cycling a to z by position; a size no larger than the
    // header returns the header unchanged.
    while (bytes.size() < size)
        bytes += char('a' + bytes.size() % 26);
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace updtest
