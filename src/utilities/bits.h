// Bit-mask tests and the operating-system version test.
#pragma once

#include <cstdint>

namespace TAV2020 {

// True when every bit of mask is set in value; an empty mask gives true.
bool hasBitSet(std::uint64_t value, std::uint64_t mask);

// value with the mask bits added (on) or, when all of them are set, removed (off).
// A mask whose bits are only partly set is left as it is when switching off.
std::uint64_t setBit(std::uint64_t value, std::uint64_t mask, bool on);

// True when the running system's version is at least major.minor.patch. Each
// component counts with its last two decimal digits (MMmmpp comparison).
bool operatingSystemIsAtLeastVersion(std::int64_t major, std::int64_t minor, std::int64_t patch);

struct SystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
};

// The version the process information reports, unless replaced.
SystemVersion operatingSystemVersion();
// Replaces the reported version (tests); a null source restores the default.
void setOperatingSystemVersionSource(SystemVersion (*source)());

// The answer for 10.16.0, set once at start-up and read afterwards.
extern bool operatingSystemisAtLeastBigSur;

} // namespace TAV2020
