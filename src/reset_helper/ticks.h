// The clock of the helper's timings.
#pragma once

// Ticks (1/60 s) since an arbitrary start, from a monotonic clock.
double currentTicks();
