// The mounts as /proc/self/mountinfo lists them, and what they say of an
// overlay: a file on an overlay is an entry of its upper folder or of a lower
// one, each of which can be changed outside the mount. Where someone other
// than root may write one of them directly, an entry the overlay still shows
// (a name cached before it was removed underneath) proves nothing of the
// file, so a reset leaves the overlay's files alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pcore {

// One line of /proc/self/mountinfo.
struct MountLine {
    unsigned long mountId = 0;
    unsigned long parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;          // the folder of the filesystem mounted, unescaped
    std::string mountPoint;    // unescaped
    std::string fsType;
    std::string source;        // unescaped
    std::string superOptions;  // as listed (each value still escaped)
};

// Reads one line (without its line feed). False when it is not a whole
// mountinfo line: too few fields, no "-" separator, a number out of range.
bool parseMountLine(std::string_view line, MountLine &out);

// The value of the option `name` ("upperdir") in a comma-separated option
// text as mountinfo lists it, its octal escapes (\040, \054, ...) undone;
// none when the option is absent or given without a value.
std::optional<std::string> optionValue(std::string_view options, std::string_view name);

// Every value of the option `name` in such a text, in order ("lowerdir+"
// may be given once for each layer).
std::vector<std::string> optionValues(std::string_view options, std::string_view name);

// The lower folders of an overlay, from its options as mountinfo lists them:
// the folders of "lowerdir" (split at each colon that no backslash escapes,
// the backslash of each escape dropped, the empty name between the lower and
// the data-only folders skipped), then those of "lowerdir+" and "datadir+".
std::vector<std::string> lowerFolders(std::string_view options);

// A mountinfo field unescaped: "\ooo" with three octal digits is that byte;
// anything else is kept as it stands.
std::string unescapedField(std::string_view field);

// Whether a folder path reached from "/" is root's alone: every folder from
// "/" down to it, itself included, is root's and not writable by group or
// others (a root folder with the sticky bit excepted, where others may only
// remove their own entries), and at least one of them lets neither group
// nor others search it. A path that is not absolute, holds a link, or whose
// folders cannot be examined is not.
bool onlyRootReaches(const std::string &path);

// Whether the folder `folderFd`, on device `device`, is on an overlay whose
// files someone other than root may change outside its mount: its upper or
// work folder, or one of its lower folders, is not reached by root alone,
// or the mount's options cannot be read or lack them. (A name the overlay
// shows from a lower folder is as stale as one from the upper folder once
// someone removed it there, and a change through the mount copies the file
// it led to up, into the tree.) False on any other filesystem. Decided once per device
// (from the mount table of this process, read when the device is first asked
// about); true, and asked again, while the folder's filesystem cannot be told.
bool overlayOthersMayChange(int folderFd, dev_t device);

// The same decision from the text of a mount table (the whole of
// /proc/self/mountinfo) for an overlay of device `device`, with
// `reachedByRootOnly` standing for onlyRootReaches; an overlay with no line
// for its device is not known to be safe.
bool overlayOthersMayChange(std::string_view table, dev_t device,
                            bool (*reachedByRootOnly)(const std::string &path));

} // namespace pcore
