// The rules a reset applies to paths it is given or meets: private names
// (a path matches by its last names, and whatever lies inside a private
// folder is private too), the modes kept for system names in their place,
// the system's own items (everything above one is one, and so is everything
// inside one but for the top folders that are refused only themselves), and
// the line naming an item left alone, whose quoted name reads back as the
// path; and a path's last name and parent, where it starts and ends.
#include "common/fuzz_check.h"
#include "platform_core/byte_path.h"
#include "platform_core/escaped_text.h"
#include "platform_core/private_names.h"
#include "platform_core/private_paths.h"
#include "platform_core/set_id_programs.h"
#include "platform_core/system_items.h"
#include "platform_core/tree_rules.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The top folders that are system items themselves, not what they hold.
bool refusedOnlyItself(std::string_view path)
{
    for (std::string_view top : {"/", "/var", "/home", "/opt", "/srv", "/mnt", "/media"})
        if (path == top)
            return true;
    return false;
}

// An empty folder, held open (removed at once: it stays empty).
int emptyFolder()
{
    static const int fd = [] {
        char name[] = "/tmp/path_rules.XXXXXX";
        if (!mkdtemp(name))
            return -1;
        const int held = open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        rmdir(name);
        return held;
    }();
    return fd;
}

// What the tables' fast paths decide, looked up plainly: every entry of
// the tables compared in turn.
bool endsWithAny(std::string_view path, const std::vector<std::string_view> &names)
{
    for (const std::string_view name : names)
        if (pcore::pathnames::endsWithNames(path, name))
            return true;
    return false;
}

bool insideByEachPart(std::string_view path, std::string_view place)
{
    for (std::size_t end = path.find('/', 1); end != std::string_view::npos; end = path.find('/', end + 1))
        if (pcore::pathnames::endsWithNames(path.substr(0, end), place))
            return true;
    return false;
}

struct PlainTables {
    std::vector<std::string_view> folders, files, extensions;
};

const PlainTables &plainTables()
{
    static const PlainTables tables = [] {
        PlainTables t;
        for (const pcore::SecretKind &kind : pcore::secretKindTable())
            if (kind.by == pcore::KnownBy::extension)
                t.extensions.insert(t.extensions.end(), kind.names.begin(), kind.names.end());
        t.folders = pcore::privateFolderTable();
        t.files = pcore::privateFileTable();
        for (const pcore::SystemSecret &secret : pcore::systemSecretTable())
            if (!secret.open)
                (secret.folder ? t.folders : t.files).push_back(secret.place);
        return t;
    }();
    return tables;
}

void fastPathsDecideAsPlainLooks(std::string_view path, std::string_view name)
{
    const PlainTables &plain = plainTables();
    FUZZ_REQUIRE(pcore::isPrivateFolderPath(path) == endsWithAny(path, plain.folders));
    FUZZ_REQUIRE(pcore::isPrivateFilePath(path) == (endsWithAny(path, plain.files) ||
                                                    (endsWithAny(path, plain.extensions) && pcore::contentCountsAt(path))));
    for (const std::string_view place : {"etc", "usr", "usr/local", "usr/local/etc", "var/lib", "var/spool",
                                         "etc/ssl/private", "etc/openvpn/*", "etc/ppp/*-secrets", "etc/", ""})
        FUZZ_REQUIRE(pcore::pathnames::isInside(path, place) == insideByEachPart(path, place));
    bool marker = false, debian = false, fixed = false;
    for (const std::string_view m : pcore::markerTable())
        marker = marker || name == m;
    for (const pcore::DebianMode &entry : pcore::debianModeTable())
        debian = debian || name == pcore::pathnames::lastName(entry.place);
    for (const pcore::SystemSecret &secret : pcore::systemSecretTable())
        fixed = fixed || (secret.fixedMode != 0 && pcore::pathnames::nameMatches(name, pcore::pathnames::lastName(secret.place)));
    FUZZ_REQUIRE(pcore::marksPrivateFolder(name) == marker);
    FUZZ_REQUIRE(pcore::mayHaveDebianMode(name) == debian);
    FUZZ_REQUIRE(pcore::mayHaveFixedMode(name) == fixed);
}

void privateNames(std::string_view path)
{
    const bool folder = pcore::isPrivateFolderPath(path);
    const bool file = pcore::isPrivateFilePath(path);
    const std::string deeper = "fuzz/" + std::string(path);
    if (folder) {
        FUZZ_REQUIRE(pcore::isInPrivateFolder(path));
        FUZZ_REQUIRE(pcore::isPrivateFolderPath(deeper));
    }
    if (file)
        FUZZ_REQUIRE(pcore::isPrivateFilePath(deeper));
    if (pcore::isInPrivateFolder(path))
        FUZZ_REQUIRE(pcore::isInPrivateFolder(std::string(path) + "/inside"));
    if (pcore::systemSecretAt(path))
        FUZZ_REQUIRE(folder || file);

    // A program keeps set-id bits only in a program place, and only bits it has.
    if (pcore::isInProgramPlace(path)) {
        FUZZ_REQUIRE(pcore::isInProgramPlace(deeper));
        FUZZ_REQUIRE(pcore::isInProgramPlace(std::string(path) + "/inside"));
    }
    for (const mode_t mode : {04755u, 02755u, 06755u, 04777u, 0755u}) {
        struct stat program {};
        program.st_mode = S_IFREG | mode;
        const mode_t kept = pcore::keptSetIdBits(program, true, path);
        FUZZ_REQUIRE((kept & ~(mode & 06000)) == 0);
        if (kept != 0)
            FUZZ_REQUIRE(pcore::isInProgramPlace(path) && (mode & 022) == 0);
        FUZZ_REQUIRE(pcore::keptSetIdBits(program, false, path) == 0);
    }
    // A secret in a file's content counts everywhere but below usr/.
    if (!pcore::isInUsr(path))
        FUZZ_REQUIRE(pcore::contentCountsAt(path));

    // Inside a system place stays inside, also in a copy of the system.
    if (pcore::isInSystemPlace(path)) {
        FUZZ_REQUIRE(pcore::isInSystemPlace(deeper));
        FUZZ_REQUIRE(pcore::isInSystemPlace(std::string(path) + "/inside"));
    }
    // The entry's name: the last name, without the slashes after it.
    std::string_view entry = path;
    while (entry.size() > 1 && entry.back() == '/')
        entry.remove_suffix(1);
    const std::size_t slash = entry.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
    fastPathsDecideAsPlainLooks(path, name);
    fastPathsDecideAsPlainLooks(path, path);
    // A marker that needs entries beside it marks no empty folder.
    if (pcore::marksPrivateFolderAt(emptyFolder(), name)) {
        FUZZ_REQUIRE(pcore::marksPrivateFolder(name));
        FUZZ_REQUIRE(name != "README" && name != "config");
    }
    // A home's own data is a dot-name, never "." or "..".
    if (pcore::isHomeDataName(name))
        FUZZ_REQUIRE(name.size() > 1 && name.front() == '.' && name != "..");
    for (const mode_t type : {S_IFREG, S_IFDIR}) {
        struct stat st {};
        st.st_mode = type | 0644;
        (void)pcore::sharedSystemMode(path, st, type == S_IFDIR ? 0700 : 0600);
        // The check of the name alone, asked first, passes over no entry
        // that has a fixed mode.
        if (pcore::fixedSystemMode(path, st))
            FUZZ_REQUIRE(pcore::mayHaveFixedMode(name));
        // Likewise Debian's own modes, which root's entries may have.
        if (pcore::debianModeAt(path, st))
            FUZZ_REQUIRE(pcore::mayHaveDebianMode(name));
    }
}

void systemItems(const std::string &path)
{
    const pcore::BytePath resolved = pcore::resolvedParentPath(pcore::BytePath(path));
    const std::string &r = resolved.bytes();
    FUZZ_REQUIRE(!r.empty() && r.front() == '/');
    FUZZ_REQUIRE(r == "/" || r.back() != '/');
    FUZZ_REQUIRE(r.find("//") == std::string::npos);
    const bool system = pcore::isSystemPath(r);
    if (r != "/") {
        const std::string parent = r.substr(0, r.rfind('/'));
        if (system)
            FUZZ_REQUIRE(pcore::isSystemPath(parent.empty() ? "/" : parent));
    }
    if (system && !refusedOnlyItself(r))
        FUZZ_REQUIRE(pcore::isSystemPath(r + "/inside"));
}

void leftAlone(const std::string &path, std::size_t size)
{
    // One line of plain text, whose quoted name reads back as the path.
    constexpr std::string_view head = "Left alone: \"";
    for (const pcore::LeftAlone why : {pcore::LeftAlone::mountPoint, pcore::LeftAlone::severalNames,
                                       pcore::LeftAlone::device}) {
        const std::string line = pcore::leftAloneLine(why, pcore::BytePath(path), static_cast<nlink_t>(size));
        FUZZ_REQUIRE(pcore::isPlainText(line));
        FUZZ_REQUIRE(line.back() == '.');
        FUZZ_REQUIRE(line.compare(0, head.size(), head) == 0);
        const std::size_t end = line.rfind('"');
        FUZZ_REQUIRE(end >= head.size());
        FUZZ_REQUIRE(pcore::textFromEscaped(std::string_view(line).substr(head.size(), end - head.size())) == path);
    }
    uid_t uid = 0;
    if (pcore::parseUserId(path.c_str(), uid))
        FUZZ_REQUIRE(path.find_first_not_of("0123456789") == std::string::npos);
}

// A path's last name and its parent, as written.
void nameAndParent(const std::string &path)
{
    const pcore::BytePath bytes(path);
    const std::string name = bytes.name();
    const std::string parent = bytes.parent().bytes();
    FUZZ_REQUIRE(name.find('/') == std::string::npos);
    FUZZ_REQUIRE(name.empty() == (path.find_first_not_of('/') == std::string::npos));
    FUZZ_REQUIRE(!parent.empty() && (parent == "/" || parent.back() != '/'));
    FUZZ_REQUIRE(std::hash<pcore::BytePath>()(bytes) == std::hash<std::string>()(path));
    const std::size_t end = path.find_last_not_of('/');
    const std::string_view clean = end == std::string::npos ? std::string_view(path).substr(0, 1)
                                                            : std::string_view(path).substr(0, end + 1);
    if (clean.find('/') == std::string_view::npos) {
        FUZZ_REQUIRE(parent == ".");
        FUZZ_REQUIRE(name == clean);
        return;
    }
    // The parent is where the path starts, and the name where it ends.
    FUZZ_REQUIRE(path.compare(0, parent.size(), parent) == 0);
    FUZZ_REQUIRE((path.front() == '/') == (parent.front() == '/'));
    if (!name.empty())
        FUZZ_REQUIRE(clean.substr(clean.size() - name.size()) == name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    // A path holds no NUL: the bytes up to the first one.
    const std::string path(input.substr(0, input.find('\0')));
    privateNames(path);
    systemItems(path);
    leftAlone(path, size);
    nameAndParent(path);
    return 0;
}
