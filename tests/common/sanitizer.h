// Whether this build runs under AddressSanitizer (the build of
// scripts/test-sanitized.sh).
#pragma once

namespace tmtest {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitizer = false;
#endif

} // namespace tmtest
