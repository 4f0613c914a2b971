/*
 * Runs a program with a preloaded shim that blocks on a FIFO at a named point. The test acts while
 * the program waits, then releases or kills it, and its exit code and output are collected.
 * raceShimEnvironment supplies the preload variables to two users: ShimPreloaded, which sets them
 * in this process and restores the earlier values on destruction, and runPaused, which sets them
 * in its forked child. runWithPause and killAtPause both just call runPaused.
 */
#include "common/race_pause.h"
#include "common/sanitizer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tmtest {

namespace {

// Rewinds first because the child wrote through a descriptor that shares this offset, which is
// left at the end. It reads to end of file and closes the descriptor, so each descriptor can be
// read this way only once.
std::string slurp(int fd)
{
    std::string s;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

} // namespace

namespace {

std::string raceShim()
{
    // A TM_BUILD_DIR set in the environment wins over the compile-time TM_BUILD_DIR.
    const char *build = std::getenv("TM_BUILD_DIR");
    return std::string(build ? build : TM_BUILD_DIR) + "/tests/libtm_race_pause.so";
}

} // namespace

std::vector<std::string> raceShimEnvironment()
{
    std::vector<std::string> environment{"LD_PRELOAD=" + raceShim()};
    if (kAddressSanitizer) {
        // The runtime refuses to start when it is not the first library.
        const char *options = std::getenv("ASAN_OPTIONS");
        // Appends to any existing ASAN_OPTIONS rather than replacing them. With none set, the
        // value starts with a colon: "ASAN_OPTIONS=:verify_asan_link_order=0".
        environment.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") + ":verify_asan_link_order=0");
    }
    return environment;
}

ShimPreloaded::ShimPreloaded()
{
    for (const std::string &e : raceShimEnvironment()) {
        // The name is everything before the first '='. setenv gets the text just past it, so
        // "LD_PRELOAD=/x.so" gives the name LD_PRELOAD and the value /x.so.
        const std::string name = e.substr(0, e.find('='));
        const char *before = std::getenv(name.c_str());
        // Records whether the variable existed, so the destructor can unset it instead of leaving
        // an empty value behind.
        m_before.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        setenv(name.c_str(), e.c_str() + name.size() + 1, 1);
    }
}

ShimPreloaded::~ShimPreloaded()
{
    for (const auto &[name, before] : m_before) {
        if (before)
            setenv(name.c_str(), before->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

namespace {

// Runs the program until it stops at `at`, then runs `meanwhile` and lets it
// go on, or kills it.
RaceResult runPaused(const std::vector<std::string> &argv, const std::string &at,
                     const std::function<void()> &meanwhile, const std::vector<std::string> &extraEnv,
                     bool asNobody, const std::string &workingFolder, bool kill)
{
    char folder[] = "/tmp/tm-raceXXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("mkdtemp failed");
    const std::string fifo = std::string(folder) + "/pause";
    if (mkfifo(fifo.c_str(), 0666) != 0)
        throw std::runtime_error("mkfifo failed");
    // mkdtemp makes the folder 0700 and the umask trims mkfifo's mode. Both are widened here so a
    // child running as uid 65534 can still open the FIFO.
    chmod(folder, 0755);
    chmod(fifo.c_str(), 0666);
    char outName[] = "/tmp/tm-outXXXXXX";
    char errName[] = "/tmp/tm-errXXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    // Unlinked at once: the open descriptors keep the files alive, and the child inherits them as
    // stdout and stderr.
    unlink(outName);
    unlink(errName);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // The separate exit statuses 126, 125 and 127 tell a failed chdir, a failed privilege drop
        // and a failed exec apart.
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
            _exit(126);
        for (const std::string &e : raceShimEnvironment())
            putenv(strdup(e.c_str()));
        setenv("TM_RACE_FIFO", fifo.c_str(), 1);
        setenv("TM_RACE_AT", at.c_str(), 1);
        setenv("LC_ALL", "C", 1);
        for (const std::string &e : extraEnv)
            putenv(strdup(e.c_str()));
        // Groups are cleared first, then the gid, then the uid. Once the uid is dropped, the
        // process can no longer change its groups or gid.
        if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }

    RaceResult result;
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 2 ms for up to 60 seconds. Each pass either finds the program waiting at the
    // FIFO or checks whether it has already ended.
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        // A writer can open the FIFO only once the program waits on it.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            result.paused = true;
            // In kill mode the FIFO is closed without a write, so the program never goes on. The
            // later blocking waitpid sees a signal death, and exitCode becomes -1.
            if (kill) {
                ::kill(pid, SIGKILL);
                close(fd);
                break;
            }
            meanwhile();
            (void)!write(fd, "x", 1);
            close(fd);
            break;
        }
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Covers the paused case, where the loop broke without reaping, and a timeout, where this
    // blocks until the program ends.
    if (!ended)
        waitpid(pid, &status, 0);
    result.run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.run.out = slurp(outFd);
    result.run.err = slurp(errFd);
    unlink(fifo.c_str());
    rmdir(folder);
    return result;
}

} // namespace

RaceResult runWithPause(const std::vector<std::string> &argv, const std::string &at,
                        const std::function<void()> &meanwhile, const std::vector<std::string> &extraEnv,
                        bool asNobody, const std::string &workingFolder)
{
    return runPaused(argv, at, meanwhile, extraEnv, asNobody, workingFolder, false);
}

bool killAtPause(const std::vector<std::string> &argv, const std::string &at, bool asNobody,
                 const std::vector<std::string> &extraEnv)
{
    // The empty meanwhile is never called in kill mode. Only whether the pause was reached is
    // kept.
    return runPaused(argv, at, {}, extraEnv, asNobody, {}, true).paused;
}

} // namespace tmtest
