// Runs a program that stops once at a chosen point (the race shim loaded with
// LD_PRELOAD, see tests/shim/race_pause.cpp), changes the tree while it waits,
// then lets it go on: a deterministic race.
#pragma once

#include "common/fixture.h"

#include <functional>
#include <string>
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

// The shim's path, for tests that preload it themselves (TM_FAULT_LISTING).
std::string raceShim();

} // namespace tmtest
