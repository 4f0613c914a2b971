// adminretry: the administrator retry of a reset. The window program starts
// it through pkexec (its polkit action names this program) when the owner,
// access-list or lock step lacked the rights; it runs those steps again, and
// nothing else, on the item the window holds.
//
//   adminretry --pid PID --folder FD --item FD --user UID STEP... --owner OWNER -- "PATH"
//
// STEP is owner, acls or locks, each at most once, run in the order given,
// with the reset's own command lines (platform_core/reset_commands.h) and the
// tools beside this program. OWNER and PATH are what the authentication
// dialog shows last: the held item's owner and its full path, written as
// platform_core/retry_arguments.h says, which reads and checks the whole
// command line before anything runs (an owner or a path spelt any other way
// is refused).
// Nothing runs unless all of this holds:
//   - PID is the process that started us (our parent), it runs this
//     package's tallowmere and belongs, with every id, to the user who asked
//     (pkexec's PKEXEC_UID; our own user without pkexec), and UID is that user;
//   - the folder that PID holds open as descriptor --folder is, now, at the
//     path PATH names without its last name (same path, device and inode),
//     and that name in it leads to the item PID holds as descriptor --item;
//   - that item's owner is OWNER.
// We enter the folder through the descriptor, and each tool gets the held
// item's device and inode (--held) and changes nothing unless the name leads
// to that item when it looks: a name swapped after the checks redirects
// nothing.
//
// Standard error gets "tallowmere-step: STEP" before each step and
// "tallowmere-step-failed" after one that failed, with the tools' own lines
// between. When this program leads its process group and its standard input
// closes (the window gave the run up), the whole group ends, and no further
// step starts.
// Exit status: 0 every step succeeded, 1 a step failed, 2 a wrong command line.
#include "platform_core/escaped_text.h"
#include "platform_core/held_item.h"
#include "platform_core/reset_commands.h"
#include "platform_core/retry_arguments.h"
#include "platform_core/shown_item.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWrongCommandLine = 2;

[[noreturn]] void refuse(const std::string &why)
{
    std::fprintf(stderr, "adminretry: %s\n", pcore::escapedText(why, pcore::Kept::quoting).c_str());
    std::exit(kWrongCommandLine);
}

std::string linkText(const std::string &path)
{
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ownFolder()
{
    const std::string path = linkText("/proc/self/exe");
    return path.substr(0, path.rfind('/'));
}

bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The window program of this package: beside this program (a build tree) or
// in ../../bin (the installed layout), as the window finds its helpers.
bool isOurWindowProgram(const struct stat &program, const std::string &tools)
{
    for (const std::string &candidate : {tools + "/tallowmere", tools + "/../../bin/tallowmere"}) {
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && sameInode(st, program))
            return true;
    }
    return false;
}

// Every user id (real, effective, saved, filesystem) of the process, from
// its status file; false when it cannot be read or they differ from `uid`.
bool runsAsOnly(const std::string &proc, long long uid)
{
    std::ifstream status(proc + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::istringstream ids(line.substr(4));
        long long id = -1;
        int count = 0;
        while (ids >> id) {
            if (id != uid)
                return false;
            ++count;
        }
        return count == 4;
    }
    return false;
}

// The process that started us, checked as the one that asked: `pid` is our
// parent, runs this package's window program and belongs to `asker`.
// Answers a pidfd of it, which tells later whether it lived on meanwhile.
int checkedCaller(long long pid, long long asker, const std::string &tools)
{
    // The pidfd is taken before the checks: while it shows the process alive,
    // its number has not passed to another one.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd < 0 || pid != static_cast<long long>(getppid()))
        refuse("--pid is not the process that started adminretry");
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat program {};
    if (stat((proc + "/exe").c_str(), &program) != 0 || !isOurWindowProgram(program, tools))
        refuse("the process that started adminretry is not Tallowmere");
    if (!runsAsOnly(proc, asker))
        refuse("the process that started adminretry does not belong to the user who asked");
    return pidfd;
}

// Whether the process of `pidfd` has not ended.
bool stillRunning(int pidfd)
{
    pollfd ended{pidfd, POLLIN, 0};
    return poll(&ended, 1, 0) == 0;
}

// The item PATH names, reached through the descriptors of process `args.pid`:
// refused unless its folder is at PATH's folder now, its name leads to the
// held item and the owner shown is that item's owner.
pcore::HeldInFolder checkedItem(const pcore::RetryArguments &args)
{
    const std::string &folderPath = args.folderPath;
    const long long folder = args.folder, item = args.item;
    const std::string fds = "/proc/" + std::to_string(args.pid) + "/fd/";
    pcore::UniqueFd folderFd(open((fds + std::to_string(folder)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid())
        refuse("the held folder cannot be opened: " + std::string(std::strerror(errno)));
    struct stat heldFolder {}, shownFolder {};
    if (linkText(fds + std::to_string(folder)) != folderPath || fstat(folderFd.get(), &heldFolder) != 0 ||
        stat(folderPath.c_str(), &shownFolder) != 0 || !sameInode(heldFolder, shownFolder))
        refuse("the path shown is not where the held folder is");
    struct stat heldItem {};
    if (stat((fds + std::to_string(item)).c_str(), &heldItem) != 0)
        refuse("the held item cannot be read: " + std::string(std::strerror(errno)));
    pcore::HeldInFolder held;
    if (const int error = held.openIn(std::move(folderFd), args.name))
        refuse("the item cannot be reached in its folder: " + std::string(std::strerror(error)));
    if (held.identity() != pcore::HeldIdentity{heldItem.st_dev, heldItem.st_ino})
        refuse("the path shown does not lead to the held item");
    if (const std::string label = pcore::ownerLabel(heldItem.st_uid); label != args.owner)
        refuse("the owner shown is not the held item's owner (" + label + ")");
    return held;
}

// Whether the window gave the run up: standard input is a pipe whose other
// end has closed. Waits up to `milliseconds` for something to read; when this
// program leads its process group, a run given up ends the whole group.
bool givenUp(int milliseconds)
{
    static bool closed = false;
    struct stat input {};
    if (closed || fstat(STDIN_FILENO, &input) != 0 || !S_ISFIFO(input.st_mode))
        return closed;
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0)
        return false;
    char discard[256];
    const ssize_t n = read(STDIN_FILENO, discard, sizeof discard);
    if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN)))
        return false;
    closed = true;
    if (getpgrp() == getpid())
        kill(0, SIGKILL);
    return true;
}

// Waits for the child, watching whether the run is given up meanwhile.
int waitWatchingInput(pid_t child)
{
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return -1;
        if (givenUp(100))
            return waitpid(child, &status, 0) == child ? status : -1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    const pcore::ReadRetryArguments read = pcore::readRetryArguments(std::vector<std::string_view>(argv + 1, argv + argc));
    if (!read.arguments)
        refuse(read.refusal);
    const pcore::RetryArguments &args = *read.arguments;
    const long long pid = args.pid, uid = args.user;

    // Only the window program that started us may name its item, and only for its own user.
    long long asker = static_cast<long long>(getuid());
    if (const char *asking = std::getenv("PKEXEC_UID"); asking && !pcore::wholeNumber(asking, asker))
        refuse("PKEXEC_UID is not a user id");
    if (uid != asker)
        refuse("--user is not the user who asked");
    const std::string tools = ownFolder();
    if (tools.empty())
        refuse("cannot tell where the tools are");
    const int caller = checkedCaller(pid, asker, tools);
    const pcore::HeldInFolder held = checkedItem(args);
    if (!stillRunning(caller) || pid != static_cast<long long>(getppid()))
        refuse("the process that started adminretry has ended");
    close(caller);
    if (fchdir(held.folder()) != 0)
        refuse("the held folder cannot be entered: " + std::string(std::strerror(errno)));

    const std::string target = "./" + held.name();
    int status = 0;
    for (const pcore::ResetStep step : args.steps) {
        // A run given up before this step runs nothing more.
        if (givenUp(0))
            return 1;
        std::vector<std::string> command = pcore::resetCommand(step, static_cast<unsigned>(uid), 0, held.identity());
        command.front() = tools + "/" + command.front();
        command.push_back(target);
        std::fprintf(stderr, "tallowmere-step: %s\n", pcore::resetStepId(step));
        std::fflush(stderr);
        std::vector<char *> args;
        for (std::string &part : command)
            args.push_back(part.data());
        args.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0)
                dup2(devnull, STDIN_FILENO);
            execv(args[0], args.data());
            std::fprintf(stderr, "adminretry: %s: %s\n", args[0], std::strerror(errno));
            _exit(127);
        }
        const int ended = child < 0 ? -1 : waitWatchingInput(child);
        if (ended < 0 || !WIFEXITED(ended) || WEXITSTATUS(ended) != 0) {
            std::fprintf(stderr, "tallowmere-step-failed\n");
            std::fflush(stderr);
            status = 1;
        }
    }
    return status;
}
