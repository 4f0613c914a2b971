// Runs a program that stops once at a chosen point (the race shim loaded with
// LD_PRELOAD, see tests/shim/race_pause.cpp), changes the tree while it waits,
// then lets it go on: a deterministic race.
#pragma once

#include "common/fixture.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tmtest {

struct RaceResult {
    ProgramResult run;
    bool paused = false;   // the program reached the point and `meanwhile` ran
};

// `at` is the shim's TM_RACE_AT ("listing-end", "fwrite:<prefix>",
// "opened:<name>", "fwrite:<prefix>>opened:<name>", or a function name). With asNobody the program runs as uid/gid 65534; a
// workingFolder becomes its current folder.
RaceResult runWithPause(const std::vector<std::string> &argv, const std::string &at,
                        const std::function<void()> &meanwhile, const std::vector<std::string> &extraEnv = {},
                        bool asNobody = false, const std::string &workingFolder = {});

// Runs the program as runWithPause does and kills it (SIGKILL) where it
// stops; answers whether it got there (a program that ended first is reaped).
bool killAtPause(const std::vector<std::string> &argv, const std::string &at, bool asNobody = false,
                 const std::vector<std::string> &extraEnv = {});

// The environment that preloads the shim into a program, for tests that
// preload it themselves (TM_FAULT_LISTING): LD_PRELOAD, and in a build with
// AddressSanitizer the option that lets the shim come before the sanitizer's
// runtime (the shim's calls then go on to the runtime's).
std::vector<std::string> raceShimEnvironment();

// Preloads the shim into every program this process starts while it lives.
class ShimPreloaded {
public:
    ShimPreloaded();
    ~ShimPreloaded();
    ShimPreloaded(const ShimPreloaded &) = delete;
    ShimPreloaded &operator=(const ShimPreloaded &) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_before;
};

} // namespace tmtest
