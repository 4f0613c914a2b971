// The row of a file that waits for its first bytes, shared by the mapper's
// walk, which queues it, and its reads, which give the row its kind.
#pragma once

#include "reset_helper/fs_cartographer.h"
#include "reset_helper/item_classifier.h"
#include "reset_helper/type_readers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A file whose row waits for its first bytes.
struct ZBFSCartographerv6::TypeRead {
    std::size_t row;   // among the row store's waiting rows
    std::int64_t folder;
    std::string name;
    TypeVerdict byName;
    bool privateFile;
    std::string_view why;   // the rule that keeps a private file, when it is not its name
    KindRead result;
};
