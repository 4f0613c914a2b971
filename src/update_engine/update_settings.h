// Where the update engine looks and whom it trusts. The build's defaults can
// be replaced from the environment, for tests and a publisher's staging server:
//   TALLOWMERE_UPDATE_URL  address of the update description
// and, only in a build configured with TALLOWMERE_TEST_SETTINGS:
//   TALLOWMERE_UPDATE_KEY  hex text of the publisher's public key (DER SubjectPublicKeyInfo)
//   TALLOWMERE_UPDATE_CA   a PEM file of certificates trusted in addition to the system's
//   TALLOWMERE_UPDATE_FINGERPRINT_KEY  the key of the archives' fingerprints ("h")
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

namespace UpdateSettings {

QString defaultDescriptionURL();
// The publisher's key shipped with the program.
QString defaultSigningKey();

// The key of the archives' keyed fingerprints ("h") shipped with the
// program (the publisher computes "h" with the same text). It is no secret:
// the signed description vouches for "h".
QByteArray defaultFingerprintKey();

QString descriptionURL();
QString signingKey();
QByteArray fingerprintKey();
// The certificates of TALLOWMERE_UPDATE_CA; none when unset. A file that
// cannot be read or holds no certificate is logged and adds none.
QList<QSslCertificate> additionalCaCertificates();

// The system's certificates and the given ones, for a request that trusts
// both. The system's are read once per process (reading them takes long).
QList<QSslCertificate> systemAnd(const QList<QSslCertificate> &additional);

} // namespace UpdateSettings
