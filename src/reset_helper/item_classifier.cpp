/*
 * Decides a mapped entry's kind from its type identifier and, for a regular file, its first bytes,
 * and maps kinds to reset permission values. verdictForType gives a verdict cached per thread from
 * the name's type; kindForFile lets a program or "#!" signature override it, or uses content alone
 * when the type decides nothing; fileKindFor adds the secret scan of the first page where the
 * verdict allows it.
 */
#include "reset_helper/item_classifier.h"

#include "platform_core/secret_content.h"
#include "utilities/types.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_map>

mode_t permissionsFor(itemTypeValues kind, bool keptPrivate)
{
    // Only a regular file gets the non-executable 0644 or 0600; every other kind, folders and
    // scripts alike, gets 0755 or 0700.
    if (kind == itemTypeValues::regularFile)
        return keptPrivate ? 0600 : 0644;
    return keptPrivate ? 0700 : 0755;
}

bool isResetMode(mode_t mode)
{
    // The four modes are 0755, 0700, 0644 and 0600; only the low 12 bits are compared, so file
    // type bits don't matter, but a set-id or sticky bit makes a mode match none.
    for (const itemTypeValues kind : {itemTypeValues::folder, itemTypeValues::regularFile})
        for (const bool keptPrivate : {false, true})
            if ((mode & 07777) == permissionsFor(kind, keptPrivate))
                return true;
    return false;
}

TypeVerdict verdictForType(const std::string &identifier)
{
    // A tree holds few distinct types; each is worked out once in each
    // thread (the engine's workers ask for files replaced since the read).
    static thread_local std::unordered_map<std::string, TypeVerdict> cache;
    auto it = cache.find(identifier);
    if (it != cache.end())
        return it->second;

    TypeVerdict verdict;
    // Order matters: an identifier that conforms to several is taken by the first test, executable
    // before scripts. Only when none match can content decide, for a type with no description or
    // one equal to public.data, ignoring case.
    if (TAV2020::UTTypeConformsTo(identifier, {"public.unix-executable"}))
        verdict.kind = itemTypeValues::executable;
    else if (TAV2020::UTTypeConformsTo(identifier, {"public.python-script"}))
        verdict.kind = itemTypeValues::pythonScript;
    else if (TAV2020::UTTypeConformsTo(identifier, {"public.shell-script"}))
        verdict.kind = itemTypeValues::shellScript;
    else
        verdict.contentDecides = TAV2020::UTTypeCopyDescription(identifier).empty() ||
                                 strcasecmp(identifier.c_str(), "public.data") == 0;
    cache.emplace(identifier, verdict);
    return verdict;
}

bool isExecutableSignature(const unsigned char *bytes, std::size_t size)
{
    if (size < 4)
        return false;
    // Mach-O (both byte orders, 32 and 64 bits), universal binaries, ELF.
    static constexpr unsigned char signatures[][4] = {
        {0xCE, 0xFA, 0xED, 0xFE}, {0xCF, 0xFA, 0xED, 0xFE}, {0xFE, 0xED, 0xFA, 0xCE}, {0xFE, 0xED, 0xFA, 0xCF},
        {0xCA, 0xFE, 0xBA, 0xBE}, {0xCA, 0xFE, 0xBA, 0xBF}, {0xBE, 0xBA, 0xFE, 0xCA}, {0xBF, 0xBA, 0xFE, 0xCA},
        {0x7F, 'E', 'L', 'F'},
    };
    for (const auto &signature : signatures) {
        if (std::memcmp(bytes, signature, sizeof signature) == 0)
            return true;
    }
    return false;
}

itemTypeValues kindForContent(const unsigned char *bytes, std::size_t size)
{
    if (isExecutableSignature(bytes, size))
        return itemTypeValues::executable;
    // The program signatures are checked first; a "#!" start counts as a shell script whatever
    // interpreter it names.
    if (size >= 2 && bytes[0] == '#' && bytes[1] == '!')
        return itemTypeValues::shellScript;
    return itemTypeValues::regularFile;
}

itemTypeValues kindForFile(const TypeVerdict &byName, const unsigned char *bytes, std::size_t size)
{
    const itemTypeValues byContent = kindForContent(bytes, size);
    // Content wins when it finds a program or script, and also when the name's type decides
    // nothing: a file typed as a Python script that starts with "#!" becomes a shell script.
    if (byContent != itemTypeValues::regularFile || byName.contentDecides)
        return byContent;
    return byName.kind;
}

FileKind fileKindFor(const TypeVerdict &byName, const unsigned char *page, std::size_t size)
{
    const itemTypeValues kind = kindForFile(byName, page, size);
    FileKind found{kind, pcore::ContentSecret::none, {}};
    if (!byName.secrets)
        return found;
    // A program names no file for its password: only a text's lines do.
    const bool text = kind == itemTypeValues::regularFile;
    found.secret = pcore::secretInPage(std::string_view(reinterpret_cast<const char *>(page), size),
                                       byName.credentials && text, text ? &found.named : nullptr);
    return found;
}
