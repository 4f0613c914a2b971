// Runs the built kthelper and splits its output into lines.
#pragma once

#include "common/fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kthelpertest {

struct HelperRun {
    int exitCode = -1;
    std::vector<std::string> lines;   // "in <n> ticks" written as "in T ticks"
    std::string err;
};

// kthelper <flags> <paths...> with LC_ALL=C (so counts group with ",").
HelperRun runKthelper(const std::string &flags, const std::vector<std::string> &paths, bool asNobody = false);
// kthelper with exactly the given arguments after its own path; `under`, a
// program and its arguments that run it (prlimit ...).
HelperRun runKthelperArgs(const std::vector<std::string> &args, bool asNobody = false,
                          const std::vector<std::string> &under = {});

// Lines that start with the prefix, in order.
std::vector<std::string> linesStartingWith(const HelperRun &run, const std::string &prefix);

// Whether the entry itself (never a link's target) has the attribute.
bool hasAttribute(const std::string &path, const char *name);

// Creates a folder with a mode.
void makeFolder(const std::string &path, unsigned mode = 0755);

// A FILE that collects what is written to it, for an App made in the test.
class MemoryOutput {
public:
    MemoryOutput();
    ~MemoryOutput();
    MemoryOutput(const MemoryOutput &) = delete;
    MemoryOutput &operator=(const MemoryOutput &) = delete;
    std::FILE *file() { return m_file; }
    std::string text();

private:
    char *m_buf = nullptr;
    size_t m_size = 0;
    std::FILE *m_file;
};

} // namespace kthelpertest
