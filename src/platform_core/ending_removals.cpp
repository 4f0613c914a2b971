/*
 * Keeps up to eight paths in static buffers that a signal handler reads without allocating. On
 * SIGTERM, SIGINT or SIGHUP the handler unlinks each used slot, puts back the action it replaced
 * and raises the signal again, so that action then handles it. removeAtEnding takes a slot and
 * keepAtEnding frees it.
 */
#include "platform_core/ending_removals.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace pcore {

namespace {

constexpr int kSlots = 8;
char slotPaths[kSlots][PATH_MAX];
// These are volatile sig_atomic_t so the handler reads the flags as they were written outside it.
volatile sig_atomic_t slotUsed[kSlots];
struct sigaction previousActions[3];
constexpr int kEndingSignals[3] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void removeFilesAndEnd(int signal)
{
    for (int i = 0; i < kSlots; ++i)
        if (slotUsed[i])
            ::unlink(slotPaths[i]);
    for (int i = 0; i < 3; ++i)
        if (kEndingSignals[i] == signal)
            ::sigaction(signal, &previousActions[i], nullptr);
    ::raise(signal);
}

void installHandler()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removeFilesAndEnd;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND puts the default action back on entry, so a second signal during the handler
    // does not run it again.
    action.sa_flags = SA_RESETHAND;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
        // A signal the program ignores stays ignored.
        if (previousActions[i].sa_handler != SIG_IGN)
            ::sigaction(kEndingSignals[i], &action, nullptr);
    }
}

} // namespace

int removeAtEnding(const BytePath &path)
{
    const std::string &bytes = path.bytes();
    // PATH_MAX counts the NUL, so the longest path kept is PATH_MAX - 1 bytes.
    if (bytes.size() >= PATH_MAX)
        return -1;
    installHandler();
    for (int i = 0; i < kSlots; ++i) {
        if (slotUsed[i])
            continue;
        std::memcpy(slotPaths[i], bytes.c_str(), bytes.size() + 1);
        slotUsed[i] = 1;
        return i;
    }
    return -1;
}

void keepAtEnding(int slot)
{
    if (slot >= 0 && slot < kSlots)
        slotUsed[slot] = 0;
}

} // namespace pcore
