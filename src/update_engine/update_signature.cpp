/*
 * Verifies the signed update description with OpenSSL. splitSignedData cuts the bracketed
 * signature block out of the data. rsaKey turns the hex key text into an EVP_PKEY and refuses
 * anything but an RSA key of at least kMinimumKeyBits. validateSignedData then runs a SHA-256
 * digest verify with PKCS#1 padding over what is left. decodeHex serves both the key and the
 * signature, and the OpenSSL error queue is cleared around each step so that an error left from an
 * earlier call never becomes the reported text.
 */
#include "update_engine/update_signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace UpdateSignature {

namespace {

constexpr int kMinimumKeyBits = 2048;

// These deleters let unique_ptr free the OpenSSL objects on every early return of rsaKey and
// validateSignedData.
struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// Gives the value of one hex digit, or -1 so that decodeHex can refuse the whole text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The RSA key of the text, or nullptr when it is no usable key.
KeyPtr rsaKey(const QByteArray &keyHexText)
{
    const std::optional<QByteArray> der = decodeHex(keyHexText.trimmed());
    if (!der || der->isEmpty())
        return nullptr;
    const auto *p = reinterpret_cast<const unsigned char *>(der->constData());
    KeyPtr key(d2i_PUBKEY(nullptr, &p, long(der->size())));
    // d2i_PUBKEY moves p past what it parsed, so any bytes left after the key make the text
    // unusable, even when a key was read.
    if (!key || p != reinterpret_cast<const unsigned char *>(der->constData()) + der->size())
        return nullptr;
    if (!EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_get_bits(key.get()) < kMinimumKeyBits)
        return nullptr;
    return key;
}

// Formats the last queued OpenSSL error with its code, then empties the queue so the next call
// starts clean.
QString cryptographyError()
{
    const unsigned long code = ERR_peek_last_error();
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return QStringLiteral("Cryptography error \"%1\" : \"%2\".")
        .arg(QString::number(code), QString::fromLatin1(text));
}

} // namespace

std::optional<QByteArray> decodeHex(const QByteArray &hex)
{
    // An odd length such as "abc" fails at once, and an empty text gives empty bytes.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes(hex.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int hi = hexValue(hex[2 * i]);
        const int lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For example, "3F" gives hi 3 and lo 15, so the byte is 0x3F.
        bytes[i] = char(hi << 4 | lo);
    }
    return bytes;
}

void splitSignedData(const QByteArray &data, QByteArray &signatureText, QByteArray &payload)
{
    const qsizetype close = data.indexOf(']');
    if (close < 0) {
        signatureText.clear();
        payload = data;
        return;
    }
    const qsizetype open = data.indexOf('[');
    // When "[" is missing or comes after "]", everything before "]" is the signature text: "ab]xy"
    // gives the signature "ab".
    signatureText = open >= 0 && open < close ? data.mid(open + 1, close - open - 1)
                                              : data.left(close);
    const QByteArray block = '[' + signatureText + ']';
    const qsizetype at = data.indexOf(block);
    // The rebuilt block "[sig]" is searched for and cut out, so "pre[ab]post" gives the payload
    // "prepost". For "ab]xy" no such block exists, so the payload is the whole data.
    payload = at < 0 ? data : data.left(at) + data.mid(at + block.size());
}

bool validateSignedData(const QByteArray &keyHexText, const QByteArray &data, QByteArray &payload,
                        QString &error)
{
    QByteArray signatureText;
    splitSignedData(data, signatureText, payload);

    // Clears errors left by earlier calls, so only this check's errors can reach
    // cryptographyError.
    ERR_clear_error();
    KeyPtr key = rsaKey(keyHexText);
    if (!key) {
        // A bad key reports a fixed text, so its queued errors are dropped.
        ERR_clear_error();
        error = QStringLiteral("VUNA Key failed to validate");
        return false;
    }
    const std::optional<QByteArray> signature = decodeHex(signatureText);
    if (!signature || signature->isEmpty()) {
        error = QStringLiteral("Data verification failed");
        return false;
    }

    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    // Padding is set on the context that the init created through pctx. A failed allocation, init
    // or padding call reports the queued OpenSSL error.
    if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), &pctx, "SHA256", nullptr, nullptr, key.get(),
                                        nullptr) != 1
        || EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
        error = cryptographyError();
        return false;
    }
    const int verified = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char *>(signature->constData()),
        size_t(signature->size()), reinterpret_cast<const unsigned char *>(payload.constData()),
        size_t(payload.size()));
    // A signature that doesn't match also queues errors. They are dropped because the failure text
    // is fixed.
    ERR_clear_error();
    if (verified != 1) {
        error = QStringLiteral("Data verification failed");
        return false;
    }
    return true;
}

} // namespace UpdateSignature
