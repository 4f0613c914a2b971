// What kthelper makes of a regular file's first page: a program by its first
// bytes whatever its name says, a secret whatever its name says, and a
// private key wherever its header line stands in the page, also when the
// page ends exactly at that line.
#include "common/fuzz_check.h"
#include "platform_core/secret_content.h"
#include "reset_helper/item_classifier.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

const unsigned char *bytesOf(std::string_view text)
{
    return reinterpret_cast<const unsigned char *>(text.data());
}

// What the name of a file may say of it.
const TypeVerdict byNames[] = {
    {itemTypeValues::regularFile, true},    // no type: the content decides
    {itemTypeValues::regularFile, false},   // a document
    {itemTypeValues::pythonScript, false},
    {itemTypeValues::executable, false},
};

constexpr std::string_view keyHeaders[] = {
    "-----BEGIN RSA PRIVATE KEY-----",  "-----BEGIN OPENSSH PRIVATE KEY-----",
    "-----BEGIN PRIVATE KEY-----",      "-----BEGIN ENCRYPTED PRIVATE KEY-----",
    "-----BEGIN EC PRIVATE KEY-----",   "-----BEGIN PGP PRIVATE KEY BLOCK-----",
    "PuTTY-User-Key-File-3: ssh-ed25519",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view page(reinterpret_cast<const char *>(data), std::min(size, pcore::firstPageBytes));

    const bool program = isExecutableSignature(bytesOf(page), page.size());
    const bool script = page.substr(0, 2) == "#!";
    const pcore::ContentSecret secret = fileKindFor(byNames[0], bytesOf(page), page.size()).secret;
    for (const TypeVerdict &byName : byNames) {
        const FileKind kind = fileKindFor(byName, bytesOf(page), page.size());
        if (program)
            FUZZ_REQUIRE(kind.kind == itemTypeValues::executable);
        else if (script)
            FUZZ_REQUIRE(kind.kind == itemTypeValues::shellScript);
        else
            FUZZ_REQUIRE(kind.kind == (byName.contentDecides ? itemTypeValues::regularFile : byName.kind));
        FUZZ_REQUIRE(kind.secret == secret);
    }
    // Where a password in text counts too, every other secret is found as
    // before; a password only where it counts.
    const pcore::ContentSecret asked = pcore::secretInPage(page, true);
    if (secret != pcore::ContentSecret::none)
        FUZZ_REQUIRE(asked == secret);
    else
        FUZZ_REQUIRE(asked == pcore::ContentSecret::none || asked == pcore::ContentSecret::credential);
    FUZZ_REQUIRE(secret != pcore::ContentSecret::credential);
    // Every secret is kept private under a name of its own.
    if (secret != pcore::ContentSecret::none)
        FUZZ_REQUIRE(pcore::keptForContent(secret, "fuzz.key"));

    // The text of the page (up to a NUL, which ends what is looked at),
    // cut from its start so that a key's header line after it ends the page.
    const std::string_view header = keyHeaders[size % std::size(keyHeaders)];
    const std::string_view lineEnd = size % 2 ? "\r\n" : "\n";
    std::string_view text = page.substr(0, page.find('\0'));
    const std::size_t room = pcore::firstPageBytes - header.size() - lineEnd.size();
    if (text.size() > room)
        text.remove_prefix(text.size() - room);
    const std::string keyed = std::string(text) + std::string(lineEnd) + std::string(header);
    FUZZ_REQUIRE(keyed.size() <= pcore::firstPageBytes);
    FUZZ_REQUIRE(fileKindFor(byNames[1], bytesOf(keyed), keyed.size()).secret != pcore::ContentSecret::none);

    // The files a page names as holding a password change nothing else it
    // shows; each is a word of its text, and only a text names any.
    pcore::NamedFiles named;
    FUZZ_REQUIRE(pcore::secretInPage(page, true, &named) == asked);
    FUZZ_REQUIRE(named.size() <= pcore::mostNamedFiles);
    const std::string_view whole = page.substr(0, page.find('\0'));
    for (const std::string &name : named) {
        FUZZ_REQUIRE(!name.empty());
        FUZZ_REQUIRE(name.find_first_of(std::string_view("\n\r\\\0", 4)) == std::string::npos);
        FUZZ_REQUIRE(whole.find(name) != std::string_view::npos);
    }
    if (program || script)
        FUZZ_REQUIRE(fileKindFor(byNames[0], bytesOf(page), page.size()).named.empty());
    // A line that names one, added to the text, is found.
    constexpr std::string_view naming = "auth-user-pass fuzz.pass";
    std::string_view before = page.substr(0, page.find('\0'));
    const std::size_t space = pcore::firstPageBytes - naming.size() - 2 * lineEnd.size();
    if (before.size() > space)
        before.remove_prefix(before.size() - space);
    const std::string withName = std::string(before) + std::string(lineEnd) + std::string(naming) + std::string(lineEnd);
    named.clear();
    const pcore::ContentSecret found = pcore::secretInPage(withName, false, &named);
    if (found != pcore::ContentSecret::keePassDatabase && found != pcore::ContentSecret::javaKeyStore &&
        found != pcore::ContentSecret::javaTrustStore)
        FUZZ_REQUIRE(named.size() == pcore::mostNamedFiles || (!named.empty() && named.back() == "fuzz.pass"));
    return 0;
}
