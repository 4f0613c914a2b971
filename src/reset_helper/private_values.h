// The private values of the mapper's rows: what a line about an entry kept
// private says it keeps, and what turns out private only after its rows were
// made (FoundPrivate): a folder that holds a marker
// (platform_core/private_names.h: PG_VERSION, key4.db, ...; only where its
// owner owns the folder, or is root), with everything inside it,
// and what a link with a private name (or inside a private folder) leads to
// inside the tree (only where the link's owner owns it, or is root), and a
// file that another names as holding a password (likewise); and the
// whole mode each entry is to end with (resetModeFor).
#pragma once

#include "platform_core/byte_path.h"
#include "reset_helper/database.h"
#include "reset_helper/item_classifier.h"
#include "reset_helper/mapped_folders.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

// What a private folder's rows keep, as its line names it.
inline constexpr const char *privateFolderValues = "folders and programs 700, files 600";

// The mode a reset gives an entry of `kind`, kept private or not (by its
// content: `byContent`), examined as `st` (its type, mode, owner and
// group), named `name`; `path` gives its path, asked only where a rule of
// place may decide. A system secret that Debian shares with a system
// group, and an open place a group writes in ("var/log/wtmp"), get
// Debian's mode where their group is that group; a system name of a fixed
// mode that mode ("etc/sudoers" 440). A service's own entry, in a system
// place (platform_core/private_names.h) and of a system account or group
// (ids 1 to 999), gives others nothing (byService): of a file, a group
// that is more than the service itself keeps the read the reset gives (640;
// adm its logs, bind its settings), the service's own group or root's gets
// nothing; a folder's group reads and searches it where it is a system
// group (750, as Debian gives adm its log folders, whatever mode they came
// with), others get nothing where the group is more than the service and
// keep no more than the read and search they had of the service's own
// (Debian gives many to every user); no group or other gains write, no
// sticky bit stays. Below usr/ a service's own folder is never opened wider
// than it was (MariaDB's PAM helper). A secret known by its content in a system place keeps
// its group's read where that group is a service's and the owner is not
// (named reads rndc.key as group bind). A folder keeps its set-group-ID
// bit, as chmod keeps it (its set-user-ID bit, which Linux ignores on
// folders, goes).
struct ResetMode {
    mode_t mode;
    bool byService;   // the rule of a service's own entries decided
};
ResetMode resetModeFor(itemTypeValues kind, bool keptPrivate, const struct stat &st, std::string_view name,
                       const std::function<pcore::BytePath()> &path, bool byContent = false);
// Whether a mode gives others nothing: one the engine sets first, and keeps
// for its inode through any other name.
inline bool givesOthersNothing(mode_t mode)
{
    return (mode & S_IRWXO) == 0;
}
// A line's values with the rule that kept the entry after them, if any:
// "600, a home's own data".
inline std::string withReason(std::string_view values, std::string_view why)
{
    return why.empty() ? std::string(values) : std::string(values) + ", " + std::string(why);
}
// A mode's octal text ("2700").
std::string octalMode(mode_t mode);
// The line of an entry that the group rule keeps from others.
std::string groupValues(mode_t mode, gid_t group);
// The line of a service's own entry: "640, only for its group adm" where
// its group keeps something, else "700, a service's own (debian-tor)".
std::string serviceValues(mode_t mode, uid_t owner, gid_t group);
// What a private file of that kind and group keeps: its private mode, or the
// mode Debian gives it where it shares it with a system group.
std::string fileValues(const pcore::BytePath &path, itemTypeValues kind, gid_t group);
// What a private folder (as examined: `st`) and what it holds keep.
std::string folderValues(const pcore::BytePath &path, const struct stat &st);
// What a home folder keeps: it is opened no wider than it was.
std::string homeFolderValues(const struct stat &st);

// The mapper notes each entry found private late during its walk; keep()
// then gives their stored rows the private values, each named once.

class FoundPrivate {
public:
    // A mapped folder that holds a marker.
    void addMarkedFolder(std::int64_t folder) { m_marked.push_back(folder); }
    // A private link in the mapped folder `folder`, leading to `target`,
    // owned by `owner`: it counts only where that owner owns what it leads
    // to, or is root.
    void addLink(std::int64_t folder, std::string target, uid_t owner)
    {
        m_links.push_back({folder, std::move(target), owner, false});
    }
    // The files that a file of the mapped folder `folder`, owned by
    // `owner`, names as holding a password (an OpenVPN configuration's
    // "auth-user-pass FILE"), each found as a link's target is: a file of
    // the tree, which that owner owns unless it is root.
    void addPasswordFiles(std::int64_t folder, std::vector<std::string> names, uid_t owner)
    {
        for (std::string &name : names)
            m_links.push_back({folder, std::move(name), owner, true});
    }

    // Gives the private values to the rows of what was noted since the last
    // time (the rows stored in `database`), and names each through `named`
    // (its path, the values it keeps). A marked folder's folders are marked
    // private in `folders` too.
    using Named = std::function<void(const pcore::BytePath &path, const std::string &values)>;
    void keep(Database &database, MappedFolders &folders, const Named &named);

private:
    struct Link {
        std::int64_t folder;   // the row of the link's folder
        std::string target;
        uid_t owner;
        bool passwordFile;   // named as holding a password: only a file counts
    };
    // Whether the link's owner owns the row it leads to, or is root.
    static bool ownerMayMark(const Link &link, std::int64_t target, Database &database, const MappedFolders &folders);
    using FolderChildren = std::map<std::pair<std::int64_t, std::string>, std::int64_t>;
    static std::optional<std::int64_t> linkTarget(const Link &link, const FolderChildren &children,
                                                  Database &database, const MappedFolders &folders);

    std::vector<std::int64_t> m_marked;   // folders that hold a marker
    std::vector<Link> m_links;            // met in the walk, resolved when it ends
};
