#include "platform_core/stamp_clock.h"

#include <algorithm>
#include <cstdint>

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

} // namespace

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

} // namespace pcore
