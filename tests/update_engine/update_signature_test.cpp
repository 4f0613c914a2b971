// The signed description: cutting the signature block and verifying the
// payload with the publisher's key.
#include "test_pki.h"
#include "update_engine/update_settings.h"
#include "update_engine/update_signature.h"

#include <gtest/gtest.h>

using updtest::KeyPair;

namespace {

// One key pair, made on first use and shared by every test in this file, so the public key, the
// signatures and the signed files all come from the same pair.
const KeyPair &publisher()
{
    static KeyPair key;
    return key;
}

// The signed bytes used throughout; here they are only compared, never parsed.
const QByteArray kPayload = R"({"bundleIdentifier":"com.zembrolix.tallowmere","f":9,"items":[{"a":["x86_64"]}]})";

} // namespace

// decodeHex returns a value that can be absent: empty input gives an empty array that is present,
// letter digits may be either case, and odd length, a non-digit or blanks give no value rather
// than a partly decoded one.
TEST(DescriptionSignature, HexIsStrict)
{
    EXPECT_EQ(UpdateSignature::decodeHex("00ffA0"), QByteArray::fromHex("00ffa0"));
    EXPECT_EQ(UpdateSignature::decodeHex(""), QByteArray());
    EXPECT_FALSE(UpdateSignature::decodeHex("abc"));  // odd length
    EXPECT_FALSE(UpdateSignature::decodeHex("0g"));   // not a digit
    EXPECT_FALSE(UpdateSignature::decodeHex("0 1 ")); // blanks
}

// The signature is the text between the first "[" and the first "]", cut only when the "[" comes
// first; bytes before the "[" stay in the payload. With no block, the signature is empty and the
// payload is the whole input, and "[]x" gives an empty signature and payload "x".
TEST(DescriptionSignature, BlockIsCutAtTheFirstBrackets)
{
    struct Case {
        QByteArray data, signature, payload;
    } cases[] = {
        {"[abcd]{\"a\":[1]}", "abcd", "{\"a\":[1]}"},
        {"\xEF\xBB\xBF[ab]x", "ab", "\xEF\xBB\xBFx"}, // bytes before "[" stay payload
        {"no block", "", "no block"},
        {"ab]cd[ef]", "ab", "ab]cd[ef]"},            // "]" first: no block to cut
        {"[]x", "", "x"},
    };
    for (const Case &c : cases) {
        QByteArray signature, payload;
        UpdateSignature::splitSignedData(c.data, signature, payload);
        EXPECT_EQ(signature, c.signature) << c.data.constData();
        EXPECT_EQ(payload, c.payload) << c.data.constData();
    }
}

TEST(DescriptionSignature, VerificationCases)
{
    const QByteArray key = publisher().publicKeyHex();
    const QByteArray good = publisher().signedFile(kPayload);
    // The first "]" closes the hex block, so close + 5 lands inside the payload that follows it.
    const qsizetype close = good.indexOf(']');

    QByteArray flippedPayload = good;
    // Flipping the low bit keeps the length, so only the signature check can catch the change.
    flippedPayload[close + 5] = char(flippedPayload[close + 5] ^ 0x01);
    QByteArray flippedSignature = good;
    // Index 3 is a hex digit, since index 0 is "["; swapping 'a' and 'b' keeps the hex valid, so
    // the failure comes from the signature, not from decoding.
    flippedSignature[3] = flippedSignature[3] == 'a' ? 'b' : 'a';
    QByteArray oddHex = good;
    // Dropping one digit leaves an odd count, which fails to decode and is reported with the same
    // message as a bad signature.
    oddHex.remove(1, 1);
    QByteArray upperHex = good;
    // Only the digits between the brackets are upper-cased, and they verify because decodeHex
    // accepts either case.
    upperHex.replace(1, close - 1, good.mid(1, close - 1).toUpper());
    const QByteArray bom = "\xEF\xBB\xBF";
    // Signed over the bom bytes plus the payload, then placed after those same bytes, so the check
    // covers what stays around the cut block.
    const QByteArray signedWithBom = '[' + publisher().sign(bom + kPayload).toHex() + ']';

    KeyPair shortKey(1024);
    KeyPair ecKey(0);

    struct Case {
        const char *name;
        QByteArray key;
        QByteArray data;
        bool ok;
        QString error;
    } cases[] = {
        {"good", key, good, true, {}},
        {"upper-case hex", key, upperHex, true, {}},
        {"bytes before the block are signed", key, bom + signedWithBom + kPayload, true, {}},
        {"flipped payload byte", key, flippedPayload, false, "Data verification failed"},
        {"flipped signature digit", key, flippedSignature, false, "Data verification failed"},
        {"odd hex", key, oddHex, false, "Data verification failed"},
        {"no ]", key, kPayload, false, "Data verification failed"},
        {"] before [", key, "x]" + good, false, "Data verification failed"},
        {"other key", KeyPair().publicKeyHex(), good, false, "Data verification failed"},
        {"short key", shortKey.publicKeyHex(), shortKey.signedFile(kPayload), false,
         "VUNA Key failed to validate"},
        {"non-RSA key", ecKey.publicKeyHex(), ecKey.signedFile(kPayload), false,
         "VUNA Key failed to validate"},
        {"key not hex", "zz" + key, good, false, "VUNA Key failed to validate"},
        {"key not DER", "3082", good, false, "VUNA Key failed to validate"},
        {"empty key", "", good, false, "VUNA Key failed to validate"},
    };
    for (const Case &c : cases) {
        QByteArray payload = "untouched";
        QString error = QStringLiteral("before");
        // On success the error keeps its earlier text, so "before" must survive.
        EXPECT_EQ(UpdateSignature::validateSignedData(c.key, c.data, payload, error), c.ok) << c.name;
        EXPECT_EQ(error, c.ok ? QStringLiteral("before") : c.error) << c.name;
        // The payload is written on every path, including failures found before any signature
        // check.
        EXPECT_NE(payload, "untouched") << c.name; // set before anything is tested
    }
}

// The block is cut before the key is checked, so even with an empty key the payload holds exactly
// kPayload.
TEST(DescriptionSignature, PayloadIsCutAlsoWhenTheKeyFails)
{
    QByteArray payload;
    QString error;
    EXPECT_FALSE(UpdateSignature::validateSignedData("", publisher().signedFile(kPayload), payload, error));
    EXPECT_EQ(payload, kPayload);
}

TEST(DescriptionSignature, ShippedPublisherKeyIsAUsableKey)
{
    // A signature by another key fails on the signature, not on the key.
    QByteArray payload;
    QString error;
    // Asserted first because an empty key would fail on the key and give the other message.
    ASSERT_FALSE(UpdateSettings::defaultSigningKey().isEmpty());
    EXPECT_FALSE(UpdateSignature::validateSignedData(UpdateSettings::defaultSigningKey().toLatin1(),
                                                     publisher().signedFile(kPayload), payload, error));
    // The shipped key parses as a usable key, so only the signature fails and the message is the
    // verification one.
    EXPECT_EQ(error, QStringLiteral("Data verification failed"));
}
