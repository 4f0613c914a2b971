/*
 * Builds the tests' keys and certificates with OpenSSL and hands them to Qt. KeyPair owns one
 * EVP_PKEY, either RSA or P-256. It signs with SHA-256, using PKCS#1 v1.5 padding when the key is
 * RSA, and signedFile puts the bracketed hex signature before the payload. testPki builds, once
 * per process, a self-signed CA and a localhost certificate that the CA signs. It turns both, and
 * the server's private key, into Qt objects through PEM text in memory BIOs, then frees the
 * OpenSSL certificates.
 */
#include "test_pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace updtest {

namespace {

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    // BIO_get_mem_data points data at the BIO's own buffer. The QByteArray copies it, so the
    // result stays valid after the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names the issuer and the subject, so a value such as "hash" for the subject key
    // identifier is computed from the right certificate.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509 *makeCertificate(EVP_PKEY *subjectKey, const char *commonName, X509 *issuer,
                      EVP_PKEY *issuerKey, long serial, bool isCA)
{
    X509 *cert = X509_new();
    // Version field 2 means an X.509 v3 certificate, which the extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from one hour ago until seven days ahead, so a small clock difference cannot make it
    // not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, subjectKey);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // With no issuer, the certificate names itself as issuer and is signed with its own key, which
    // makes it a self-signed root.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509 *issuerCert = issuer ? issuer : cert;
    if (isCA) {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
        addExtension(cert, issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    }
    X509_sign(cert, issuerKey, EVP_sha256());
    return cert;
}

QByteArray certificatePem(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    QByteArray pem = bioBytes(bio);
    BIO_free(bio);
    return pem;
}

} // namespace

KeyPair::KeyPair(int rsaBits)
{
    // A positive size gives an RSA key of that many bits; zero or less gives an EC key on P-256.
    m_key = rsaBits > 0 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(rsaBits))
                        : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!m_key)
        throw std::runtime_error("key generation");
}

KeyPair::~KeyPair()
{
    EVP_PKEY_free(m_key);
}

QByteArray KeyPair::publicKeyHex() const
{
    unsigned char *der = nullptr;
    const int size = i2d_PUBKEY(m_key, &der);
    QByteArray hex = QByteArray(reinterpret_cast<const char *>(der), size).toHex();
    OPENSSL_free(der);
    return hex;
}

QByteArray KeyPair::sign(const QByteArray &bytes) const
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    size_t size = 0;
    EVP_DigestSignInit_ex(ctx, &pctx, "SHA256", nullptr, nullptr, m_key, nullptr);
    if (EVP_PKEY_is_a(m_key, "RSA"))
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    // The first call, with a null buffer, only reports the largest possible signature size. The
    // second call writes the signature, and resize keeps its actual length, which for ECDSA can be
    // shorter.
    EVP_DigestSign(ctx, nullptr, &size, data, size_t(bytes.size()));
    QByteArray signature(qsizetype(size), '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &size, data,
                   size_t(bytes.size()));
    signature.resize(qsizetype(size));
    EVP_MD_CTX_free(ctx);
    return signature;
}

QByteArray KeyPair::signedFile(const QByteArray &payload) const
{
    return '[' + sign(payload).toHex() + ']' + payload;
}

const TestPki &testPki()
{
    // Built the first time any test asks for it; every later caller gets the same CA and server
    // certificate.
    static const TestPki pki = [] {
        TestPki p;
        KeyPair caKey;
        KeyPair serverKey;
        X509 *ca = makeCertificate(caKey.key(), "Tallowmere Test CA", nullptr, caKey.key(), 1, true);
        X509 *server = makeCertificate(serverKey.key(), "localhost", ca, caKey.key(), 2, false);
        p.caPem = certificatePem(ca);
        p.ca = QSslCertificate(p.caPem, QSsl::Pem);
        p.serverCertificate = QSslCertificate(certificatePem(server), QSsl::Pem);
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, serverKey.key(), nullptr, nullptr, 0, nullptr, nullptr);
        // Both KeyPairs above use the default of 2048-bit RSA, so the PEM is read as an RSA key.
        p.serverKey = QSslKey(bioBytes(bio), QSsl::Rsa, QSsl::Pem);
        BIO_free(bio);
        X509_free(server);
        X509_free(ca);
        return p;
    }();
    return pki;
}

} // namespace updtest
