// What a reset may change: only what belongs to its tree. A walk that changes
// things stays on the item's filesystem (a mount point inside the tree, also a
// bind mount of the same filesystem, is left alone); a non-folder with names
// outside the tree (more links than names found inside) is left alone unless
// the reset is for an ordinary user who already owns it; and, where owners or
// modes change, block and character devices keep theirs. FIFOs and sockets
// are reset as files. What is left alone is named in a "Left alone:" line.
#pragma once

#include "platform_core/byte_path.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pcore {

enum class LeftAlone { mountPoint, namesOutside, device };

// The line that names an item left alone, e.g.
// Left alone: "/t/disk" is another filesystem's mount point.
std::string leftAloneLine(LeftAlone why, const BytePath &path);

struct TreeRules {
    uid_t resetFor = 0;         // the user the reset is for; 0 is root
    bool keepDevices = false;   // the walk changes owners, groups or modes
};

// An item as examined: its status, whether it is the root of a mount (also a
// bind mount that shares its device number with its folder), and its statx
// attributes (immutable, append-only, ...) where `attributesMask` knows them.
struct Examined {
    struct stat st {};
    bool mountRoot = false;
    std::uint64_t attributes = 0;
    std::uint64_t attributesMask = 0;
};

// The user a reset is for, from the text of a tool's -u option (a decimal
// user id). False for anything else.
bool parseUserId(const char *text, uid_t &uid);

// Examines a name in a folder without mounting anything, and without
// following a link unless `follow`; an empty name examines the descriptor's
// own item. Answers 0 or the error number.
int examine(int folderFd, const char *name, bool follow, Examined &out);

// The rules for one tree, whose item is on `device`.
class TreeGuard {
public:
    TreeGuard(const TreeRules &rules, dev_t device) : m_rules(rules), m_device(device) {}

    // A mount point (or anything on another filesystem) below the item.
    bool isMountPoint(const struct stat &st, bool mountRoot) const { return mountRoot || st.st_dev != m_device; }
    bool keepsDevice(const struct stat &st) const
    {
        return m_rules.keepDevices && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
    }
    // A non-folder that may have names outside the tree and that the census decides.
    bool needsCensus(const struct stat &st) const
    {
        return !S_ISDIR(st.st_mode) && st.st_nlink > 1 && !(m_rules.resetFor != 0 && st.st_uid == m_rules.resetFor);
    }

private:
    TreeRules m_rules;
    dev_t m_device;
};

// Counts the names found inside a tree of the items that need the census. An
// item whose names are all found is dropped (its last name is where it may be
// changed); what stays when the walk ends has names outside.
template <typename Ref>
class LinkCensus {
public:
    // One more name of the item; true when it was the last of its names.
    bool add(const struct stat &st, Ref ref)
    {
        Entry &entry = m_items[{st.st_dev, st.st_ino}];
        entry.refs.push_back(std::move(ref));
        if (entry.refs.size() < st.st_nlink)
            return false;
        m_items.erase({st.st_dev, st.st_ino});
        return true;
    }
    // Each name of the items with names outside, as recorded.
    template <typename F>
    void forEachOutside(F &&f) const
    {
        for (const auto &item : m_items)
            for (const Ref &ref : item.second.refs)
                f(ref);
    }
    bool empty() const { return m_items.empty(); }

private:
    struct Key {
        dev_t device;
        ino_t inode;
        bool operator==(const Key &o) const { return device == o.device && inode == o.inode; }
    };
    struct Hash {
        std::size_t operator()(const Key &k) const
        {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.inode) * 31u + k.device);
        }
    };
    struct Entry {
        std::vector<Ref> refs;
    };
    std::unordered_map<Key, Entry, Hash> m_items;
};

} // namespace pcore
