// Linux stamps a ctime from a coarse clock: the kernel's tick (4 ms on
// Debian 12's 6.1 at 250 Hz), and some filesystems more coarsely still (FAT:
// 2 s). A change that follows a recorded ctime within that step can leave it
// as it was, so a folder recorded that soon after its ctime is not known to
// be unchanged by its ctime alone (as git treats a racily clean entry).
#pragma once

#include <ctime>
#include <sys/stat.h>

namespace pcore {

// The time now, as finely as the system tells it.
struct timespec stampClockNow();

// Whether changes after `recordedAt` may have left `ctime` as it was: the
// record was taken within one time-stamp step of the ctime.
bool mayHideChanges(const struct timespec &ctime, const struct timespec &recordedAt);

// Whether two time stamps are the same to the nanosecond.
bool sameTime(const struct timespec &a, const struct timespec &b);

// Whether the kernel stamped `ctime` finer than its tick: it lies after the
// tick read after it (`coarseAfter`, CLOCK_REALTIME_COARSE) and no later than
// the time read then (`fineAfter`).
bool stampedFinely(const struct timespec &ctime, const struct timespec &coarseAfter,
                   const struct timespec &fineAfter);

// Whether the filesystem of the open folder `folderFd` gives a ctime that was
// read a new value at its next change, however soon (multigrain time stamps,
// Linux 6.13 and later): a file made there without a name (O_TMPFILE), its
// ctime read and then changed at once, gets a stamp finer than the tick.
// Answered once for each filesystem (`device`); false while it cannot be told.
bool stampsEveryChange(int folderFd, dev_t device);

// A ctime read to tell later whether its item changed.
struct RecordedCtime {
    struct timespec ctime {};
    // A change after the read may leave the ctime as it was: it lies within
    // one time-stamp step of the read, on a filesystem that does not stamp
    // every change.
    bool racy = false;
};

// Records the ctime in `st`, the status of the open folder `fd` read after
// `readFrom` (stampClockNow() taken before the read).
RecordedCtime recordCtime(int fd, const struct stat &st, const struct timespec &readFrom);

// Whether the item may have changed since the record: `now` is another
// ctime, or the record was racy.
bool mayHaveChangedSince(const RecordedCtime &record, const struct timespec &now);

} // namespace pcore
