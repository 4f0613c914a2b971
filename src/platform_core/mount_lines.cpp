/*
 * Reads lines of /proc/self/mountinfo and decides whether an overlay's backing folders can be
 * changed by someone other than root. fieldsOf splits a line, parseMountLine finds the "-"
 * separator and fills a MountLine, unescapedField undoes octal escapes, and optionValues and
 * lowerFolders take folder lists from the super options. onlyRootReaches walks a path down from
 * "/" by O_PATH descriptors; the table form of overlayOthersMayChange applies it to the upper,
 * work and lower folders of each matching line. The descriptor form checks the filesystem type,
 * reads the table, and keeps answers per device in a locked map, with each thread's last answer
 * kept before the lock.
 */
#include "platform_core/mount_lines.h"

#include "platform_core/held_folder.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#ifndef OVERLAYFS_SUPER_MAGIC
#define OVERLAYFS_SUPER_MAGIC 0x794c7630
#endif

namespace pcore {

namespace {

// The fields of a line, split at single blanks (mountinfo escapes blanks
// inside a field).
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    // "<=" makes a trailing blank, or two blanks in a row, give an empty field, and an empty line
    // one empty field.
    while (at <= line.size()) {
        const std::size_t blank = line.find(' ', at);
        const std::size_t end = blank == std::string_view::npos ? line.size() : blank;
        fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

template <class Number>
bool numberOf(std::string_view text, Number &out)
{
    if (text.empty())
        return false;
    // from_chars takes no sign; overflow gives an error and a trailing byte leaves end short, so
    // "12x" fails.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

} // namespace

std::string unescapedField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // "i + 3 < size" checks that all three digits are there before they are read.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            // "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511; "\400" is above one byte and stays as written.
            if (value <= 0xFF) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

bool parseMountLine(std::string_view line, MountLine &out)
{
    const std::vector<std::string_view> fields = fieldsOf(line);
    // id parent major:minor root point options [optional fields...] - type source super
    if (fields.size() < 10)
        return false;
    // Optional fields begin at the seventh field, so the separator is looked for from there.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    // Exactly three fields must follow the separator.
    if (separator + 4 != fields.size())
        return false;
    // Filled in a local copy, so `out` stays as it was when any number fails.
    MountLine line_;
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    // "8:1" gives major 8 and minor 1; a device without a colon fails.
    if (!numberOf(fields[0], line_.mountId) || !numberOf(fields[1], line_.parentId) ||
        colon == std::string_view::npos || !numberOf(device.substr(0, colon), line_.major) ||
        !numberOf(device.substr(colon + 1), line_.minor))
        return false;
    line_.root = unescapedField(fields[3]);
    line_.mountPoint = unescapedField(fields[4]);
    line_.fsType = std::string(fields[separator + 1]);
    line_.source = unescapedField(fields[separator + 2]);
    // Kept escaped so that an escaped comma (\054) inside a value does not split the options.
    line_.superOptions = std::string(fields[separator + 3]);
    out = std::move(line_);
    return true;
}

std::vector<std::string> optionValues(std::string_view options, std::string_view name)
{
    std::vector<std::string> values;
    std::size_t at = 0;
    while (at <= options.size()) {
        const std::size_t comma = options.find(',', at);
        const std::size_t end = comma == std::string_view::npos ? options.size() : comma;
        const std::string_view option = options.substr(at, end - at);
        // The name must be followed by "=": "lowerdir" matches neither "lowerdir+=x" nor a bare
        // "ro".
        if (option.size() > name.size() && option.substr(0, name.size()) == name && option[name.size()] == '=')
            values.push_back(unescapedField(option.substr(name.size() + 1)));
        at = end + 1;
    }
    return values;
}

// Each lowerdir value is already octal-unescaped here; "a\:b::d" gives "a:b" and "d", the empty
// name between them skipped.
std::vector<std::string> lowerFolders(std::string_view options)
{
    std::vector<std::string> folders;
    for (const std::string &list : optionValues(options, "lowerdir")) {
        std::string folder;
        for (std::size_t i = 0; i <= list.size(); ++i) {
            if (i == list.size() || list[i] == ':') {
                if (!folder.empty())
                    folders.push_back(folder);
                folder.clear();
            } else if (list[i] == '\\' && i + 1 < list.size()) {
                folder.push_back(list[++i]);
            } else {
                folder.push_back(list[i]);
            }
        }
    }
    // Added after the lowerdir folders, in the order the options give them.
    for (const char *name : {"lowerdir+", "datadir+"})
        for (std::string &folder : optionValues(options, name))
            folders.push_back(std::move(folder));
    return folders;
}

std::optional<std::string> optionValue(std::string_view options, std::string_view name)
{
    std::vector<std::string> values = optionValues(options, name);
    if (values.empty())
        return std::nullopt;
    // When the option is given more than once, the first value counts.
    return std::move(values.front());
}

bool onlyRootReaches(const std::string &path)
{
    if (path.empty() || path.front() != '/')
        return false;
    // The walk starts at "/", and each folder is examined through its own descriptor, not a path
    // looked up again.
    UniqueFd folder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    bool closed = false;
    std::size_t at = 0;
    for (;;) {
        struct stat st {};
        // An open that failed (a link met through O_NOFOLLOW, a missing folder) ends the walk here
        // with false.
        if (!folder.valid() || fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0)
            return false;
        // The group bits are the mask of an access list: they bound every
        // user and group it names.
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (othersWrite && !(st.st_mode & S_ISVTX))
            return false;
        // Once any folder on the way lets neither group nor others search it, everything below
        // stays closed to them; 0700 closes, 0750 does not.
        closed = closed || (st.st_mode & (S_IXGRP | S_IXOTH)) == 0;
        // Repeated slashes are skipped: "/a//b/" gives "a" then "b", and the trailing slash ends
        // the walk after "b" is examined.
        while (at < path.size() && path[at] == '/')
            ++at;
        if (at >= path.size())
            return closed;
        const std::size_t slash = path.find('/', at);
        const std::string name = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? path.size() : slash;
        // "." and ".." would step outside the chain just examined.
        if (name == "." || name == "..")
            return false;
        folder.reset(openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
}

bool overlayOthersMayChange(std::string_view table, dev_t device, bool (*reachedByRootOnly)(const std::string &path))
{
    std::size_t at = 0;
    bool found = false;
    while (at < table.size()) {
        const std::size_t feed = table.find('\n', at);
        const std::size_t end = feed == std::string_view::npos ? table.size() : feed;
        MountLine line;
        // A line counts when its device numbers and overlay type both match; every matching line
        // is checked, not only the first.
        if (parseMountLine(table.substr(at, end - at), line) && makedev(line.major, line.minor) == device &&
            (line.fsType == "overlay" || line.fsType == "overlayfs")) {
            found = true;
            for (const char *folder : {"upperdir", "workdir"}) {
                const std::optional<std::string> path = optionValue(line.superOptions, folder);
                // A missing upperdir or workdir is not known to be safe either.
                if (!path || !reachedByRootOnly(*path))
                    return true;
            }
            const std::vector<std::string> lower = lowerFolders(line.superOptions);
            if (lower.empty())
                return true;
            for (const std::string &path : lower)
                if (!reachedByRootOnly(path))
                    return true;
        }
        at = end + 1;
    }
    // An overlay whose line is not found or not read is not known to be safe.
    return !found;
}

bool overlayOthersMayChange(int folderFd, dev_t device)
{
    // Overlays have devices of their own, numbered without a disk (major 0).
    if (major(device) != 0)
        return false;
    struct Known {
        dev_t device;
        bool answer;
    };
    // Each thread's last answer spares it the lock while a walk stays on one device.
    static thread_local std::optional<Known> last;
    if (last && last->device == device)
        return last->answer;
    static std::mutex lock;
    static std::map<dev_t, bool> known;
    // The table is read under the lock, so threads asking about new devices wait for one another.
    const std::lock_guard hold(lock);
    auto it = known.find(device);
    if (it == known.end()) {
        struct statfs fs {};
        bool answer = false;
        if (fstatfs(folderFd, &fs) != 0) {
            // Not known now: asked again next time.
            return true;
        }
        // A major-0 filesystem that is not an overlay (tmpfs, say) is kept as false.
        if (fs.f_type == OVERLAYFS_SUPER_MAGIC) {
            std::string table;
            const UniqueFd fd(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
            bool read = fd.valid();
            char buffer[16384];
            while (read) {
                const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
                // An interrupted read is tried again; any other error leaves `read` false, and the
                // answer true.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    read = false;
                if (n <= 0)
                    break;
                table.append(buffer, static_cast<std::size_t>(n));
            }
            answer = !read || overlayOthersMayChange(table, device, onlyRootReaches);
        }
        // Stored for the rest of the process: the map is never cleared.
        it = known.emplace(device, answer).first;
    }
    last = Known{device, it->second};
    return it->second;
}

} // namespace pcore
