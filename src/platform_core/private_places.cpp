// The system places and the services' accounts that the rules of what a
// reset keeps private read, and Debian's own modes of a few places.
#include "platform_core/private_names.h"

#include "platform_core/private_paths.h"

#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <utility>
#include <vector>

namespace pcore {

using namespace pathnames;

bool isInSystemPlace(std::string_view path)
{
    for (const std::string_view place : {"etc", "var/lib", "var/cache", "var/log", "var/spool", "var/mail"})
        if (isInside(path, place))
            return true;
    return false;
}

bool isInServiceDataPlace(std::string_view path)
{
    for (const std::string_view place : {"var/lib", "var/cache", "var/log", "var/spool", "var/mail"})
        if (isInside(path, place))
            return true;
    return false;
}

bool isInConfigPlace(std::string_view path)
{
    if (!isInside(path, "etc"))
        return false;
    return !isInside(path, "usr") || isInside(path, "usr/local/etc");
}

bool isInUsr(std::string_view path)
{
    return isInside(path, "usr");
}

bool contentCountsAt(std::string_view path)
{
    return !isInUsr(path) || isInside(path, "usr/local");
}

std::string_view privatePathReason(std::string_view path)
{
    return systemSecretAt(path) ? placeReason : nameReason;
}

bool isSystemId(uid_t id)
{
    // Debian's dynamic system ids, and its globally allocated ones
    // (libvirt-qemu 64055); not nobody's 65534.
    constexpr uid_t firstPersonId = 1000, firstGlobal = 60000, lastGlobal = 64999;
    return (id > 0 && id < firstPersonId) || (id >= firstGlobal && id <= lastGlobal);
}

bool isSystemGroup(gid_t group)
{
    static const std::optional<gid_t> users = [] () -> std::optional<gid_t> {
        struct group entry {};
        struct group *found = nullptr;
        std::vector<char> buffer(16384);
        if (getgrnam_r("users", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            return found->gr_gid;
        return std::nullopt;
    }();
    return isSystemId(group) && group != users;
}

bool isOwnGroup(uid_t owner, gid_t group)
{
    // Asked of the few service accounts of a tree: each looked up once per thread.
    static thread_local std::vector<std::pair<uid_t, std::optional<gid_t>>> known;
    for (const auto &[uid, gid] : known)
        if (uid == owner)
            return !gid || *gid == group;
    struct passwd entry {};
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    std::optional<gid_t> primary;
    if (getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        primary = found->pw_gid;
    known.emplace_back(owner, primary);
    return !primary || *primary == group;
}

const std::vector<std::string_view> &sharedServicePlaces()
{
    static const std::vector<std::string_view> places = {"var/cache/man",       "etc/postgresql", "etc/bind",
                                                         "var/cache/bind",      "var/lib/bind",
                                                         "var/cache/munin/www", "var/lib/spamassassin"};
    return places;
}

bool isSharedServicePlace(std::string_view path)
{
    for (const std::string_view place : sharedServicePlaces())
        if (endsWithNames(path, place) || isInside(path, place))
            return true;
    return false;
}

bool mayHaveFixedMode(std::string_view name)
{
    // Asked of every private entry: the last names of the places, once.
    static const NameSet names = [] {
        std::vector<std::string_view> lastNames;
        for (const SystemSecret &secret : systemSecretTable())
            if (secret.fixedMode != 0)
                lastNames.push_back(lastName(secret.place));
        return NameSet(std::move(lastNames));
    }();
    return names.contains(name);
}

std::optional<mode_t> fixedSystemMode(std::string_view path, const struct stat &st)
{
    for (const SystemSecret &secret : systemSecretTable())
        if (secret.fixedMode != 0 && (secret.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
            endsWithNames(path, secret.place))
            return secret.fixedMode;
    return std::nullopt;
}

const std::vector<DebianMode> &debianModeTable()
{
    static const std::vector<DebianMode> table = {
        {"var/tmp", true, "root", "root", 01777},
        {"var/lib/php/sessions", true, "root", "root", 01733},   // php's sessions, each its writer's
        {"var/spool/cron/atjobs", true, "daemon", "daemon", 01770},
        {"var/spool/cron/atspool", true, "daemon", "daemon", 01770},
        {"var/spool/cups", true, "root", "lp", 0710},
        {"var/spool/cups/tmp", true, "root", "lp", 01770},
        {"var/cache/cups", true, "root", "lp", 0770},
        {"var/lib/bind", true, "root", "bind", 0775},   // named writes its zones and keys
        {"var/cache/bind", true, "root", "bind", 0775},
        {"var/lib/libuuid", true, "uuidd", "uuidd", 02775},
        {"var/lib/knot", true, "root", "knot", 0770},
        {"var/lib/nut", true, "root", "nut", 0770},
        {"var/cache/davfs2", true, "root", "davfs2", 0775},
        {"var/lib/amavis/tmp", true, "amavis", "amavis", 0770},
        {"var/lib/nagios4/rw", true, "nagios", "www-data", 02710},
        {"var/spool/icinga2/perfdata", true, "nagios", "nagios", 0770},
        {"var/cache/cups/rss", true, "root", "lp", 0775},   // cups-notifier writes its feeds as lp
        {"var/lib/turn", true, "turnserver", "turnserver", 0775},
        {"var/lib/transmission-daemon/downloads", true, "debian-transmission", "debian-transmission", 0775},
        // CUPS runs a backend that others may not run as root: usb and
        // serial reach their devices so, cups-brf writes as root.
        {"usr/lib/cups/backend/cups-brf", false, "root", "root", 0700},
        {"usr/lib/cups/backend/usb", false, "root", "root", 0744},
        {"usr/lib/cups/backend/serial", false, "root", "root", 0744},
        {"usr/lib/cups/backend/lpd", false, "root", "root", 0744},
        {"usr/lib/cups/backend/dnssd", false, "root", "root", 0744},
        {"usr/lib/cups/backend/mdns", false, "root", "root", 0744},
        {"etc/sasldb2", false, "root", "sasl", 0660},   // saslpasswd2 and the services of group sasl
        {"var/spool/postfix/maildrop", true, "postfix", "postdrop", 01730},
        {"var/spool/postfix/public", true, "postfix", "postdrop", 02710},
        // Root's folders that others may not list: machines' and images'
        // trees (set-id programs, disks), whose files they may not reach
        // either, and root's own state.
        {"var/lib/machines", true, "root", "root", 0700},     // systemd-nspawn's containers
        {"var/lib/portables", true, "root", "root", 0700},    // portable services' images
        {"var/lib/libvirt/boot", true, "root", "root", 0711},
        {"var/lib/libvirt/images", true, "root", "root", 0711},
        {"var/lib/libvirt/sanlock", true, "root", "root", 0700},
        {"var/cache/libvirt", true, "root", "root", 0711},
        {"var/cache/libvirt/qemu", true, "root", "root", 0711},
        {"var/lib/monit/events", true, "root", "root", 0700},
        {"var/cache/ldconfig", true, "root", "root", 0700},
        {"var/lib/sss/deskprofile", true, "root", "root", 0751},
        {"var/lib/sss/pipes/private", true, "root", "root", 0750},
    };
    return table;
}

bool mayHaveDebianMode(std::string_view name)
{
    // Asked of every entry: the last names of the places, once. None holds
    // a "*": each is compared whole.
    static const NameSet names = [] {
        std::vector<std::string_view> lastNames;
        for (const DebianMode &entry : debianModeTable())
            lastNames.push_back(lastName(entry.place));
        return NameSet(std::move(lastNames));
    }();
    return names.contains(name);
}

std::optional<mode_t> debianModeAt(std::string_view path, const struct stat &st)
{
    // The owners' and groups' ids on this system, looked up once.
    static const std::vector<std::pair<std::optional<uid_t>, std::optional<gid_t>>> ids = [] {
        std::vector<std::pair<std::optional<uid_t>, std::optional<gid_t>>> found;
        std::vector<char> buffer(16384);
        for (const DebianMode &entry : debianModeTable()) {
            struct passwd user {};
            struct passwd *u = nullptr;
            struct group group {};
            struct group *g = nullptr;
            std::optional<uid_t> uid;
            std::optional<gid_t> gid;
            if (getpwnam_r(std::string(entry.owner).c_str(), &user, buffer.data(), buffer.size(), &u) == 0 && u)
                uid = u->pw_uid;
            if (getgrnam_r(std::string(entry.group).c_str(), &group, buffer.data(), buffer.size(), &g) == 0 && g)
                gid = g->gr_gid;
            found.emplace_back(uid, gid);
        }
        return found;
    }();
    const std::vector<DebianMode> &table = debianModeTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const DebianMode &entry = table[i];
        if ((entry.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && ids[i].first == st.st_uid &&
            ids[i].second == st.st_gid && endsWithNames(path, entry.place))
            return entry.mode;
    }
    return std::nullopt;
}

} // namespace pcore
