// Autorelease pools.
//
// Each thread has a stack of pools. autorelease() puts a reference into the
// innermost pool; ending a pool releases every reference it holds, in the
// order they were added. A root pool sits at the bottom of every thread's
// stack and is never destroyed: drainRootPool() empties it. The event loop
// drains it once per pass when installEventLoopDrain() has been called
// (QtCore only, so kthelper can use it too); nested loops (modal dialogs) do
// not drain, so objects made before a nested loop stay valid across it.
#pragma once

#include <cstddef>

namespace native {

class NSObject;

class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool(); // releases everything added since it began
    AutoreleasePool(const AutoreleasePool &) = delete;
    AutoreleasePool &operator=(const AutoreleasePool &) = delete;

    // Releases everything in this pool now; the pool stays in place.
    void drain();

    static void add(NSObject *obj); // into the innermost pool of this thread
    static std::size_t depth();     // pools on this thread's stack, the root included
    static std::size_t pendingCount(); // references held by all pools of this thread
};

void drainRootPool();
// Drains the root pool each time the main event loop (not a nested one) is
// about to wait. Needs a QCoreApplication; safe to call more than once.
void installEventLoopDrain();

} // namespace native
