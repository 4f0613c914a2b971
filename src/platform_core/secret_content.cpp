#include "platform_core/secret_content.h"

#include <algorithm>
#include <cstdint>

namespace pcore {

namespace {

bool startsWith(std::string_view text, std::string_view head)
{
    return text.substr(0, head.size()) == head;
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The line without blanks (spaces and tabs) around it.
std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// Whether the line opens a private key (OpenSSL, OpenSSH, PKCS#8, encrypted
// or not; PGP; PuTTY).
bool opensPrivateKey(std::string_view line)
{
    constexpr std::string_view putty = "PuTTY-User-Key-File-", pgp = "-----BEGIN PGP PRIVATE KEY BLOCK-----",
                               begin = "-----BEGIN ", end = "PRIVATE KEY-----";
    if (startsWith(line, putty) || line == pgp)
        return true;
    if (line.size() < begin.size() + end.size() || !startsWith(line, begin) || !endsWith(line, end))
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
    return startsWith(line, begin) && (endsWith(line, end) || endsWith(line, endV1));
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
    if (startsWith(line, "== ") && endsWith(line, " ==")) {
        const std::string_view tag = line.substr(3, line.size() - 6);
        return tag.find("-secret: ") != std::string_view::npos || startsWith(tag, "c25519v1: ") ||
               startsWith(tag, "Boxed ");
    }
    return startsWith(line, "Private-key-format: ") ||   // DNSSEC (dnssec-keygen)
           (startsWith(line, "untrusted comment: ") && endsWith(line, "secret key")) ||   // minisign, signify
           startsWith(line, "BORG_KEY ");
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerWord)
{
    if (text.size() != lowerWord.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lowerWord[i])
            return false;
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view lowerWord)
{
    return text.size() >= lowerWord.size() && equalsIgnoringCase(text.substr(text.size() - lowerWord.size()), lowerWord);
}

bool isNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// Whether a name of an assignment names a credential.
bool namesCredential(std::string_view name)
{
    // Quotes around it (JSON, YAML), a shell's "export ".
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    if (startsWith(name, "export "))
        name.remove_prefix(7);
    // A name of words (Samba's "unix password sync"): its last word counts.
    if (const std::size_t blank = name.find_last_of(" \t"); blank != std::string_view::npos)
        name = name.substr(blank + 1);
    if (name.empty())
        return false;
    for (const char c : name)
        if (!isNameByte(c))
            return false;
    if (equalsIgnoringCase(name, "passwd"))
        return false;
    for (const std::string_view word : {"password", "passwd", "passphrase", "secret", "psk", "token"})
        if (endsWithIgnoringCase(name, word))
            return true;
    if (equalsIgnoringCase(name, "pass"))
        return true;
    // "smtp_pass", "auth-pass", dbconfig-common's "dbc_dbpass"; not "bypass".
    if (endsWithIgnoringCase(name, "dbpass"))
        return true;
    if (name.size() < 5 || !endsWithIgnoringCase(name, "pass"))
        return false;
    const char before = name[name.size() - 5];
    return before == '_' || before == '-' || before == '.';
}

// Whether an assigned value is one word or one quoted string, and no
// yes or no, path or variable.
bool isSecretValue(std::string_view value)
{
    value = trimmed(value);
    while (!value.empty() && (value.back() == ',' || value.back() == ';'))
        value.remove_suffix(1);
    value = trimmed(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
        const std::size_t close = value.find(value.front(), 1);
        if (close == std::string_view::npos || trimmed(value.substr(close + 1)).size() != 0)
            return false;
        value = value.substr(1, close - 1);
    } else {
        // An inline comment ends the value.
        for (const std::string_view comment : {" #", "\t#", " ;", "\t;"})
            if (const std::size_t at = value.find(comment); at != std::string_view::npos)
                value = trimmed(value.substr(0, at));
        if (value.find_first_of(" \t") != std::string_view::npos)
            return false;
    }
    if (value.empty())
        return false;
    switch (value.front()) {
    case '$': case '%': case '{': case '<': case '/': case '@': case '!': case '~': case '*':
        return false;
    default:
        break;
    }
    for (const std::string_view word : {"yes", "no", "true", "false", "on", "off", "none", "null", "nil", "required",
                                        "optional", "prompt", "ask"})
        if (equalsIgnoringCase(value, word))
            return false;
    return true;
}

// Whether the line holds "scheme://user:password@host" with a password.
bool urlGivesPassword(std::string_view line)
{
    for (std::size_t at = line.find("://"); at != std::string_view::npos; at = line.find("://", at + 3)) {
        const std::string_view rest = line.substr(at + 3);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/ \t\"'<>"));
        const std::size_t atSign = authority.rfind('@');
        if (atSign == std::string_view::npos)
            continue;
        const std::size_t colon = authority.substr(0, atSign).find(':');
        if (colon == std::string_view::npos || colon + 1 == atSign)
            continue;
        const char first = authority[colon + 1];
        if (first != '$' && first != '{' && first != '%' && first != '<' && first != '*')
            return true;
    }
    return false;
}

// The words of a line, split at blanks.
template <typename Each>
void forEachWord(std::string_view line, Each each)
{
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return;
        line.remove_prefix(start);
        const std::size_t end = line.find_first_of(" \t");
        if (!each(line.substr(0, end)))
            return;
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    }
}

// A netrc line: "machine HOST login USER password WORD", "default ...".
bool netrcGivesPassword(std::string_view line, bool &afterMachine)
{
    bool first = true, machine = false, password = false, found = false;
    forEachWord(line, [&](std::string_view word) {
        if (first) {
            machine = word == "machine" || word == "default";
            if (machine)
                afterMachine = true;
            // "password WORD" alone, below a machine line.
            else if (!afterMachine || word != "password")
                return false;
            first = false;
            password = !machine;
            return true;
        }
        if (password) {
            found = true;
            return false;
        }
        password = word == "password";
        return true;
    });
    return found;
}

// secret "...": at the line's start or after a '{' or ';'.
bool quotedSecret(std::string_view line)
{
    for (std::size_t at = line.find("secret"); at != std::string_view::npos; at = line.find("secret", at + 6)) {
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t' && line[at - 1] != '{' && line[at - 1] != ';')
            continue;
        const std::string_view rest = trimmed(line.substr(at + 6));
        if (rest.size() > 2 && rest.front() == '"' && rest.find('"', 1) != std::string_view::npos &&
            rest.find('"', 1) > 1)
            return true;
    }
    return false;
}

ContentSecret binarySecret(std::string_view page)
{
    constexpr std::string_view keePass = "\x03\xD9\xA2\x9A", jks = "\xFE\xED\xFE\xED", jceks = "\xCE\xCE\xCE\xCE";
    // KeePass 2 (0xB54BFB67), its pre-releases (0xB54BFB66) and KeePass 1
    // (0xB54BFB65), little-endian after the first signature.
    if (startsWith(page, keePass) && page.size() >= 8 && page.substr(5, 3) == "\xFB\x4B\xB5" &&
        (page[4] == '\x65' || page[4] == '\x66' || page[4] == '\x67'))
        return ContentSecret::keePassDatabase;
    if (startsWith(page, jks) || startsWith(page, jceks))
        return javaStore(page);
    return ContentSecret::none;
}

// The next word of an OpenVPN line, in quotes or not (without them), and
// the rest of the line after it; false when there is none or it is not
// closed, or holds a backslash.
bool nextWord(std::string_view &line, std::string_view &word)
{
    line = trimmed(line);
    if (line.empty())
        return false;
    std::size_t end = 0;
    if (line.front() == '"' || line.front() == '\'') {
        const std::size_t close = line.find(line.front(), 1);
        if (close == std::string_view::npos)
            return false;
        word = line.substr(1, close - 1);
        end = close + 1;
        if (end < line.size() && line[end] != ' ' && line[end] != '\t')
            return false;
    } else {
        end = std::min(line.find_first_of(" \t"), line.size());
        word = line.substr(0, end);
    }
    line.remove_prefix(end);
    return word.find('\\') == std::string_view::npos;
}

bool isPort(std::string_view word)
{
    return !word.empty() && word.size() <= 5 && word.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string_view fileNamedForPassword(std::string_view line)
{
    // Most lines open with none of the names: passed over at once.
    if (!startsWith(line, "auth-user-pass") && !startsWith(line, "askpass") && !startsWith(line, "http-proxy") &&
        !startsWith(line, "management"))
        return {};
    std::string_view directive, word, file;
    if (!nextWord(line, directive))
        return {};
    // The words before the file, and how many may follow it.
    int before = 0, after = 0;
    if (directive == "auth-user-pass" || directive == "askpass") {
    } else if (directive == "http-proxy") {
        before = 2;
        after = 1;
    } else if (directive == "management") {
        before = 2;
    } else {
        return {};
    }
    for (int i = 0; i < before; ++i) {
        if (!nextWord(line, word) || word.empty())
            return {};
        if (i == 1 && !isPort(word) && !(directive == "management" && word == "unix"))
            return {};
    }
    if (!nextWord(line, file) || file.empty() || file == "stdin" || file == "auto" || file == "auto-nct")
        return {};
    for (int i = 0;; ++i) {
        const std::string_view rest = trimmed(line);
        // A comment ends the line.
        if (rest.empty() || rest.front() == '#' || rest.front() == ';')
            return file;
        if (i == after || !nextWord(line, word))
            return {};
    }
}

bool lineGivesCredential(std::string_view line, bool &afterMachine)
{
    line = trimmed(line);
    // A Lua or SQL comment is "--" and a blank ("--password=x" is an option).
    if (line.empty() || line.front() == '#' || line.front() == ';' || startsWith(line, "//") || line == "--" ||
        startsWith(line, "-- ") || startsWith(line, "--\t"))
        return false;
    if (netrcGivesPassword(line, afterMachine) || quotedSecret(line) || urlGivesPassword(line))
        return true;
    const std::size_t separator = line.find_first_of("=:");
    if (separator == std::string_view::npos || separator == 0)
        return false;
    // "name: value" (YAML), "name = value", "name=value"; not "name:=" or "==".
    std::string_view value = line.substr(separator + 1);
    if (!value.empty() && (value.front() == '=' || value.front() == ':'))
        return false;
    return namesCredential(trimmed(line.substr(0, separator))) && isSecretValue(value);
}

ContentSecret secretInPage(std::string_view page, bool credentials, NamedFiles *named)
{
    if (const ContentSecret binary = binarySecret(page); binary != ContentSecret::none)
        return binary;
    // Only text can hold the rest: a NUL ends what is looked at.
    std::string_view text = page.substr(0, page.find('\0'));
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (startsWith(text, bom))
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
            if (startsWith(line, "AGE-SECRET-KEY-1"))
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
