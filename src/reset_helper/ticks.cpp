/*
 * Turns the monotonic clock's seconds and nanoseconds into sixtieths of a second.
 */
#include "reset_helper/ticks.h"

#include <ctime>

double currentTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9) * 60.0;
}
