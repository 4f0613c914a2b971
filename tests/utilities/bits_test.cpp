/*
 * Table tests for hasBitSet and setBit, then for operatingSystemIsAtLeastVersion fed in three
 * ways: an installed source function, the default with no source, and the version stored on the
 * native process information object. The source test points the lookup at reportedVersion, which
 * returns the file-scope value that the loop rewrites before each query. It then installs nullptr
 * again, so the tests after it see the default behaviour.
 */
#include "utilities/bits.h"

#include "native/process_info.h"

#include <gtest/gtest.h>

using namespace TAV2020;

// The cases make hasBitSet true only when every bit of the mask is set. For example 0x0A & 0x0F is
// 0x0A, which differs from the mask, so the result is false. A zero mask counts as set for both 0
// and 0x1234.
TEST(BitsHasBitSet, MaskTable)
{
    struct Case { std::uint64_t value, mask; bool expected; };
    const Case cases[] = {
        {0xFF, 0x0F, true}, {0x0A, 0x0F, false}, {0, 0, true}, {0x1234, 0, true},
        {20, 4, true}, {20, 16, true}, {20, 1, false}, {~0ULL, 32, true},
        {0x8000000000000000ULL, 0x8000000000000000ULL, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hasBitSet(c.value, c.mask), c.expected) << std::hex << c.value << " " << c.mask;
}

// Turning a mask on ORs it in: 0x1 with 0x8000 gives 0x8001. Per these cases, turning it off
// clears the mask only when all its bits are set. 0x7 with mask 0x3 becomes 0x4, while 0x5, which
// holds just one of the two bits, stays 0x5.
TEST(BitsSetBit, OnAndOffTable)
{
    struct Case { std::uint64_t value, mask; bool on; std::uint64_t expected; };
    const Case cases[] = {
        {0x1, 0x8000, true, 0x8001}, {0x8001, 0x8000, false, 0x1}, {0x1, 0x8000, false, 0x1},
        {0x5, 0x3, false, 0x5},      {0x7, 0x3, false, 0x4},       {0x7, 0x3, true, 0x7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(setBit(c.value, c.mask, c.on), c.expected) << std::hex << c.value << " " << c.mask;
}

namespace {
// Holds the version the installed source reports. Each case assigns it before asking.
SystemVersion reported;
SystemVersion reportedVersion() { return reported; }
} // namespace

TEST(BitsOperatingSystemVersion, ComparesSixDigitNumbers)
{
    struct Case { SystemVersion system; std::int64_t major, minor, patch; bool expected; };
    const Case cases[] = {
        {{10, 15, 7}, 10, 16, 0, false}, {{10, 15, 7}, 10, 14, 0, true},
        {{11, 0, 1}, 10, 16, 0, true},   {{10, 16, 0}, 10, 16, 0, true},
        {{10, 16, 0}, 10, 16, 1, false}, {{12, 6, 0}, 10, 10, 0, true},
        {{11, 0, 0}, 10, 99, 99, true},  {{10, 0, 0}, 10, 100, 0, true},
        {{9, 9, 9}, 10, 100, 0, false},
    };
    setOperatingSystemVersionSource(reportedVersion);
    for (const Case &c : cases) {
        reported = c.system;
        EXPECT_EQ(operatingSystemIsAtLeastVersion(c.major, c.minor, c.patch), c.expected)
            << c.system.major << "." << c.system.minor << "." << c.system.patch << " >= "
            << c.major << "." << c.minor << "." << c.patch;
    }
    // Removes the test's source so it cannot leak into the next tests, which rely on the default.
    setOperatingSystemVersionSource(nullptr);
}

TEST(BitsOperatingSystemVersion, DefaultFeatureLevelTakesModernBranches)
{
    EXPECT_TRUE(operatingSystemIsAtLeastVersion(10, 16, 0));
    EXPECT_TRUE(operatingSystemIsAtLeastVersion(10, 10, 0));
    EXPECT_FALSE(operatingSystemIsAtLeastVersion(12, 0, 0));
}

// Each case stores a version on the shared process information object. It reads the version back
// field by field and checks the 10.16.0 threshold against it. Setting nullopt at the end clears
// the stored version for later tests.
TEST(BitsOperatingSystemVersion, AsksTheProcessInformation)
{
    native::NSProcessInfo *info = native::NSProcessInfo::processInfo();
    struct Case { native::OperatingSystemVersion system; bool atLeastBigSur; };
    const Case cases[] = {{{10, 15, 7}, false}, {{10, 16, 0}, true}, {{13, 1, 0}, true}};
    for (const Case &c : cases) {
        info->setOperatingSystemVersion(c.system);
        const SystemVersion seen = operatingSystemVersion();
        EXPECT_EQ(seen.major, c.system.major);
        EXPECT_EQ(seen.minor, c.system.minor);
        EXPECT_EQ(seen.patch, c.system.patch);
        EXPECT_EQ(operatingSystemIsAtLeastVersion(10, 16, 0), c.atLeastBigSur);
    }
    info->setOperatingSystemVersion(std::nullopt);
}
