#include "platform_core/private_names.h"

#include "platform_core/private_paths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace pcore {

using namespace pathnames;

namespace {

// A table entry with its last name cut at its "*" once, for the first
// compare: most paths differ from most entries in that name's length.
struct ParsedEntry {
    std::string_view entry;
    NamePattern last;
    // The name before it, compared next ("etc/sudoers.d/*" matches every
    // last name); none for an entry of one name.
    std::optional<NamePattern> parent;
};

// The name before the last one of a path, or an empty name for none.
std::string_view parentName(std::string_view path)
{
    path = trimmed(path);
    const std::size_t cut = path.rfind('/');
    return cut == std::string_view::npos ? std::string_view() : lastName(path.substr(0, cut));
}

ParsedEntry parsed(std::string_view entry)
{
    ParsedEntry e{entry, NamePattern(lastName(entry)), std::nullopt};
    if (trimmed(entry).find('/') != std::string_view::npos)
        e.parent.emplace(parentName(entry));
    return e;
}

// A table's entries, found by the length of their last names.
struct EntryTable {
    std::vector<ParsedEntry> entries;
    ByLength index;

    explicit EntryTable(std::vector<ParsedEntry> parsedEntries)
        : entries(std::move(parsedEntries)), index(lastNames(entries))
    {
    }
    static std::vector<std::string_view> lastNames(const std::vector<ParsedEntry> &entries)
    {
        std::vector<std::string_view> names;
        for (const ParsedEntry &entry : entries)
            names.push_back(lastName(entry.entry));
        return names;
    }
};

EntryTable parsedTable(const std::vector<std::string_view> &table, bool folder)
{
    std::vector<ParsedEntry> entries;
    for (const std::string_view entry : table)
        entries.push_back(parsed(entry));
    for (const SystemSecret &secret : systemSecretTable())
        if (secret.folder == folder && !secret.open)
            entries.push_back(parsed(secret.place));
    return EntryTable(std::move(entries));
}

// Each path is checked against the entries of a table and the system
// secrets of its kind whose last names may be its own: its last two names
// are found once (the parent when an entry asks for it) and compared first.
bool matches(const EntryTable &table, std::string_view path)
{
    const std::string_view name = lastName(path);
    std::optional<std::string_view> parent;
    return table.index.any(name, [&](std::size_t i) {
        const ParsedEntry &entry = table.entries[i];
        if (!entry.last.matches(name))
            return false;
        if (entry.parent) {
            if (!parent)
                parent = parentName(path);
            if (parent->empty() || !entry.parent->matches(*parent))
                return false;
        }
        return endsWithNames(path, entry.entry);
    });
}

const EntryTable &privateFolderEntries()
{
    static const EntryTable entries = parsedTable(privateFolderTable(), true);
    return entries;
}

const EntryTable &privateFileEntries()
{
    static const EntryTable entries = parsedTable(privateFileTable(), false);
    return entries;
}

// The id of each system secret's group, where the system has that group.
const std::vector<std::optional<gid_t>> &secretGroups()
{
    static const std::vector<std::optional<gid_t>> groups = [] {
        std::vector<std::optional<gid_t>> ids;
        std::vector<char> buffer(16384);
        for (const SystemSecret &secret : systemSecretTable()) {
            struct group entry {};
            struct group *found = nullptr;
            if (!secret.group.empty() &&
                getgrnam_r(std::string(secret.group).c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
                found)
                ids.emplace_back(found->gr_gid);
            else
                ids.emplace_back();
        }
        return ids;
    }();
    return groups;
}

using Names = std::vector<std::string_view>;
using Places = std::vector<SystemSecret>;

// The names of the rows known `by`, of folders or of files.
Names namesOf(std::initializer_list<KnownBy> by, std::optional<bool> folder = std::nullopt)
{
    Names names;
    for (const SecretKind &kind : secretKindTable())
        for (const KnownBy wanted : by)
            if (kind.by == wanted && (!folder || kind.folder == *folder))
                names.insert(names.end(), kind.names.begin(), kind.names.end());
    return names;
}

} // namespace

const std::vector<std::string_view> &privateFolderTable()
{
    static const Names table = namesOf({KnownBy::name}, true);
    return table;
}

const std::vector<std::string_view> &privateFileTable()
{
    static const Names table = namesOf({KnownBy::name}, false);
    return table;
}

namespace {

// The extensions ("*.p12"), which count where a file's content does.
const EntryTable &extensionEntries()
{
    static const EntryTable entries = [] {
        std::vector<ParsedEntry> parsedNames;
        for (const std::string_view name : namesOf({KnownBy::extension}))
            parsedNames.push_back(parsed(name));
        return EntryTable(std::move(parsedNames));
    }();
    return entries;
}

} // namespace

const std::vector<std::string_view> &markerTable()
{
    static const Names table = namesOf({KnownBy::marker});
    return table;
}


const std::vector<SystemSecret> &systemSecretTable()
{
    static const Places table = [] {
        Places places;
        for (const SecretKind &kind : secretKindTable())
            places.insert(places.end(), kind.places.begin(), kind.places.end());
        return places;
    }();
    return table;
}

bool isPrivateFolderPath(std::string_view path)
{
    return matches(privateFolderEntries(), path);
}

bool isPrivateFilePath(std::string_view path)
{
    return matches(privateFileEntries(), path) || (matches(extensionEntries(), path) && contentCountsAt(path));
}

bool isInPrivateFolder(std::string_view path)
{
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        if (isPrivateFolderPath(path.substr(0, end)))
            return true;
        if (end == std::string_view::npos)
            return false;
    }
}

bool marksPrivateFolder(std::string_view name)
{
    // Asked of every entry.
    static const NameSet markers(markerTable());
    return markers.contains(name);
}

namespace {

// Whether each entry stands in the folder as what it is said to be.
bool standBeside(int folderFd, const std::vector<std::string_view> &entries)
{
    for (const std::string_view entry : entries) {
        const bool folder = !entry.empty() && entry.back() == '/';
        const std::string name(folder ? entry.substr(0, entry.size() - 1) : entry);
        struct stat st {};
        if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
            return false;
    }
    return true;
}

// Whether the entry is a regular file that opens with `opening` (any, when
// empty). Opened without following a link or waiting on a FIFO; the
// descriptor's own status decides. One that its owner may not read yet (a
// tree broken to 000, reset by its owner) is judged by its name and what
// stands beside it.
bool opensWith(int folderFd, std::string_view name, std::string_view opening)
{
    if (opening.empty())
        return true;
    const std::string entry(name);
    const int fd = openat(folderFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        return (errno == EACCES || errno == EPERM) && fstatat(folderFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(st.st_mode);
    }
    struct stat st {};
    std::string head(opening.size(), '\0');
    const bool opens = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) && head == opening;
    close(fd);
    return opens;
}

} // namespace

bool marksPrivateFolderAt(int folderFd, std::string_view name)
{
    for (const SecretKind &kind : secretKindTable())
        if (kind.by == KnownBy::marker && std::find(kind.names.begin(), kind.names.end(), name) != kind.names.end() &&
            standBeside(folderFd, kind.beside) && opensWith(folderFd, name, kind.opening))
            return true;
    return false;
}

bool isSharedSystemGroup(gid_t group)
{
    // Asked of every entry: the few distinct ids, once.
    static const std::vector<gid_t> ids = [] {
        std::vector<gid_t> distinct;
        for (const std::optional<gid_t> &id : secretGroups())
            if (id && std::find(distinct.begin(), distinct.end(), *id) == distinct.end())
                distinct.push_back(*id);
        return distinct;
    }();
    return std::find(ids.begin(), ids.end(), group) != ids.end();
}

std::optional<mode_t> sharedSystemMode(std::string_view path, const struct stat &st, mode_t privateMode)
{
    const std::vector<SystemSecret> &table = systemSecretTable();
    const std::vector<std::optional<gid_t>> &groups = secretGroups();
    const bool file = privateMode == 0600;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SystemSecret &secret = table[i];
        if (secret.open || !groups[i] || *groups[i] != st.st_gid)
            continue;
        if (endsWithNames(path, secret.place) && (secret.folder ? S_ISDIR(st.st_mode) : file && S_ISREG(st.st_mode)))
            return secret.sharedMode;
        if (secret.folder && secret.sharedFileMode != 0 && file && S_ISREG(st.st_mode) && isInside(path, secret.place))
            return secret.sharedFileMode;
    }
    return std::nullopt;
}

std::optional<mode_t> openSystemMode(std::string_view path, const struct stat &st)
{
    const std::vector<SystemSecret> &table = systemSecretTable();
    const std::vector<std::optional<gid_t>> &groups = secretGroups();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SystemSecret &place = table[i];
        if (place.open && groups[i] && *groups[i] == st.st_gid &&
            (place.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && endsWithNames(path, place.place))
            return place.sharedMode;
    }
    return std::nullopt;
}

const SystemSecret *systemSecretAt(std::string_view path)
{
    for (const SystemSecret &secret : systemSecretTable())
        if (!secret.open && endsWithNames(path, secret.place))
            return &secret;
    return nullptr;
}


} // namespace pcore
