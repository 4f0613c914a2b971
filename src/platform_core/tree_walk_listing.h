// A folder's listing, read from its open descriptor, and a key for each
// entry by which a later listing of the same folder tells what is new.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace pcore {

// An entry of a folder's listing.
struct ListedEntry {
    std::string name;
    unsigned char type;   // DT_*
    ino_t inode;
};
// The names in an open folder (O_RDONLY), read from its descriptor, in the
// order the folder gives them; false with errno set when the listing was cut
// short (what was read is kept).
bool listFolder(int fd, std::vector<ListedEntry> &names);
// A listing entry as a number, name and inode together: an entry that is new
// since a listing (also a file renamed over one listed) has a key the listing
// had not.
std::uint64_t entryKey(std::string_view name, ino_t inode);
// The keys of a listing's entries, sorted.
std::vector<std::uint64_t> listingKeys(const std::vector<ListedEntry> &names);

} // namespace pcore
