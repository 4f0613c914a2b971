// The signed layout of the update description: "[" + hex signature + "]" +
// payload, and its verification with the publisher's public key over
// OpenSSL (RSA PKCS#1 v1.5 with SHA-256, keys of at least 2048 bits). The
// bytes are handled as they stand in the file; nothing is re-encoded.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace UpdateSignature {

// Bytes of a hexadecimal text: an even number of digits 0-9, a-f or A-F.
// Nothing for any other text (an empty text gives empty bytes).
std::optional<QByteArray> decodeHex(const QByteArray &hex);

// Splits the file at the first "[" and the first "]": the signature text
// between them, and the data with that block removed as the payload. A file
// without "]" is all payload with an empty signature.
void splitSignedData(const QByteArray &data, QByteArray &signatureText, QByteArray &payload);

// Checks the data against the key (hex text of a DER SubjectPublicKeyInfo).
// The payload is set before anything is tested. On failure error receives
// "VUNA Key failed to validate" (key not a usable RSA key of 2048 bits or
// more), "Data verification failed" (signature missing, not hex, or not
// matching) or the cryptography error text; on success error is untouched.
bool validateSignedData(const QByteArray &keyHexText, const QByteArray &data, QByteArray &payload,
                        QString &error);

} // namespace UpdateSignature
