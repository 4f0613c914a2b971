/*
 * Finds the helper programs' folder from the running executable's own path, and gives monotonic
 * time in sixtieths of a second.
 */
#include "reset_helper/helper_paths.h"

#include <climits>
#include <ctime>
#include <unistd.h>

std::string helperDirectory()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string exe(buf, static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    const std::string dir = slash == 0 ? "/" : exe.substr(0, slash);
    if (access((dir + "/kthelper").c_str(), X_OK) == 0)
        return dir;
    return dir + "/../libexec/tallowmere";
}

double currentTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds times 60: 1.5 s gives 90 ticks.
    return (static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9) * 60.0;
}
