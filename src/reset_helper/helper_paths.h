// Where the helper programs live and the clock of the helper's timings.
#pragma once

#include <string>

// The folder of the running executable when it holds kthelper, otherwise
// ../libexec/tallowmere beside it.
std::string helperDirectory();

// Ticks (1/60 s) since an arbitrary start, from a monotonic clock.
double currentTicks();
