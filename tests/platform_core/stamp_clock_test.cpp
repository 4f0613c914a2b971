// When a recorded ctime proves nothing: within one time-stamp step of it.
#include "platform_core/stamp_clock.h"

#include <gtest/gtest.h>

TEST(StampClock, ARecordWithinOneStepOfItsCtimeMayHideChanges)
{
    struct Case { timespec ctime, recordedAt; bool mayHide; };
    const Case cases[] = {
        {{1000, 123456789}, {1000, 123456789}, true},   // the same instant
        {{1000, 123456789}, {1000, 123456000}, true},   // the clock read behind the stamp
        {{1000, 123456789}, {4600, 123456789}, false},  // an hour later
        {{1000, 0}, {1001, 500000000}, true},           // whole seconds: a 2 s step (FAT)
        {{1000, 0}, {1003, 0}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pcore::mayHideChanges(c.ctime, c.recordedAt), c.mayHide) << c.ctime.tv_sec << "." << c.ctime.tv_nsec;
}

// A ctime stamped at the tick is never taken for a fine one: only one after
// the tick read after it, and not after the time read then.
TEST(StampClock, OnlyACtimeBetweenTheTickAndNowIsStampedFinely)
{
    const timespec tick{1000, 4000000}, now{1000, 5000000};
    struct Case { timespec ctime; bool fine; };
    const Case cases[] = {
        {{1000, 4500000}, true},    // after the tick
        {{1000, 4000000}, false},   // the tick itself
        {{1000, 3999999}, false},   // before it
        {{1000, 5000001}, false},   // after now: another machine's clock
    };
    for (const Case &c : cases)
        EXPECT_EQ(pcore::stampedFinely(c.ctime, tick, now), c.fine) << c.ctime.tv_nsec;
}
