/*
 * Spawns argv[0] through pcore::spawn, reads its output pipe to end of file, then reaps it and
 * trims trailing line feeds. An empty argv answers status -1 with no output.
 */
#include "reset_helper/command_runner.h"

#include "platform_core/spawn.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

CommandResult runCommand(const std::vector<std::string> &argv)
{
    CommandResult result;
    if (argv.empty())
        return result;
    pcore::SpawnRequest request;
    request.argv = argv;
    pcore::Spawned spawned;
    if (const int rc = pcore::spawn(request, spawned)) {
        result.exitStatus = 127;
        result.output = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    const pid_t pid = spawned.pid;

    char buf[16384];
    // Reading everything before waitpid keeps the child from blocking on a full pipe; EINTR
    // retries, and any other error stops the loop.
    for (;;) {
        const ssize_t n = read(spawned.output, buf, sizeof buf);
        if (n > 0)
            result.output.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(spawned.output);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = pcore::exitStatusOf(status);
    while (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    return result;
}
