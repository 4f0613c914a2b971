// Items held open by descriptor, so that a change or a run reaches the very
// item examined whatever its name leads to meanwhile.
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/held_folder.h"
#include "platform_core/reset_commands.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace pcore {

// An item held: a path descriptor (O_PATH) of the very item, and its status
// as read from that descriptor. The descriptor keeps the item's inode alive
// but opens nothing, and names the item by its identity: it goes on naming
// it after a rename or a move on its file system.
struct HeldItem {
    UniqueFd fd;
    struct stat st {};

    HeldIdentity identity() const { return {st.st_dev, st.st_ino}; }

    // Holds the item at path without following a final link (a link is held
    // itself); nothing when nothing is there, or for an empty path or one
    // that holds a NUL byte.
    static std::optional<HeldItem> hold(const BytePath &path);
    // The held item's present path; nothing when it has been deleted, when
    // that path no longer leads to it, or when it cannot be reached through
    // this process's root.
    std::optional<BytePath> presentPath() const;
};

// An item held in its folder for a whole run: the folder and the item, each
// an O_PATH descriptor, and the item's name in the folder. Commands reach the
// item from the held folder by its name, so that a folder above it that is
// swapped for a link while the run goes on changes nothing. The window holds
// its run's item so; adminretry holds the item the window holds so.
class HeldInFolder {
public:
    // Opens the folder of `path` (an absolute path) and the item in it
    // without following a final link. Answers 0 or the error number; EINVAL
    // for a path with no folder of its own ("/", a relative path, "x/..")
    // or one that holds a NUL byte.
    int open(const BytePath &path);
    // Holds the item `name` of the folder `folder` holds (an O_PATH
    // descriptor, taken over), without following a final link. Answers 0 or
    // the error number.
    int openIn(UniqueFd folder, std::string name);

    int folder() const { return m_folder.get(); }
    int item() const { return m_item.fd.get(); }
    const std::string &name() const { return m_name; }
    // The held item's device and inode, as the tools take it (--held).
    HeldIdentity identity() const { return m_item.identity(); }
    // The held item's owner now, read from its descriptor; -1 when it cannot be read.
    uid_t owner() const;

    // Where the held item really is now: the held folder's present path and
    // the name (empty when the folder has been deleted).
    BytePath realPath() const;
    // The name in the held folder still leads to the held item itself.
    bool stillInPlace() const;

private:
    UniqueFd m_folder;
    HeldItem m_item;
    std::string m_name;
};

} // namespace pcore
