// Linux stamps a ctime from a coarse clock: the kernel's tick (4 ms on
// Debian 12's 6.1 at 250 Hz), and some filesystems more coarsely still (FAT:
// 2 s). A change that follows a recorded ctime within that step can leave it
// as it was, so a folder recorded that soon after its ctime is not known to
// be unchanged by its ctime alone (as git treats a racily clean entry).
#pragma once

#include <ctime>

namespace pcore {

// The time now, as finely as the system tells it.
struct timespec stampClockNow();

// Whether changes after `recordedAt` may have left `ctime` as it was: the
// record was taken within one time-stamp step of the ctime.
bool mayHideChanges(const struct timespec &ctime, const struct timespec &recordedAt);

} // namespace pcore
