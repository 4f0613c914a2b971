// Keys and certificates made by the tests: the publisher's key pair that
// signs descriptions, and a test CA with a loopback server certificate.
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace updtest {

class KeyPair {
public:
    // An RSA key of the given size, or (rsaBits 0) a P-256 EC key.
    explicit KeyPair(int rsaBits = 2048);
    ~KeyPair();
    KeyPair(const KeyPair &) = delete;
    KeyPair &operator=(const KeyPair &) = delete;

    // Hex text of the DER SubjectPublicKeyInfo.
    QByteArray publicKeyHex() const;
    // PKCS#1 v1.5 / SHA-256 signature of the bytes.
    QByteArray sign(const QByteArray &bytes) const;
    // "[" + hex signature + "]" + payload.
    QByteArray signedFile(const QByteArray &payload) const;
    EVP_PKEY *key() const { return m_key; }

private:
    EVP_PKEY *m_key = nullptr;
};

// A test CA and a certificate for localhost / 127.0.0.1 that it signed.
struct TestPki {
    QSslCertificate ca;
    QByteArray caPem;
    QSslCertificate serverCertificate;
    QSslKey serverKey;
};

const TestPki &testPki();

} // namespace updtest
