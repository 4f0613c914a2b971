// The kernel values that the system report asks for by sysctl name, answered
// from uname, sysinfo, /proc and /sys:
//   hw.memsize           uint64  bytes of main memory
//   hw.cpufrequency      uint64  highest processor clock in Hz
//   hw.model             text    the machine's product name, with a closing NUL
// Any other name fails with ENOENT, as an unknown sysctl does.
#pragma once

#include <cstddef>

namespace native {

// Same contract as sysctlbyname for reading: with oldp null, *oldlenp receives
// the value's size; otherwise at most *oldlenp bytes are copied and *oldlenp
// receives the number copied (ENOMEM when the buffer was too small). Returns 0,
// or -1 with errno set.
int sysctlbyname(const char *name, void *oldp, std::size_t *oldlenp);

} // namespace native
