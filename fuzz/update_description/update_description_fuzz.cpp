// The update description as the server sends it: its body unpacked by its
// content encoding, never beyond the limit, and then its signature checked.
// Nothing but what the publisher signed is ever accepted: the seeds were
// signed with the private half of the key below, which is kept nowhere, so
// any accepted payload must be one of theirs.
#include "common/fuzz_check.h"
#include "update_engine/update_signature.h"
#include "update_engine/update_work.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// The public key of the seeds' signatures (hex of its DER SubjectPublicKeyInfo).
const QByteArray publisherKey =
    "30820122300d06092a864886f70d01010105000382010f003082010a0282010100a2af7f033a9e573d737314a8c81876"
    "a17b5694eb6428441688e57abe6dd033ab9b0cb55af705c08bbb6eef6044470f4ce345f74c4b1445f5e14aa4dd79643d"
    "dbd3a650b84d8601f0928c496edcd32f264bff7fbd0b8c3b13498ae38b501374602897f1918412aa69672fd1fbaa8831"
    "be8f710bd4d1842fdf5559ffe9f7dee7c806fa842bc5233b05ff42dde4e9f7c0043e020a081f94ebcaf79c553129518a"
    "52c8396c796bba7e8bec9be6c3d0080310b6f2d6558af3fe005bfa4bd38b1eff9b90c2be0393fcd381f2eaec121bd9af"
    "877958483a03bc8304145886285329c57a71ee89e1b9cc49ebbf5d9183ac5d9754b5d61704a908245ad603526f449008"
    "7d0203010001";

// SHA-256 of the payloads it signed.
bool wasSigned(const QByteArray &payload)
{
    const QByteArray hash = QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
    return hash == "2d8df2cf27f530466dca9a00fe1e39d77bdf204185c04c2bd372d679fedbdb12" ||
           hash == "0eb74f6842f7d3c16f7b0c6e64c30df7c092eba230d0696b831b2ec3f9b7e4ee";
}

// Far below a description's own limit, so that a run meets it often.
constexpr qint64 limit = 256 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte names the content encoding, the rest is the body.
    static const QByteArray encodings[] = {"", "gzip", "deflate", "identity", " X-GZIP ", "br"};
    const QByteArray &encoding = encodings[data[0] % std::size(encodings)];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    QString error;
    const std::optional<QByteArray> plain = UpdateWork::decodeBody(body, encoding, limit, error);
    if (!plain) {
        FUZZ_REQUIRE(!error.isEmpty());
        return 0;
    }
    FUZZ_REQUIRE(plain->size() <= limit || encoding.isEmpty() || encoding == "identity");

    QByteArray signatureText, payload;
    UpdateSignature::splitSignedData(*plain, signatureText, payload);
    FUZZ_REQUIRE(payload.size() <= plain->size());

    QByteArray verified;
    QString why;
    const bool ok = UpdateSignature::validateSignedData(publisherKey, *plain, verified, why);
    FUZZ_REQUIRE(ok == why.isEmpty());
    if (ok)
        FUZZ_REQUIRE(wasSigned(verified));
    const UpdateWork::Reading reading = UpdateWork::readSigned(publisherKey, *plain, QStringLiteral("com.zembrolix.tallowmere"));
    FUZZ_REQUIRE(reading.signatureOk == ok);
    return 0;
}
