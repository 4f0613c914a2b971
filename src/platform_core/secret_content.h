// Secrets known by what a file holds, from its first page alone (the one
// read that also tells programs by their first bytes): private keys of
// every format, age identities, OpenVPN keys, WireGuard configurations,
// KeePass databases, Java key stores and, where asked (in configuration
// places), passwords and tokens in text. No read goes beyond the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pcore {

// A regular file's content is read this far, once, to tell programs (their
// first bytes) and secrets.
constexpr std::size_t firstPageBytes = 4096;

// What a first page shows a file to be, when that is a secret.
enum class ContentSecret {
    none,
    privateKey,        // a line that opens a private key (PEM, OpenSSH, PKCS#8, PGP, PuTTY)
    ageIdentity,       // a line "AGE-SECRET-KEY-1..." (age-keygen)
    openVpnKey,        // a line "-----BEGIN OpenVPN ... key-----" (openvpn --genkey)
    wireGuardConfig,   // an "[Interface]" section with a "PrivateKey" (wg-quick)
    keePassDatabase,   // KeePass 1 (.kdb) or 2 (.kdbx) magic numbers
    javaKeyStore,      // JKS (0xFEEDFEED) or JCEKS (0xCECECECE) with a key, or not all certificates in the page
    javaTrustStore,    // a JKS or JCEKS whose entries in the page are all trusted certificates
    otherKey,          // another program's secret key: tor's ("== ed25519v1-secret: type0 =="), DNSSEC's
                       // ("Private-key-format:"), minisign's and signify's ("untrusted comment: ... secret
                       // key"), borg's ("BORG_KEY ")
    credential,        // a password, secret, passphrase, pre-shared key or token in text (asked only)
};

// The files a page names as holding a password, each as written: a path
// relative to the folder of the file the page is of, or absolute.
using NamedFiles = std::vector<std::string>;
// At most this many are taken from a page.
constexpr std::size_t mostNamedFiles = 8;

// What the first page of a regular file shows it to be. Lines of text are
// looked at whole, after a UTF-8 byte-order mark and without the blanks
// around them, ended by a line feed, a carriage return or both; a NUL ends
// the text. Binary stores are known by their magic numbers. With
// `credentials`, also a line that gives a password or token
// (lineGivesCredential). With `named`, the files its lines name as holding
// a password (fileNamedForPassword) are added to it, whatever else the page
// shows.
ContentSecret secretInPage(std::string_view page, bool credentials = false, NamedFiles *named = nullptr);

// The file that a line of an OpenVPN configuration (without the blanks
// around it) names as holding a password, or nothing:
//   auth-user-pass FILE              its user name and password
//   askpass FILE                     the passphrase of its private key
//   http-proxy HOST PORT FILE [HOW]  the proxy's user name and password
//   management HOST PORT FILE        the password of its management port
// A name in single or double quotes is taken without them; "stdin",
// "auto" and "auto-nct" name no file, and neither does a name with a
// backslash (an escape OpenVPN reads), or a line with more words after it.
std::string_view fileNamedForPassword(std::string_view line);

// Whether a line (without the blanks around it) gives a credential, in one
// of the forms configuration files write them; no comment does ('#', ';',
// "//", and "--" with a blank after it):
//   an assignment ("=" or ":") of a single value (a word, or one quoted
//     string) to a name that ends in password, passwd, passphrase, secret,
//     psk, token or dbpass, or whose last word is pass ("smtp_pass"); not "passwd"
//     alone (nsswitch.conf's "passwd: files"), nor a value that is a yes or
//     no, a path, or a variable ("$PASS", "%(pass)s", "{{ pass }}", "<pass>")
//   a netrc line: "machine HOST ... password WORD", or "password WORD" on
//     a line of its own after a line that began with "machine"
//     (`afterMachine`, kept from line to line)
//   a quoted secret: secret "..." (named's rndc.key and TSIG keys)
//   a password in a URL: scheme://user:password@host
bool lineGivesCredential(std::string_view line, bool &afterMachine);

// Whether a file named `name` whose first page shows `found` is kept
// private: every secret, except a Java trust store that a Java runtime
// reads for every user under its own name ("cacerts", "jssecacerts").
bool keptForContent(ContentSecret found, std::string_view name);

// What a line about a file kept for its content says of it: "holds a
// private key", "is a KeePass database", ...
std::string_view contentSecretText(ContentSecret found);

} // namespace pcore
