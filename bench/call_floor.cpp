// The least CPU a reset of regular files can take with kthelper's system calls
// against chmod -R's, on this machine: one thread, one folder of small files,
// no work between the calls.
//   bench_call_floor [folder] [files] [rounds]
// chmod -R: a status read by name and a mode change by name. kthelper, for a
// file it changes without reading: a path descriptor, its status, a status
// read through the name at the change (that the name still leads to it), the
// mode change through the descriptor and its close. For a file read first
// too: the reopen for reading through /proc, the read and its close.
// Prints the median CPU microseconds a file of each and the ratios.
#include "platform_core/held_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

enum class Way { chmodR, kthelperChange, kthelperRead };

// One pass over the files, each given `mode`; answers CPU seconds.
double pass(int folder, const std::vector<std::string> &names, Way way, mode_t mode)
{
    const double start = cpuSeconds();
    for (const std::string &name : names) {
        struct stat st {};
        if (way == Way::chmodR) {
            fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
            fchmodat(folder, name.c_str(), mode, 0);
            continue;
        }
        const int held = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0)
            continue;
        fstat(held, &st);
        if (way == Way::kthelperRead) {
            const int read = pcore::reopenHeld(held, st);
            char head[64];
            iovec part {head, sizeof head};
            if (read >= 0) {
                preadv2(read, &part, 1, 0, RWF_NOWAIT);
                close(read);
            }
        }
        struct statx now {};
        statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &now);
        pcore::changeModeHeld(held, mode);
        close(held);
    }
    return cpuSeconds() - start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const std::string base = argc > 1 ? argv[1] : "/tmp";
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    std::string path = base + "/call-floor.XXXXXX";
    if (!mkdtemp(path.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(std::string("f").append(std::to_string(i)));
        const int fd = openat(folder, names.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, "#!/bin/sh\n", 10) != 10) {
            std::perror("creating the files");
            return 1;
        }
        close(fd);
    }

    // Each round gives every file another mode, so that every change is one;
    // the ways take turns going first.
    const Way ways[] = {Way::chmodR, Way::kthelperChange, Way::kthelperRead};
    std::vector<double> spent[3];
    mode_t mode = 0644;
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 3; ++k) {
            const int w = (k + round) % 3;
            mode = mode == 0644 ? 0755 : 0644;
            spent[w].push_back(pass(folder, names, ways[w], mode) * 1e6 / count);
        }

    const double chmodR = median(spent[0]), change = median(spent[1]), read = median(spent[2]);
    std::printf("call floor, %d files, medians of %d rounds: chmod -R %.2f us/file, kthelper %.2f us/file "
                "(%.2fx), with the read %.2f us/file (%.2fx)\n",
                count, rounds, chmodR, change, change / chmodR, read, read / chmodR);

    for (const std::string &name : names)
        unlinkat(folder, name.c_str(), 0);
    close(folder);
    rmdir(path.c_str());
    return 0;
}
