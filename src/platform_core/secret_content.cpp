#include "platform_core/secret_content.h"
#include "platform_core/secret_text.h"

#include <algorithm>
#include <cstdint>

namespace pcore {

using namespace secret_text;

namespace {

// Whether the line opens a private key (OpenSSL, OpenSSH, PKCS#8, encrypted
// or not; PGP; PuTTY).
bool opensPrivateKey(std::string_view line)
{
    constexpr std::string_view putty = "PuTTY-User-Key-File-", pgp = "-----BEGIN PGP PRIVATE KEY BLOCK-----",
                               begin = "-----BEGIN ", end = "PRIVATE KEY-----";
    if (line.starts_with(putty) || line == pgp)
        return true;
    if (line.size() < begin.size() + end.size() || !line.starts_with(begin) || !line.ends_with(end))
        return false;
    // "RSA ", "EC ", "OPENSSH ", "ENCRYPTED ", or nothing.
    for (const char c : line.substr(begin.size(), line.size() - begin.size() - end.size()))
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '))
            return false;
    return true;
}

// OpenVPN's keys: "-----BEGIN OpenVPN Static key V1-----", "-----BEGIN
// OpenVPN tls-crypt-v2 server key-----", ...
bool opensOpenVpnKey(std::string_view line)
{
    constexpr std::string_view begin = "-----BEGIN OpenVPN ", end = " key-----", endV1 = " key V1-----";
    return line.starts_with(begin) && (line.ends_with(end) || line.ends_with(endV1));
}

// A line of a WireGuard configuration as wg(8) reads it: blanks anywhere do
// not count, nor does what follows a '#', and names match in any case.
bool isConfigLine(std::string_view line, std::string_view want)
{
    std::size_t at = 0;
    for (const char c : line) {
        if (c == '#')
            break;
        if (c == ' ' || c == '\t')
            continue;
        if (at < want.size() && lower(c) == want[at]) {
            ++at;
            continue;
        }
        return at == want.size() && want.back() == '=';
    }
    return at == want.size();
}

// Reads the big-endian number of `size` bytes at `at`; false past the page.
bool number(std::string_view page, std::size_t at, std::size_t size, std::uint64_t &out)
{
    if (at + size > page.size())
        return false;
    out = 0;
    for (std::size_t i = 0; i < size; ++i)
        out = (out << 8) | static_cast<unsigned char>(page[at + i]);
    return true;
}

// A JKS or JCEKS: a key store as soon as an entry in the page is a key (or
// of a kind not known), a trust store while every entry in it is a trusted
// certificate.
ContentSecret javaStore(std::string_view page)
{
    constexpr std::uint64_t trustedCertificate = 2;
    std::uint64_t version = 0, count = 0;
    if (!number(page, 4, 4, version) || !number(page, 8, 4, count))
        return ContentSecret::javaKeyStore;
    std::size_t at = 12;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t tag = 0, length = 0;
        if (!number(page, at, 4, tag))
            break;
        if (tag != trustedCertificate)
            return ContentSecret::javaKeyStore;
        // The alias, the date, the certificate's type (version 2) and the certificate.
        at += 4;
        if (!number(page, at, 2, length))
            break;
        at += 2 + length + 8;
        if (version == 2) {
            if (!number(page, at, 2, length))
                break;
            at += 2 + length;
        }
        if (!number(page, at, 4, length))
            break;
        at += 4 + length;
    }
    return ContentSecret::javaTrustStore;
}

// Another program's secret key, by its first line.
bool opensOtherKey(std::string_view line)
{
    // tor: "== ed25519v1-secret: type0 ==", "== c25519v1: onion ==", "== Boxed Ed25519 key: master =="
    if (line.starts_with("== ") && line.ends_with(" ==")) {
        const std::string_view tag = line.substr(3, line.size() - 6);
        return tag.find("-secret: ") != std::string_view::npos || tag.starts_with("c25519v1: ") ||
               tag.starts_with("Boxed ");
    }
    return line.starts_with("Private-key-format: ") ||   // DNSSEC (dnssec-keygen)
           (line.starts_with("untrusted comment: ") && line.ends_with("secret key")) ||   // minisign, signify
           line.starts_with("BORG_KEY ");
}


ContentSecret binarySecret(std::string_view page)
{
    constexpr std::string_view keePass = "\x03\xD9\xA2\x9A", jks = "\xFE\xED\xFE\xED", jceks = "\xCE\xCE\xCE\xCE";
    // KeePass 2 (0xB54BFB67), its pre-releases (0xB54BFB66) and KeePass 1
    // (0xB54BFB65), little-endian after the first signature.
    if (page.starts_with(keePass) && page.size() >= 8 && page.substr(5, 3) == "\xFB\x4B\xB5" &&
        (page[4] == '\x65' || page[4] == '\x66' || page[4] == '\x67'))
        return ContentSecret::keePassDatabase;
    if (page.starts_with(jks) || page.starts_with(jceks))
        return javaStore(page);
    return ContentSecret::none;
}

} // namespace

ContentSecret secretInPage(std::string_view page, bool credentials, NamedFiles *named)
{
    if (const ContentSecret binary = binarySecret(page); binary != ContentSecret::none)
        return binary;
    // Only text can hold the rest: a NUL ends what is looked at.
    std::string_view text = page.substr(0, page.find('\0'));
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom))
        text.remove_prefix(bom.size());
    bool inInterface = false, afterMachine = false, credential = false;
    // The first key found; the page is looked at further only for the
    // files it names.
    ContentSecret key = ContentSecret::none;
    // Lines end at a line feed (found with memchr, fast); a carriage return
    // inside one ends a line too (CR-only files), which is rare.
    std::string_view part;
    while (!text.empty() || !part.empty()) {
        if (part.empty()) {
            const std::size_t end = text.find('\n');
            part = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (part.empty())
                continue;
        }
        const std::size_t cr = part.find('\r');
        const std::string_view line = trimmed(part.substr(0, cr));
        part = cr == std::string_view::npos ? std::string_view() : part.substr(cr + 1);
        if (line.empty())
            continue;
        const char first = line.front();
        if (named && (first == 'a' || first == 'h' || first == 'm') && named->size() < mostNamedFiles)
            if (const std::string_view file = fileNamedForPassword(line); !file.empty())
                named->emplace_back(file);
        if (key != ContentSecret::none)
            continue;
        // A credential counts only if no key follows in the page.
        if (credentials && !credential)
            credential = lineGivesCredential(line, afterMachine);
        // A line's first byte says at once whether it can be one of them.
        switch (first) {
        case '-':
            if (opensPrivateKey(line))
                key = ContentSecret::privateKey;
            else if (opensOpenVpnKey(line))
                key = ContentSecret::openVpnKey;
            break;
        case 'P':
        case 'p':
            if (first == 'P' && opensPrivateKey(line))
                key = ContentSecret::privateKey;
            else if (first == 'P' && opensOtherKey(line))
                key = ContentSecret::otherKey;
            else if (inInterface && isConfigLine(line, "privatekey="))
                key = ContentSecret::wireGuardConfig;
            break;
        case 'A':
            if (line.starts_with("AGE-SECRET-KEY-1"))
                key = ContentSecret::ageIdentity;
            break;
        case '=':
        case 'u':
        case 'B':
            if (opensOtherKey(line))
                key = ContentSecret::otherKey;
            break;
        case '[':
            inInterface = isConfigLine(line, "[interface]");
            break;
        default:
            break;
        }
        if (key != ContentSecret::none && !named)
            return key;
    }
    if (key != ContentSecret::none)
        return key;
    return credential ? ContentSecret::credential : ContentSecret::none;
}

bool keptForContent(ContentSecret found, std::string_view name)
{
    if (found == ContentSecret::javaTrustStore)
        return name != "cacerts" && name != "jssecacerts";
    return found != ContentSecret::none;
}

std::string_view contentSecretText(ContentSecret found)
{
    switch (found) {
    case ContentSecret::none:
        break;
    case ContentSecret::privateKey:
        return "holds a private key";
    case ContentSecret::ageIdentity:
        return "holds an age secret key";
    case ContentSecret::openVpnKey:
        return "holds an OpenVPN key";
    case ContentSecret::wireGuardConfig:
        return "holds a WireGuard private key";
    case ContentSecret::keePassDatabase:
        return "is a KeePass database";
    case ContentSecret::javaKeyStore:
        return "is a Java key store";
    case ContentSecret::javaTrustStore:
        return "is a Java trust store";
    case ContentSecret::otherKey:
        return "holds a secret key";
    case ContentSecret::credential:
        return "holds a password or token";
    }
    return {};
}

} // namespace pcore
