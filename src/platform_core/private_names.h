// What a reset keeps for its owner alone, known by name, by place, by a
// marker inside a folder and by content; and the rule for home folders.
//   private folders: they end 700, everything inside them 600 (700 for
//                    folders and programs)
//   private files:   they end 600 (700 for a program)
//   home folders:    never opened wider than they were; one that others
//                    could write ends 700
// A name of the tables is one name or the last few names of a path
// (".config/gh/hosts.yml"); a path matches when its last names are those.
// The system's own secrets count only in their place ("etc/shadow", not a
// source tree's "src/shadow"), and a few that Debian shares with a system
// group keep Debian's mode where the entry's group is that group.
#pragma once

#include "platform_core/secret_content.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace pcore {

// A secret of the system, private only in its place.
struct SystemSecret {
    std::string_view place;   // its path below the system's root; a "*" in a name stands for any bytes
    bool folder;              // a folder, private with everything inside it; else a file
    std::string_view group;   // the system group Debian shares it with; empty for none
    mode_t sharedMode;        // its mode where its group is that group
    mode_t sharedFileMode;    // a file inside it whose group is that group (0: like any private file)
    mode_t fixedMode = 0;     // Debian's mode for it whatever its group ("etc/sudoers" 440); 0: none
    // No secret, but a place whose group writes in it: Debian's mode where
    // its group is that group ("var/log/wtmp" 664 utmp), else the reset's.
    bool open = false;
};

// How a kind of secret is known.
enum class KnownBy {
    content,     // the first page of a regular file (secret_content.h)
    extension,   // its name's end, wherever it is
    marker,      // a file in the folder that the kind makes private
    name,        // its name (or last names), wherever it is
    place,       // its path below the system's root
};

// One kind of secret: what it is, the programs that write it, and how it is
// known. The one table of what a reset keeps from others; the README and
// kthelper(1) list it.
struct SecretKind {
    std::string_view what;
    std::string_view programs;   // Debian's packages (or the programs) that write it
    KnownBy by;
    // The names (name, extension: a path's last names, a "*" standing for
    // any bytes), markers or groups; for content, what the page shows.
    std::vector<std::string_view> names;
    bool folder = false;                              // name: folders, private with all they hold
    std::vector<SystemSecret> places = {};            // place
    ContentSecret content = ContentSecret::none;      // content
    // marker: what stands beside it in its folder ("keys/" a folder, else a
    // regular file), and the bytes it opens with; none: its name alone marks.
    std::vector<std::string_view> beside = {};
    std::string_view opening = {};
};
const std::vector<SecretKind> &secretKindTable();

// Names private wherever they are (a user's keys, credentials, profiles and
// histories), from the table.
const std::vector<std::string_view> &privateFolderTable();
const std::vector<std::string_view> &privateFileTable();
const std::vector<SystemSecret> &systemSecretTable();

// Whether the path's last names are a private folder (a name of the table,
// or a system secret's folder in its place).
bool isPrivateFolderPath(std::string_view path);
// Whether the path's last names are a private file, likewise, or its
// extension one of a private kind ("*.p12") where a file's content counts
// (contentCountsAt: a package's sample bundle below usr/ is public).
bool isPrivateFilePath(std::string_view path);
// Whether the path is a private folder or lies inside one (any of its
// leading parts is one).
bool isInPrivateFolder(std::string_view path);

// The names of files that mark the folder that holds them as a store of
// secrets, private with everything inside it.
const std::vector<std::string_view> &markerTable();
// Whether an entry `name` marks its folder so: "PG_VERSION" (a PostgreSQL
// cluster), "aria_log_control" or "ibdata1" (a MariaDB or MySQL data
// folder), "key4.db" or "logins.json" (a Mozilla profile), "Local State"
// (a Chromium-family profile). It counts only where its owner owns the
// folder, or is root (the caller's part).
bool marksPrivateFolder(std::string_view name);
// Whether the entry `name` of the folder open as `folderFd` marks that
// folder: a marker whose name alone marks, or one that opens with its
// program's bytes (a GnuPG home's "trustdb.gpg") and stands beside the
// entries its program makes ("README" of a borg repository beside its "config" and
// "data/"; "config" of a restic repository beside "keys/", "data/",
// "index/", "snapshots/" and "locks/"). No link is followed: a link is no
// marker and stands for nothing beside one. A marker that cannot be read
// yet (a tree broken to 000, reset by its owner) counts by its name and
// what stands beside it.
bool marksPrivateFolderAt(int folderFd, std::string_view name);

// Whether the group is one that Debian shares a system secret or an open
// place with.
bool isSharedSystemGroup(gid_t group);
// The mode Debian gives the private entry at `path` (examined as `st`)
// where it shares it with a system group: a system secret whose group is
// that group ("etc/shadow" 640), or a file of that group inside such a
// folder ("etc/ssl/private/x.key" 640). `privateMode` is what the entry
// gets otherwise (0600 for a file, 0700 for a folder or a program); none
// when that stays.
std::optional<mode_t> sharedSystemMode(std::string_view path, const struct stat &st, mode_t privateMode);
// Debian's mode of an open place (SystemSecret::open) at `path`, examined
// as `st`, where its group is that place's group; none otherwise.
std::optional<mode_t> openSystemMode(std::string_view path, const struct stat &st);
// The system secret whose place the path is, or nullptr.
const SystemSecret *systemSecretAt(std::string_view path);

// Whether the path lies in a system place: below a folder "etc" or a
// "var/lib", "var/cache", "var/log", "var/spool" or "var/mail" (a copy of
// the system's included).
bool isInSystemPlace(std::string_view path);
// Whether the path lies in a place of the services' own data: "var/lib",
// "var/cache", "var/log", "var/spool" or "var/mail" (not "etc", where
// Debian gives every user the services' settings and keeps each secret
// from others on its own).
bool isInServiceDataPlace(std::string_view path);
// Whether the path lies in a configuration place, where a password in
// text is a secret: below a folder "etc" (of the system, a copy, or a
// program's own in /opt), not below "usr" except "usr/local/etc".
bool isInConfigPlace(std::string_view path);
// Whether the path lies below a folder "usr" (of the system or a copy).
bool isInUsr(std::string_view path);
// Whether a secret that a file's content shows counts at `path`: not below
// usr/, where what a package ships is public by construction (the example
// and test keys of its documentation and test suites), except in
// usr/local, the administrator's own.
bool contentCountsAt(std::string_view path);
// What a line about an entry kept by a name of the tables says of it: a
// system secret in its place ("etc/shadow"), or a name private wherever it
// is (".netrc"); and what it says of a folder found private by a marker
// (PG_VERSION) or as a private link's target, of a file that a
// configuration names as holding a password, and of a folder inside a
// private one that keeps its set-group-ID bit.
inline constexpr std::string_view placeReason = "a system secret in its place";
inline constexpr std::string_view nameReason = "a private name";
inline constexpr std::string_view markerReason = "a data store by its marker";
inline constexpr std::string_view linkReason = "a private link's target";
inline constexpr std::string_view passwordFileReason = "a password file its settings name";
inline constexpr std::string_view insideReason = "inside a private folder";
std::string_view privatePathReason(std::string_view path);
// Whether an id is a system account's or a system group's (1 to 999, as
// Debian gives them to services); not the group "users", every person's.
bool isSystemId(uid_t id);
bool isSystemGroup(gid_t group);
// Whether the group is the account's own (its primary group in the user
// database), or the account is not known here: a copy of another system's
// service keeps its own entries from its group, as when unsure.
bool isOwnGroup(uid_t owner, gid_t group);
// The places a service shares with every user, which the rule of a
// service's own entries passes over: man's index and pages, which man and
// apropos read as any user ("var/cache/man"); the clusters' settings,
// which psql's wrapper reads as any user to find a cluster
// ("etc/postgresql"); named's settings, which Debian keeps readable
// ("etc/bind"; its keys are known by their content), and its zones and
// public keys ("var/cache/bind", "var/lib/bind"; the private halves are
// known by their content too).
const std::vector<std::string_view> &sharedServicePlaces();
// Whether the path is one of them, or lies inside one.
bool isSharedServicePlace(std::string_view path);
// Debian's own mode of a system name in its place, whatever its group
// ("etc/sudoers" 440); none for any other entry.
std::optional<mode_t> fixedSystemMode(std::string_view path, const struct stat &st);
// Whether an entry of that name may have such a mode, asked before its path.
bool mayHaveFixedMode(std::string_view name);


// A home's own data: what a home keeps at its top under a dot-name
// (~/.config, ~/.vnc, ~/.google_authenticator), with all it holds, is
// private, except the few names others must read (homeSharedNames). A home
// is an account's home (isHomeFolder) or a copy of one: a folder that holds
// what /etc/skel gives every new home (two of .bashrc, .profile and
// .bash_logout, regular files of the folder's owner or root) and is no git
// checkout (no .git: a repository of dotfiles is shared on purpose); a
// folder etc/skel is the template, not a home.
//   .face, .face.icon:     the login screen shows them, as its own user
//   .forward:              the mail server reads it to deliver the owner's mail
//   .plan, .project, .pgpkey: finger shows them to anyone who asks
// A shell's start-up files (.profile, .bashrc) are read by the owner's own
// shell alone and stay private like the rest.
const std::vector<std::string_view> &homeSharedNames();
// Whether `name`, at a home's top, is the home's own data.
bool isHomeDataName(std::string_view name);
// Whether the folder open as `folderFd`, whose path is `folderPath`, is a
// home. Asked of every dot-name: the last folder's answer is kept (per
// thread, by its device and inode).
bool isHomeAt(int folderFd, std::string_view folderPath);
// Whether the folder at the real path `realFolder` lies in a home's own
// data: one of its folders is a dot-name at a home's top (asked once, of
// the folder of an item to reset).
bool isInHomeData(std::string_view realFolder);
// What a line about an entry kept as a home's own data says of it.
inline constexpr std::string_view homeDataReason = "a home's own data";

// Debian's own modes of a few system places that hold no secret but are
// special, kept apart from the secrets: drop folders where services and
// users leave work (sticky, or writable by a group), and folders a
// service's group writes in. An entry gets its mode only with Debian's
// owner and group, which only root can give it: a user's copy of "var/tmp"
// is no drop folder for everyone.
struct DebianMode {
    std::string_view place;   // its path below the system's root
    bool folder;
    std::string_view owner, group;
    mode_t mode;
};
const std::vector<DebianMode> &debianModeTable();
// Whether an entry of that name may have such a mode, asked before its path.
bool mayHaveDebianMode(std::string_view name);
// Debian's mode of the entry at `path`, examined as `st`; none when it is
// none of the table's, or not of Debian's owner and group.
std::optional<mode_t> debianModeAt(std::string_view path, const struct stat &st);

// Whether the folder examined as `st` is a user's home folder: the home of
// an account of the user database, or $HOME (the same device and inode).
bool isHomeFolder(const struct stat &st);
// The mode a home folder whose mode is `now` ends with: the owner's rwx,
// and for group and others no more than they had (700 when they could write).
mode_t homeFolderMode(mode_t now);

} // namespace pcore
