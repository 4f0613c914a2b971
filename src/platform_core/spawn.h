// Starting a program from an argument vector of bytes (no shell), with its
// standard output and error on one pipe and /dev/null as its input, in a
// folder given by an open descriptor, optionally leading a process group of
// its own. Elevation is the Qt layer's, on top of this.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pcore {

struct SpawnRequest {
    std::vector<std::string> argv;   // argv[0] is the program's path
    int workingFolder = -1;          // a descriptor of the folder to start in; -1 keeps ours
    bool ownProcessGroup = false;
};

struct Spawned {
    pid_t pid = -1;
    int output = -1;   // the read end of the output pipe (close-on-exec), ours to close
};

// Answers 0 or the error number when nothing was started.
int spawn(const SpawnRequest &request, Spawned &spawned);

// The exit status of a wait status: 128 + signal when killed, -1 otherwise.
int exitStatusOf(int waitStatus);

} // namespace pcore
