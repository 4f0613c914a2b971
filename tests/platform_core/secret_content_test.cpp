// Secrets known by the first page of a file.
#include "platform_core/secret_content.h"

#include <gtest/gtest.h>

#include <string>

using namespace pcore;

namespace {

const std::string pem = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----\n";

// A Java key store's header and entries, as keytool writes them (version 2).
std::string javaStore(const std::string &magic, const std::string &entries, int count)
{
    return magic + std::string("\0\0\0\x02\0\0\0", 7) + static_cast<char>(count) + entries;
}

std::string trustedCertificate(const std::string &alias)
{
    return std::string("\0\0\0\x02\0", 5) + static_cast<char>(alias.size()) + alias + std::string(8, '\x01') +
           std::string("\0\x05X.509\0\0\0\x03", 11) + "DER";
}

} // namespace

TEST(SecretContent, KnownByTheFirstPage)
{
    struct Case { const char *name; std::string page; ContentSecret found; };
    const std::string kdbx("\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5\x01\x00\x03\x00", 12);
    const std::string trust = trustedCertificate("ca1") + trustedCertificate("ca2");
    const Case cases[] = {
        // private keys of every kind
        {"PKCS#8", pem, ContentSecret::privateKey},
        {"OpenSSH", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n", ContentSecret::privateKey},
        {"RSA with CR LF", "-----BEGIN RSA PRIVATE KEY-----\r\nMIIEow\r\n", ContentSecret::privateKey},
        {"EC", "-----BEGIN EC PRIVATE KEY-----\n", ContentSecret::privateKey},
        {"encrypted PKCS#8", "-----BEGIN ENCRYPTED PRIVATE KEY-----\n", ContentSecret::privateKey},
        {"PGP", "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF\n", ContentSecret::privateKey},
        {"PuTTY", "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n", ContentSecret::privateKey},
        {"after OpenSSL's bag attributes",
         "Bag Attributes\n    localKeyID: 01 00 00 00\nKey Attributes: <No Attributes>\n" + pem, ContentSecret::privateKey},
        {"after a certificate", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n" + pem,
         ContentSecret::privateKey},
        {"at the end of the page, without a line feed", std::string(100, 'x') + "\n-----BEGIN PRIVATE KEY-----",
         ContentSecret::privateKey},
        {"after a byte-order mark", "\xEF\xBB\xBF" + pem, ContentSecret::privateKey},
        {"with blanks around it", "  \t-----BEGIN RSA PRIVATE KEY-----  \nMIIEow\n", ContentSecret::privateKey},
        {"with CR line ends only", "note\r-----BEGIN EC PRIVATE KEY-----\rMHcC\r", ContentSecret::privateKey},
        // age, OpenVPN, WireGuard
        {"age-keygen",
         "# created: 2026-12-15T17:23:43Z\n# public key: age15qzwezd5\nAGE-SECRET-KEY-1QYQSZQGPQYQSZQGPQYQSZQGP\n",
         ContentSecret::ageIdentity},
        {"an OpenVPN static key", "#\n# 2048 bit OpenVPN static key\n#\n-----BEGIN OpenVPN Static key V1-----\n0b8c\n",
         ContentSecret::openVpnKey},
        {"an OpenVPN tls-crypt-v2 key", "-----BEGIN OpenVPN tls-crypt-v2 server key-----\namdY\n",
         ContentSecret::openVpnKey},
        {"a static key inline in a client's profile", "client\nremote vpn 1194\n<tls-auth>\n"
                                                       "-----BEGIN OpenVPN Static key V1-----\n0b8c\n",
         ContentSecret::openVpnKey},
        {"a WireGuard configuration", "[Interface]\nAddress = 10.0.0.1/24\nPrivateKey = UBHeWww=\n\n[Peer]\n",
         ContentSecret::wireGuardConfig},
        {"WireGuard, as wg reads it: any case, blanks anywhere, comments",
         "# wg0\n[ interface ] # mine\r\nprivate key=UBHeWww=\r\n", ContentSecret::wireGuardConfig},
        // binary stores
        {"KeePass 2", kdbx, ContentSecret::keePassDatabase},
        {"KeePass 1", std::string("\x03\xD9\xA2\x9A\x65\xFB\x4B\xB5\x00", 9), ContentSecret::keePassDatabase},
        {"a JKS with a private key", javaStore("\xFE\xED\xFE\xED", std::string("\0\0\0\x01\0\x01k", 7), 1),
         ContentSecret::javaKeyStore},
        {"a JCEKS with a secret key", javaStore("\xCE\xCE\xCE\xCE", std::string("\0\0\0\x03\0\x01s", 7), 1),
         ContentSecret::javaKeyStore},
        {"a JKS whose key follows its certificates", javaStore("\xFE\xED\xFE\xED", trust + std::string("\0\0\0\x01", 4), 3),
         ContentSecret::javaKeyStore},
        {"a JKS of certificates only", javaStore("\xFE\xED\xFE\xED", trust, 2), ContentSecret::javaTrustStore},
        {"a JKS whose certificates go on past the page", javaStore("\xFE\xED\xFE\xED", trust, 140),
         ContentSecret::javaTrustStore},
        // what only looks like one
        {"a public key", "-----BEGIN PUBLIC KEY-----\nMIIB\n", ContentSecret::none},
        {"an OpenSSH public key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 me@host\n", ContentSecret::none},
        {"a certificate", "-----BEGIN CERTIFICATE-----\nMIIB\n", ContentSecret::none},
        {"a PGP public key", "-----BEGIN PGP PUBLIC KEY BLOCK-----\n", ContentSecret::none},
        {"the header inside a line", "key = \"-----BEGIN PRIVATE KEY-----\"\n", ContentSecret::none},
        {"the header cut short", "-----BEGIN PRIVATE KEY--\n", ContentSecret::none},
        {"lower case", "-----begin private key-----\n", ContentSecret::none},
        {"a kind that is no word", "-----BEGIN x-y PRIVATE KEY-----\n", ContentSecret::none},
        {"after binary bytes", std::string("\x7F" "ELF\0\0\n", 7) + pem, ContentSecret::none},
        {"an age public key", "age15qzwezd5aeeu2ymdgn3uq2uplh0yfty24xu264pz952wr9k5dc9qam95l2\n", ContentSecret::none},
        {"age's key inside a line", "echo AGE-SECRET-KEY-1QYQSZ > key\n", ContentSecret::none},
        {"an OpenVPN configuration", "client\nremote vpn 1194\nca ca.crt\n", ContentSecret::none},
        {"a WireGuard peer's public key", "[Peer]\nPublicKey = AuJTsVCN=\n", ContentSecret::none},
        {"PrivateKey outside [Interface]", "[Peer]\nPrivateKey = UBHeWww=\n", ContentSecret::none},
        {"PrivateKey before any section", "PrivateKey = UBHeWww=\n[Interface]\n", ContentSecret::none},
        {"an INI [Interface] with other keys", "[Interface]\nPrivateKeyFile = /etc/k\nName = x\n",
         ContentSecret::none},
        {"KeePass's first signature alone", std::string("\x03\xD9\xA2\x9A\x00\x00\x00\x00", 8), ContentSecret::none},
        {"a Mach-O that begins like a JKS", std::string("\xFE\xED\xFA\xCE\0\0\0\0", 8), ContentSecret::none},
        {"empty", "", ContentSecret::none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(secretInPage(c.page), c.found) << c.name;
}

// A Java runtime's own trust store stays readable by every user that runs
// Java; every other secret is kept.
TEST(SecretContent, KeptForContentAndName)
{
    struct Case { ContentSecret found; const char *name; bool kept; };
    const Case cases[] = {
        {ContentSecret::javaTrustStore, "cacerts", false},
        {ContentSecret::javaTrustStore, "jssecacerts", false},
        {ContentSecret::javaTrustStore, "truststore.jks", true},
        {ContentSecret::javaKeyStore, "cacerts", true},
        {ContentSecret::privateKey, "cacerts", true},
        {ContentSecret::keePassDatabase, "db.kdbx", true},
        {ContentSecret::none, "notes.txt", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keptForContent(c.found, c.name), c.kept) << c.name;
}

// An OpenVPN configuration names the files that hold its passwords; the
// page gives them whatever else it shows, and no other line does.
TEST(SecretContent, FilesNamedForAPassword)
{
    struct Case { const char *line; const char *file; };
    const Case cases[] = {
        {"auth-user-pass auth.txt", "auth.txt"},
        {"auth-user-pass\t/etc/openvpn/client/login.conf  # user and password", "/etc/openvpn/client/login.conf"},
        {"askpass \"key pass.txt\"", "key pass.txt"},
        {"askpass 'pass' ;passphrase of client.key", "pass"},
        {"http-proxy proxy.lan 3128 proxy-auth.txt basic", "proxy-auth.txt"},
        {"management 127.0.0.1 7505 mgmt-pw", "mgmt-pw"},
        {"management /run/openvpn.sock unix mgmt-pw", "mgmt-pw"},
        // what names no file
        {"auth-user-pass", ""},
        {"auth-user-pass stdin", ""},
        {"http-proxy proxy.lan 3128 auto", ""},
        {"http-proxy proxy.lan 3128", ""},
        {"http-proxy proxy.lan port auth.txt", ""},
        {"management 127.0.0.1 7505", ""},
        {"auth-user-pass-verify /etc/openvpn/check.sh via-file", ""},
        {"auth-user-pass one two", ""},
        {"auth-user-pass \"auth.txt", ""},
        {"auth-user-pass \"\"", ""},
        {"auth-user-pass a\\ b", ""},
        {"askpass= pass", ""},
        {"Askpass pass", ""},
        {"# auth-user-pass auth.txt", ""},
        {"secret ta.key", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fileNamedForPassword(c.line), c.file) << c.line;

    NamedFiles named;
    const std::string profile = "client\r\ndev tun\n  auth-user-pass auth.txt  \n<key>\n" + pem +
                                "</key>\naskpass key.pass\nmanagement 127.0.0.1 7505 mgmt-pw\n";
    EXPECT_EQ(secretInPage(profile, false, &named), ContentSecret::privateKey);
    EXPECT_EQ(named, (NamedFiles{"auth.txt", "key.pass", "mgmt-pw"}));
    named.clear();
    EXPECT_EQ(secretInPage("remote vpn 1194\nauth-user-pass auth.txt\n", true, &named), ContentSecret::none);
    EXPECT_EQ(named, NamedFiles{"auth.txt"});
    // A page names only so many.
    named.clear();
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += "askpass p" + std::to_string(i) + "\n";
    secretInPage(many, false, &named);
    EXPECT_EQ(named.size(), mostNamedFiles);
}
