/*
 * Bit-mask helpers and an operating-system version test. The version comes from a replaceable
 * function pointer that defaults to the process information, so tests can supply their own
 * version.
 */
#include "utilities/bits.h"

#include "macos_bridge/cached_classes.h"
#include "native/process_info.h"

#include <cstdlib>
#include <string>

namespace TAV2020 {

bool operatingSystemisAtLeastBigSur = false;

namespace {

// What the process information answers; all zero when there is none.
SystemVersion reportedBySystem()
{
    auto *info = native::cast<native::NSProcessInfo>(Foundation::NSProcessInfoCurrent());
    if (!info)
        return {};
    const native::OperatingSystemVersion v = info->operatingSystemVersion();
    return {v.major, v.minor, v.patch};
}

// The function that operatingSystemVersion calls; setOperatingSystemVersionSource replaces it.
SystemVersion (*versionSource)() = reportedBySystem;

// Last two characters of "00" + the decimal text of n.
std::string twoDigits(std::int64_t n)
{
    // For example, 5 gives "005", whose last two characters are "05", and 123 gives "123", whose
    // last two are "23".
    std::string s = "00" + std::to_string(n);
    return s.substr(s.size() - 2);
}

std::int64_t joinedNumber(std::int64_t major, std::int64_t minor, std::int64_t patch)
{
    const std::string text = twoDigits(major) + twoDigits(minor) + twoDigits(patch);
    // Text-to-number conversion reads the leading number and ignores the rest.
    return static_cast<std::int64_t>(std::strtod(text.c_str(), nullptr));
}

} // namespace

bool hasBitSet(std::uint64_t value, std::uint64_t mask)
{
    return (value & mask) == mask;
}

std::uint64_t setBit(std::uint64_t value, std::uint64_t mask, bool on)
{
    if (on)
        return value | mask;
    // Bits are cleared only when the whole mask is set: value 0b0111 with mask 0b0011 switched off
    // gives 0b0100.
    return hasBitSet(value, mask) ? value ^ mask : value;
}

SystemVersion operatingSystemVersion()
{
    return versionSource();
}

void setOperatingSystemVersionSource(SystemVersion (*source)())
{
    // A null source puts the process-information reader back.
    versionSource = source ? source : reportedBySystem;
}

bool operatingSystemIsAtLeastVersion(std::int64_t major, std::int64_t minor, std::int64_t patch)
{
    const SystemVersion current = operatingSystemVersion();
    return joinedNumber(current.major, current.minor, current.patch) >=
           joinedNumber(major, minor, patch);
}

} // namespace TAV2020
