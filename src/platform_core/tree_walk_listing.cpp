/*
 * Reads a folder's entries from its descriptor in batches with getdents64, dropping "." and "..",
 * and turns each entry into a number built from its name's hash and its inode; relist
 * binary-searches a node's sorted keys from its earlier listing to find what is new.
 */
#include "platform_core/tree_walk_listing.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <functional>
#include <unistd.h>

namespace pcore {

std::uint64_t entryKey(std::string_view name, ino_t inode)
{
    // A listed name now pointing at another inode gets a different key, so it counts as new.
    return std::hash<std::string_view>()(name) ^ (static_cast<std::uint64_t>(inode) * 0x9E3779B97F4A7C15ull);
}

bool listFolder(int fd, std::vector<ListedEntry> &names)
{
    // One listing buffer for each thread that walks.
    thread_local std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = getdents64(fd, buffer.data(), buffer.size());
        // Zero means the folder's end; earlier batches are already in `names`.
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Entries from earlier batches stay in `names`.
            return false;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *d = reinterpret_cast<const dirent64 *>(buffer.data() + at);
            // d_reclen steps to the next record; names are copied because the next call overwrites
            // the shared buffer.
            at += d->d_reclen;
            const std::string_view child(d->d_name);
            if (child != "." && child != "..")
                names.push_back({std::string(child), d->d_type, static_cast<ino_t>(d->d_ino)});
        }
    }
}

std::vector<std::uint64_t> listingKeys(const std::vector<ListedEntry> &names)
{
    std::vector<std::uint64_t> keys;
    keys.reserve(names.size());
    for (const ListedEntry &e : names)
        keys.push_back(entryKey(e.name, e.inode));
    // Sorted so binary_search can look up keys later.
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace pcore
