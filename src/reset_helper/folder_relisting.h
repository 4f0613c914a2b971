// The listing again of mapped folders that may have changed since the mapper
// recorded them (ZBFSCartographerv6::remap, defined with this file): each
// folder due is looked at on the reader threads, reached again from its held
// item; one whose ctime says it may have changed is listed again and its
// entries compared with those mapped in it. The mapper then maps what is new
// (ZBFSCartographerv6::relist), in row order, which is the tree's order.
#pragma once

#include "platform_core/stamp_clock.h"

#include <cstdint>
#include <string>
#include <vector>

class FolderReach;
class MappedFolders;
class SpentDescriptors;

// What a folder due for another look holds that was not mapped.
struct Relisting {
    std::int64_t id;
    bool moved = false;    // its ctime says it may have changed
    bool listed = false;   // and it was listed again
    pcore::RecordedCtime changed;    // its ctime before that listing
    std::vector<std::uint64_t> keys;   // of each entry it holds now
    std::vector<std::string> added;    // names not mapped in it, in byte order
};

// Runs on a reader thread: whether `folder` may have changed since `folders`
// recorded it, and if so, what it holds now. The listing's descriptor goes
// to `spent`.
void lookAgain(const MappedFolders &folders, Relisting &folder, FolderReach &reach, SpentDescriptors &spent);
