// The folders of the running user's own that the mapper lent their owner's
// read and search (platform_core/owner_lend.h), so that one run reaches all
// of a tree that shuts its owner out. They keep it while the run works in
// the tree; then each gets its mode back, unless the reset's permission step
// gave it its mode. Only the owner's bits are ever lent.
#pragma once

#include "reset_helper/mapped_folders.h"

#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <vector>

class LentFolders {
public:
    // The folder of row `id`, lent at mapping: its mode before and the mode
    // lent. Rows come in increasing id order.
    void add(std::int64_t id, mode_t before, mode_t lent);
    // The permission step gave the folder of row `id` its mode: it keeps it.
    // Threads may tell different folders at once (not while folders are added).
    void modeGiven(std::int64_t id);
    // Gives each folder still lent its mode back while its mode is still the
    // one lent, the deepest first (each reached again from its held item, so
    // through the folders above it, still lent); one gone from its place is
    // no longer the tree's. `failed` is told of each that could not be given
    // its mode back.
    void putBack(const MappedFolders &folders,
                 const std::function<void(std::int64_t id, mode_t before, int error)> &failed);

private:
    struct Lent {
        std::int64_t id;
        mode_t before;
        mode_t lent;
        bool given;
    };
    std::vector<Lent> m_folders;   // by id
};
