// Open descriptors copied, rewound and put on disk.
#pragma once

#include "platform_core/held_folder.h"

namespace pcore {

// A copy of the descriptor (close-on-exec), which shares its file and
// position; invalid, with errno set, when none can be made.
UniqueFd copyDescriptor(int fd);

// Back to the start of the file: 0 or the error number (errno set too).
int rewindFile(int fd);

// Puts the file's contents on disk: 0 or the error number.
int syncData(int fd);

} // namespace pcore
