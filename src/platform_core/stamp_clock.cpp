#include "platform_core/stamp_clock.h"

#include "platform_core/held_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <unordered_map>

namespace pcore {

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1000000000;

std::int64_t nanoseconds(const struct timespec &t)
{
    return static_cast<std::int64_t>(t.tv_sec) * nanosecondsPerSecond + t.tv_nsec;
}

// The step of the clock the kernel stamps with; a ctime in whole seconds
// may come from a filesystem that keeps no more (FAT keeps 2 s).
std::int64_t stepOf(const struct timespec &ctime)
{
    static const std::int64_t tick = [] {
        struct timespec res {};
        const std::int64_t answer = clock_getres(CLOCK_REALTIME_COARSE, &res) == 0 ? nanoseconds(res) : 0;
        // Without an answer, the slowest tick Linux is built with (100 Hz).
        return answer > 0 ? answer : nanosecondsPerSecond / 100;
    }();
    std::int64_t step = tick;
    if (ctime.tv_nsec == 0)
        step = std::max<std::int64_t>(step, 2 * nanosecondsPerSecond);
    return step;
}

// A ctime read and at once changed: a stamp finer than the tick shows that
// the filesystem stamps every change after a read; the same ctime shows it
// does not. A tick between the two tells nothing, and the file is made anew.
// No answer where no such file can be made (no write access, read-only).
std::optional<bool> probeEveryChangeStamped(int folderFd)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const UniqueFd file(openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        struct stat made {}, changed {};
        if (!file.valid() || fstat(file.get(), &made) != 0 || fchmod(file.get(), 0400) != 0 ||
            fstat(file.get(), &changed) != 0)
            return std::nullopt;
        struct timespec coarseAfter {};
        clock_gettime(CLOCK_REALTIME_COARSE, &coarseAfter);
        if (stampedFinely(changed.st_ctim, coarseAfter, stampClockNow()))
            return true;
        if (sameTime(made.st_ctim, changed.st_ctim))
            return false;
    }
    return false;
}

} // namespace

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct timespec stampClockNow()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool mayHideChanges(const struct timespec &ctime, const struct timespec &recordedAt)
{
    return nanoseconds(recordedAt) - nanoseconds(ctime) < stepOf(ctime);
}

bool stampedFinely(const struct timespec &ctime, const struct timespec &coarseAfter,
                   const struct timespec &fineAfter)
{
    const std::int64_t at = nanoseconds(ctime);
    return at > nanoseconds(coarseAfter) && at <= nanoseconds(fineAfter);
}

bool stampsEveryChange(int folderFd, dev_t device)
{
    static std::mutex lock;
    static std::unordered_map<dev_t, bool> known;
    const std::lock_guard<std::mutex> hold(lock);
    const auto found = known.find(device);
    if (found != known.end())
        return found->second;
    const int saved = errno;
    const std::optional<bool> answer = probeEveryChangeStamped(folderFd);
    errno = saved;
    if (!answer)
        return false;   // asked again from the next folder
    known.emplace(device, *answer);
    return *answer;
}

RecordedCtime recordCtime(int fd, const struct stat &st, const struct timespec &readFrom)
{
    // A change after the read is stamped no earlier than `readFrom`.
    RecordedCtime record;
    record.ctime = st.st_ctim;
    record.racy = mayHideChanges(st.st_ctim, readFrom) && !stampsEveryChange(fd, st.st_dev);
    return record;
}

bool mayHaveChangedSince(const RecordedCtime &record, const struct timespec &now)
{
    return record.racy || !sameTime(record.ctime, now);
}

} // namespace pcore
