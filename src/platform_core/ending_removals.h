// Files that a signal ending the program (SIGTERM, SIGINT, SIGHUP) removes
// on its way out, such as a part file being written or checked. The handler
// is installed at the first add; a signal the program ignores stays ignored.
#pragma once

#include "platform_core/byte_path.h"

namespace pcore {

// Holds a slot for the path until keepAtEnding; the path is kept as bytes the
// handler can use. -1 when no slot is free or the path is too long (the file
// is then left to the next clean-up).
int removeAtEnding(const BytePath &path);
// Frees the slot: the file is no longer removed by a signal.
void keepAtEnding(int slot);

} // namespace pcore
