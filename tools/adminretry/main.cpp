// adminretry: the administrator retry of a reset. The window program starts
// it through pkexec (its polkit action names this program) when the owner,
// access-list or lock step lacked the rights; it runs those steps again, and
// nothing else, on the item the window holds.
//
//   adminretry --pid PID --folder FD --user UID STEP... -- NAME
//
// STEP is owner, acls or locks, each at most once, run in the order given:
//   owner  chownwalk -R -u UID -o UID -- ./NAME
//   acls   clearacl -R -u UID -- ./NAME
//   locks  chflags -R -P -u UID -- nouchg,nouappnd ./NAME
// The tools are the ones beside this program. The item is NAME (one name,
// bytes that are not readable text and "%" written as %XX) inside the folder
// that process PID, the process that started us, holds open as descriptor FD;
// we enter that folder through the descriptor, so a path that changed since
// leads nowhere else. UID must be the user who asked (pkexec's PKEXEC_UID).
//
// Standard error gets "tallowmere-step: STEP" before each step and
// "tallowmere-step-failed" after one that failed, with the tools' own lines
// between. When this program leads its process group and its standard input
// closes (the window gave the run up), the whole group ends.
// Exit status: 0 every step succeeded, 1 a step failed, 2 a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWrongCommandLine = 2;

[[noreturn]] void refuse(const std::string &why)
{
    std::fprintf(stderr, "adminretry: %s\n", why.c_str());
    std::exit(kWrongCommandLine);
}

bool wholeNumber(const char *text, long long &value)
{
    if (!text || !*text)
        return false;
    value = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9' || value > 1'000'000'000'000LL)
            return false;
        value = value * 10 + (*c - '0');
    }
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// NAME with its %XX escapes undone; empty when an escape is malformed.
std::string decodedName(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return {};
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string ownFolder()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

struct Step {
    std::string id;
    std::vector<std::string> argv;
};

// Ends the whole process group once standard input has closed, when this
// program leads the group; otherwise only reads it. Returns when the child ended.
int waitWatchingInput(pid_t child, bool &inputOpen)
{
    const bool leader = getpgrp() == getpid();
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, inputOpen ? WNOHANG : 0);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return -1;
        if (!inputOpen)
            continue;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 100) <= 0)
            continue;
        char discard[256];
        const ssize_t n = read(STDIN_FILENO, discard, sizeof discard);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        inputOpen = false;
        if (leader)
            kill(0, SIGKILL);
    }
}

} // namespace

int main(int argc, char **argv)
{
    long long pid = -1, folder = -1, uid = -1;
    std::vector<std::string> steps;
    std::string encodedName;
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pid" || a == "--folder" || a == "--user") {
            long long value = 0;
            if (i + 1 >= argc || !wholeNumber(argv[i + 1], value))
                refuse(a + " needs a whole number");
            (a == "--pid" ? pid : a == "--folder" ? folder : uid) = value;
            ++i;
        } else if (a == "owner" || a == "acls" || a == "locks") {
            for (const std::string &s : steps)
                if (s == a)
                    refuse("the step " + a + " is named twice");
            steps.push_back(a);
        } else if (a == "--") {
            if (i + 2 != argc)
                refuse("exactly one name follows --");
            encodedName = argv[i + 1];
            named = true;
            break;
        } else {
            refuse("unknown argument \"" + a + "\"");
        }
    }
    if (pid < 0 || folder < 0 || uid < 0 || steps.empty() || !named)
        refuse("usage: adminretry --pid PID --folder FD --user UID STEP... -- NAME");

    // Only the process that started us may name its folder, and only for its own user.
    if (pid != static_cast<long long>(getppid()))
        refuse("--pid is not the process that started adminretry");
    if (const char *asker = std::getenv("PKEXEC_UID")) {
        long long asking = -1;
        if (!wholeNumber(asker, asking) || asking != uid)
            refuse("--user is not the user who asked");
    } else if (getuid() != 0 && static_cast<long long>(getuid()) != uid) {
        refuse("--user is not the user running adminretry");
    }
    const std::string name = decodedName(encodedName);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        refuse("the name must be one entry of the folder");

    const std::string held = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(folder);
    const int folderFd = open(held.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        refuse("the folder " + held + " cannot be opened: " + std::strerror(errno));
    struct stat item {};
    if (fchdir(folderFd) != 0 || fstatat(folderFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        refuse("the item cannot be reached in its folder: " + std::string(std::strerror(errno)));
    close(folderFd);

    const std::string tools = ownFolder();
    if (tools.empty())
        refuse("cannot tell where the tools are");
    const std::string user = std::to_string(uid);
    const std::string target = "./" + name;
    bool inputOpen = true;
    int status = 0;
    for (const std::string &id : steps) {
        std::vector<std::string> command;
        if (id == "owner")
            command = {tools + "/chownwalk", "-R", "-u", user, "-o", user, "--", target};
        else if (id == "acls")
            command = {tools + "/clearacl", "-R", "-u", user, "--", target};
        else
            command = {tools + "/chflags", "-R", "-P", "-u", user, "--", "nouchg,nouappnd", target};
        std::fprintf(stderr, "tallowmere-step: %s\n", id.c_str());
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
        const int ended = child < 0 ? -1 : waitWatchingInput(child, inputOpen);
        if (ended < 0 || !WIFEXITED(ended) || WEXITSTATUS(ended) != 0) {
            std::fprintf(stderr, "tallowmere-step-failed\n");
            std::fflush(stderr);
            status = 1;
        }
    }
    return status;
}
