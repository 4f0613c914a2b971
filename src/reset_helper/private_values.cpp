#include "reset_helper/private_values.h"

#include "reset_helper/item_classifier.h"
#include "platform_core/held_folder.h"
#include "platform_core/private_names.h"
#include "platform_core/tree_rules.h"

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <cstdlib>
#include <limits>
#include <set>
#include <string_view>

namespace {

// The octal text of a mode's permission bits.
std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

ResetMode resetModeFor(itemTypeValues kind, bool keptPrivate, const struct stat &st, std::string_view name,
                       const std::function<pcore::BytePath()> &path, bool byContent)
{
    const mode_t base = permissionsFor(kind, keptPrivate);
    const bool folder = S_ISDIR(st.st_mode);
    const mode_t plain = folder ? base | (st.st_mode & S_ISGID) : base;
    const bool sharedGroup = pcore::isSharedSystemGroup(st.st_gid);
    // A system name of a fixed mode is private by its place too.
    const bool fixedName = keptPrivate && pcore::mayHaveFixedMode(name);
    const bool serviceOwner = pcore::isSystemId(st.st_uid), serviceGroup = pcore::isSystemGroup(st.st_gid);
    const bool debianName = pcore::mayHaveDebianMode(name);
    if (!sharedGroup && !fixedName && !serviceOwner && !serviceGroup && !debianName)
        return {plain, false};
    const pcore::BytePath atPath = path();
    const std::string &at = atPath.bytes();
    if (debianName)
        if (const std::optional<mode_t> debian = pcore::debianModeAt(at, st))
            return {*debian, false};
    if (sharedGroup)
        if (const std::optional<mode_t> shared =
                keptPrivate ? pcore::sharedSystemMode(at, st, base) : pcore::openSystemMode(at, st))
            return {*shared, false};
    if (fixedName)
        if (const std::optional<mode_t> fixed = pcore::fixedSystemMode(at, st))
            return {*fixed, false};
    // Below usr/ a folder of a service's own is never opened wider than it
    // was: MariaDB keeps its set-user-ID PAM helper in one only it may enter.
    if (folder && serviceOwner && !keptPrivate && pcore::isInUsr(at)) {
        const mode_t kept = S_IRWXU | (st.st_mode & (S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH | S_ISGID));
        return {kept, (kept & S_IRWXO) == 0};
    }
    if ((!serviceOwner && !serviceGroup) || !pcore::isInSystemPlace(at))
        return {plain, false};
    // The group that is only the service itself, or root, or a person's,
    // gets nothing of a service's own entry.
    const bool groupShares = serviceGroup && !(serviceOwner && pcore::isOwnGroup(st.st_uid, st.st_gid));
    const mode_t groupReads = S_IRGRP | (base & S_IXUSR ? S_IXGRP : 0);
    if (keptPrivate) {
        // A secret known by its content keeps the read of the service's
        // group that reads it (named reads rndc.key as group bind).
        if (byContent && groupShares && !serviceOwner)
            return {plain | groupReads, true};
        return {plain, false};
    }
    if (pcore::isSharedServicePlace(at))
        return {plain, false};
    // In etc/ only files: a service's own (freeradius's, behind a folder
    // Debian keeps from others), or root's that Debian gives a service's
    // group (exim4's passwd.client, cupsd.conf: that group reads what
    // others may not, or the file would need no group). Its folders stay
    // readable, as Debian gives most to every user.
    if (!pcore::isInServiceDataPlace(at) &&
        (!S_ISREG(st.st_mode) || !(serviceOwner || (serviceGroup && st.st_uid == 0))))
        return {plain, false};
    if (folder) {
        // A service's folder: its group's rights come from the group, not
        // from the mode it came with. A system group reads and searches it
        // (adm its logs, www-data nagios's state, the service's own group
        // its data), as Debian gives them; a group that is more than the
        // service is what the folder is shared with, and others get nothing
        // (Debian's 750 root:adm, 2750 redis:adm). Of the service's own
        // folders Debian gives many to every user to read (var/lib/clamav,
        // var/lib/postgresql): others keep no more than the read and search
        // they had. No group or other gains write and no sticky bit stays
        // (the folders a group writes in, and the drop folders, are Debian's
        // fixed modes); the set-group-ID bit stays, as chmod keeps it.
        constexpr mode_t readAndSearch = S_IRGRP | S_IXGRP;
        const mode_t group = pcore::isSystemGroup(st.st_gid) ? readAndSearch : st.st_mode & readAndSearch;
        const mode_t others = groupShares ? 0 : st.st_mode & (S_IROTH | S_IXOTH);
        const mode_t kept = S_IRWXU | group | others | (st.st_mode & S_ISGID);
        return {kept, (kept & S_IRWXO) == 0};
    }
    mode_t mode = base & ~S_IRWXO;
    if (!groupShares)
        mode &= ~S_IRWXG;
    return {mode, mode != plain};
}

std::string octalMode(mode_t mode)
{
    return octal(mode);
}

std::string groupValues(mode_t mode, gid_t group)
{
    const struct group *entry = getgrgid(group);
    return octal(mode) + ", only for its group" + (entry ? " " + std::string(entry->gr_name) : std::string());
}

std::string serviceValues(mode_t mode, uid_t owner, gid_t group)
{
    if (mode & S_IRWXG)
        return groupValues(mode, group);
    // Named by its service: its owner, or the group of a folder of root's.
    if (!pcore::isSystemId(owner)) {
        const struct group *entry = getgrgid(group);
        return octal(mode) + ", a service's own" + (entry ? " (" + std::string(entry->gr_name) + ")" : std::string());
    }
    const struct passwd *entry = getpwuid(owner);
    return octal(mode) + ", a service's own" + (entry ? " (" + std::string(entry->pw_name) + ")" : std::string());
}

std::string fileValues(const pcore::BytePath &path, itemTypeValues kind, gid_t group)
{
    const mode_t privateMode = permissionsFor(kind, true);
    struct stat st {};
    st.st_mode = S_IFREG;
    st.st_gid = group;
    const std::optional<mode_t> shared = pcore::sharedSystemMode(path.bytes(), st, privateMode);
    const std::optional<mode_t> fixed = pcore::fixedSystemMode(path.bytes(), st);
    return octal(shared ? *shared : fixed ? *fixed : privateMode);
}

std::string folderValues(const pcore::BytePath &path, const struct stat &st)
{
    const std::optional<mode_t> shared = pcore::sharedSystemMode(path.bytes(), st, 0700);
    const pcore::SystemSecret *secret = pcore::systemSecretAt(path.bytes());
    if ((!shared || !secret) && (st.st_mode & S_ISGID))
        return octal(0700 | S_ISGID) + ", inside it " + privateFolderValues;
    if (!shared || !secret)
        return privateFolderValues;
    std::string values = octal(*shared) + ", inside it ";
    if (secret->sharedFileMode != 0)
        values += "files of group " + std::string(secret->group) + " " + octal(secret->sharedFileMode) + ", other ";
    return values + privateFolderValues;
}

std::string homeFolderValues(const struct stat &st)
{
    return "a home folder, opened no wider than it was: " +
           octal(pcore::homeFolderMode(st.st_mode) | (st.st_mode & S_ISGID));
}

// The row a private link leads to, walking the mapped folders from the
// link's own, one name at a time ("." and ".." as the folders are; a name
// that is no mapped folder ends the way, unless it is the last): a folder
// or a file of the tree, never one reached through another link or outside
// the mapped item. None for a folder that holds the link itself.
std::optional<std::int64_t> FoundPrivate::linkTarget(const Link &link, const FolderChildren &children,
                                                     Database &database, const MappedFolders &folders)
{
    std::string_view target = link.target;
    std::int64_t at = link.folder;
    if (!target.empty() && target.front() == '/') {
        // From the mapped item's folder, as its path shows it or where it really is.
        std::int64_t top = at;
        for (const MappedFolders::Folder *f = folders.find(top); f && !MappedFolders::isAnchor(f->parent);
             f = folders.find(top))
            top = f->parent;
        const MappedFolders::Folder *item = folders.find(top);
        if (!item)
            return std::nullopt;
        const std::string real = pcore::realPathOf(folders.anchorFd(item->parent)).bytes();
        bool inside = false;
        for (const std::string &base : {folders.pathOf(item->parent, item->name).bytes(),
                                        real.empty() ? std::string() : real == "/" ? "/" + item->name
                                                                                   : real + "/" + item->name}) {
            if (!base.empty() && target.substr(0, base.size()) == base &&
                (target.size() == base.size() || target[base.size()] == '/')) {
                target.remove_prefix(base.size());
                inside = true;
                break;
            }
        }
        if (!inside)
            return std::nullopt;
        at = top;
    }
    while (!target.empty()) {
        const std::size_t slash = target.find('/');
        const std::string_view name = target.substr(0, slash);
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
        if (name.empty() || name == ".")
            continue;
        const MappedFolders::Folder *folder = folders.find(at);
        if (!folder)
            return std::nullopt;
        if (name == "..") {
            if (MappedFolders::isAnchor(folder->parent))
                return std::nullopt;
            at = folder->parent;
            continue;
        }
        const auto child = children.find({at, std::string(name)});
        if (child != children.end()) {
            at = child->second;
            continue;
        }
        if (target.find_first_not_of('/') != std::string_view::npos)
            return std::nullopt;
        // The last name, a file of that folder.
        Statement row = database.prepare("SELECT id FROM files WHERE folder = ?1 AND name = ?2;");
        row.bind(1, at);
        row.bind(2, name);
        return row.step() ? std::optional<std::int64_t>(row.integer(0)) : std::nullopt;
    }
    for (std::int64_t up = link.folder; !MappedFolders::isAnchor(up);) {
        if (up == at)
            return std::nullopt;
        const MappedFolders::Folder *folder = folders.find(up);
        if (!folder)
            break;
        up = folder->parent;
    }
    return at;
}

bool FoundPrivate::ownerMayMark(const Link &link, std::int64_t target, Database &database,
                                const MappedFolders &folders)
{
    if (link.owner == 0)
        return true;
    if (const MappedFolders::Folder *folder = folders.find(target))
        return folder->owner == link.owner;
    // A file: its owner now, through its mapped folder, without following a link.
    Statement row = database.prepare("SELECT folder, name FROM files WHERE id = ?1;");
    row.bind(1, target);
    if (!row.step())
        return false;
    FolderReach reach(folders);
    int error = 0;
    const int folderFd = reach.open(row.integer(0), error);
    struct stat st {};
    return folderFd >= 0 && fstatat(folderFd, row.text(1).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_uid == link.owner;
}

void FoundPrivate::keep(Database &database, MappedFolders &folders, const Named &named)
{
    if (m_marked.empty() && m_links.empty())
        return;
    // Each row found, with what its line says kept it.
    std::vector<std::pair<std::int64_t, std::string_view>> found;
    for (const std::int64_t folder : m_marked)
        found.emplace_back(folder, pcore::markerReason);
    m_marked.clear();
    std::vector<Link> links = std::move(m_links);
    m_links.clear();
    database.execute("CREATE INDEX IF NOT EXISTS files_by_folder ON files (folder, name);");
    if (!links.empty()) {
        FolderChildren children;
        for (const MappedFolders::Folder &folder : folders.all())
            children.emplace(std::make_pair(folder.parent, folder.name), folder.id);
        for (const Link &link : links)
            if (const std::optional<std::int64_t> target = linkTarget(link, children, database, folders))
                if ((!link.passwordFile || !folders.find(*target)) && ownerMayMark(link, *target, database, folders))
                    found.emplace_back(*target, link.passwordFile ? pcore::passwordFileReason : pcore::linkReason);
    }
    // What gives group or others something, or has another special bit,
    // becomes private (a service's folder of its own group included); a
    // folder keeps its set-group-ID bit (its mode is 02xxx then).
    Statement update = database.prepare(
        "UPDATE files SET permissions = CASE WHEN itemType = ?3 THEN ?4 WHEN itemType = ?6 AND (permissions & ?8) = ?9 "
        "THEN ?7 ELSE ?5 END WHERE (folder = ?1 OR id = ?2) AND (permissions & ?10) != 0;");
    update.bind(3, static_cast<std::int64_t>(itemTypeValues::regularFile));
    update.bind(4, permissionsFor(itemTypeValues::regularFile, true));
    update.bind(5, permissionsFor(itemTypeValues::folder, true));
    update.bind(6, static_cast<std::int64_t>(itemTypeValues::folder));
    update.bind(7, 0700 | S_ISGID);
    update.bind(8, S_ISUID | S_ISGID | S_ISVTX);
    update.bind(9, S_ISGID);
    update.bind(10, S_IRWXG | S_IRWXO | S_ISUID | S_ISVTX);
    const auto give = [&](std::int64_t folder, std::int64_t id) {
        update.reset();
        update.bind(1, folder);
        update.bind(2, id);
        update.step();
    };
    for (const auto &[id, why] : found) {
        if (MappedFolders::Folder *folder = folders.find(id)) {
            if (folder->keptPrivate)
                continue;
            // The folders inside it follow it in id order.
            std::set<std::int64_t> inside{id};
            for (const MappedFolders::Folder &below : folders.all())
                if (below.id > id && inside.count(below.parent) != 0)
                    inside.insert(below.id);
            for (const std::int64_t x : inside) {
                folders.find(x)->keptPrivate = true;
                give(x, id);
            }
            // The folder, and each inside it that keeps its set-group-ID bit,
            // named with the mode it ends with.
            Statement own = database.prepare("SELECT permissions FROM files WHERE id = ?1;");
            const auto setGroup = [&](std::int64_t x) {
                own.reset();
                own.bind(1, x);
                return own.step() && own.integer(0) == (0700 | S_ISGID);
            };
            named(folders.pathOf(folder->parent, folder->name),
                  withReason(setGroup(id) ? octal(0700 | S_ISGID) + ", inside it " + privateFolderValues
                                          : std::string(privateFolderValues),
                             why));
            for (const std::int64_t x : inside)
                if (x != id && setGroup(x))
                    if (const MappedFolders::Folder *below = folders.find(x))
                        named(folders.pathOf(below->parent, below->name),
                              withReason(octal(0700 | S_ISGID), pcore::insideReason));
            continue;
        }
        Statement row = database.prepare("SELECT name, itemType, folder, permissions FROM files WHERE id = ?1;");
        row.bind(1, id);
        if (!row.step() || givesOthersNothing(static_cast<mode_t>(row.integer(3))))
            continue;
        const auto kind = static_cast<itemTypeValues>(row.integer(1));
        if (kind == itemTypeValues::alias)
            continue;
        give(std::numeric_limits<std::int64_t>::min(), id);
        named(folders.pathOf(row.integer(2), row.text(0)), withReason(octal(permissionsFor(kind, true)), why));
    }
}
