/*
 * Keeps up to eight part-file paths in fixed arrays that a handler for SIGTERM, SIGINT and SIGHUP
 * can read without allocating. The handler unlinks each used path, puts back the signal's earlier
 * disposition and raises the signal again, so the program ends as it would have without the
 * handler.
 */
#include "update_engine/part_files.h"

#include "native/native_path.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kPartSlots = 8;
char partPaths[kPartSlots][PATH_MAX];
volatile sig_atomic_t partUsed[kPartSlots];
struct sigaction previousActions[3];
constexpr int kEndingSignals[3] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void removePartFilesAndEnd(int signal)
{
    for (int i = 0; i < kPartSlots; ++i)
        if (partUsed[i])
            ::unlink(partPaths[i]);
    // Putting back the earlier disposition before raise lets the signal take its previous effect
    // instead of running this handler again.
    for (int i = 0; i < 3; ++i)
        if (kEndingSignals[i] == signal)
            ::sigaction(signal, &previousActions[i], nullptr);
    ::raise(signal);
}

void installPartFileHandler()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removePartFilesAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
        // A signal the program ignores stays ignored.
        if (previousActions[i].sa_handler != SIG_IGN)
            ::sigaction(kEndingSignals[i], &action, nullptr);
    }
}

} // namespace

int PartFiles::add(const QString &path)
{
    const QByteArray bytes = native::pathBytes(path);
    if (bytes.size() >= PATH_MAX)
        return -1;
    installPartFileHandler();
    for (int i = 0; i < kPartSlots; ++i) {
        if (partUsed[i])
            continue;
        // The path is copied with its terminating zero before the slot is marked used, so the
        // handler never reads a half-written path.
        std::memcpy(partPaths[i], bytes.constData(), size_t(bytes.size()) + 1);
        partUsed[i] = 1;
        return i;
    }
    return -1;
}

void PartFiles::remove(int slot)
{
    if (slot >= 0 && slot < kPartSlots)
        partUsed[slot] = 0;
}
