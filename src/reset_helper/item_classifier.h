// Which kind an entry of a mapped tree is, and which permission value it gets.
#pragma once

#include "platform_core/secret_content.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

enum class itemTypeValues : int {
    folder = 0,        // 0755
    executable = 1,    // 0755
    alias = 2,         // 0755, a symbolic link; never given a mode
    regularFile = 3,   // 0644
    shellScript = 4,   // 0755
    pythonScript = 5,  // 0755
};

// 0755 or 0644; what is kept private (platform_core/private_names.h) 0700
// or 0600.
mode_t permissionsFor(itemTypeValues kind, bool keptPrivate = false);
// Whether the permission bits of `mode` are a mode permissionsFor gives.
bool isResetMode(mode_t mode);

struct TypeVerdict {
    itemTypeValues kind = itemTypeValues::regularFile;
    bool contentDecides = false;   // the type says nothing: the first bytes decide
    bool credentials = false;      // its place is one where a password in text is a secret
    bool secrets = true;           // its place is one where any secret its content shows counts (not usr/)
};

// Verdict for a file's type identifier (not a folder or a link).
TypeVerdict verdictForType(const std::string &identifier);

// True when the first bytes are a Mach-O, universal-binary or ELF signature
// (only a full four bytes can match).
bool isExecutableSignature(const unsigned char *bytes, std::size_t size);

// The kind the first bytes of an untyped regular file give: `executable` for a
// signature above, `shellScript` for a file that starts with "#!", otherwise
// `regularFile`.
itemTypeValues kindForContent(const unsigned char *bytes, std::size_t size);

// The kind of a regular file: a program by its first bytes (kindForContent)
// whatever its name says; otherwise the kind its name's type gives.
itemTypeValues kindForFile(const TypeVerdict &byName, const unsigned char *bytes, std::size_t size);

// What a regular file is, by its name and its first page.
struct FileKind {
    itemTypeValues kind = itemTypeValues::regularFile;
    // A secret its content shows (platform_core/secret_content.h), or none;
    // whether that keeps it private depends on its name too (keptForContent).
    pcore::ContentSecret secret = pcore::ContentSecret::none;
    // The files it names as holding a password (an OpenVPN configuration's
    // "auth-user-pass FILE"), where a secret its content shows counts.
    pcore::NamedFiles named;
};
// The same from the file's first page (at most pcore::firstPageBytes); a
// password in text counts where `byName` asks, in no program.
FileKind fileKindFor(const TypeVerdict &byName, const unsigned char *page, std::size_t size);
