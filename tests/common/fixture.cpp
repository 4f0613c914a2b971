/*
 * Provides the file and process helpers the tests share: scratch folders below the build tree,
 * child programs run with their output captured in temporary files, and readers of modes, names
 * and process state. nftw callbacks do the tree walks. A callback that needs more than the path
 * gets its target through a file-level pointer set around the walk, as modesIn does. A scratch
 * folder is torn down in two passes: the first lifts flags and opens folder modes, and the second
 * deletes depth first.
 */
#include "common/fixture.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tmtest {

namespace {

std::string buildDir()
{
    // TM_BUILD_DIR in the environment takes precedence over the compiled-in value.
    if (const char *d = std::getenv("TM_BUILD_DIR"))
        return d;
    return TM_BUILD_DIR;
}

int unlock(const char *path, const struct stat *sb, int type, struct FTW *)
{
    // Links themselves are left alone. Flags are changed only on regular files and folders, and
    // modes only on folders.
    if (type == FTW_SL || type == FTW_SLN)
        return 0;
    if (S_ISREG(sb->st_mode) || S_ISDIR(sb->st_mode)) {
        int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            int flags = 0;
            if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
                flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
                ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            close(fd);
        }
    }
    if (S_ISDIR(sb->st_mode))
        chmod(path, 0700);
    return 0;
}

int removeEntry(const char *path, const struct stat *, int type, struct FTW *)
{
    // FTW_DEPTH reports a folder as FTW_DP after its contents, so rmdir finds it empty.
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

} // namespace

ScratchDir::ScratchDir()
{
    // The counter keeps apart several folders made by one process, and the pid keeps apart
    // processes running at the same time.
    static std::atomic<int> counter{0};
    std::string base = buildDir() + "/test-fixtures";
    mkdir(base.c_str(), 0777);
    // Children run as another user must reach their fixtures; the sticky bit
    // keeps them from renaming or removing what others made there.
    chmod(base.c_str(), 01777);
    std::string templ = base + "/t" + std::to_string(getpid()) + "_" +
                        std::to_string(counter++) + "_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    m_path = buf.data();
    // mkdtemp makes the folder 0700, and 0755 lets children running as another user reach inside.
    chmod(m_path.c_str(), 0755);
}

ScratchDir::~ScratchDir()
{
    // The unlock pass must finish before removal starts; otherwise immutable entries and
    // unreadable folders would block the deletions.
    nftw(m_path.c_str(), unlock, 16, FTW_PHYS);
    nftw(m_path.c_str(), removeEntry, 16, FTW_PHYS | FTW_DEPTH);
}

ProgramResult runProgram(const std::vector<std::string> &argv, bool asNobody,
                         const std::vector<std::string> &extraEnv)
{
    ProgramResult result;
    char outName[] = "/tmp/tm-outXXXXXX";
    char errName[] = "/tmp/tm-errXXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    pid_t pid = fork();
    // In the child, output and errors go to the two temporary files, and input comes from
    // /dev/null so the program never waits for input.
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        for (const auto &e : extraEnv)
            putenv(strdup(e.c_str()));
        if (asNobody) {
            // Groups are dropped first, then the gid and then the uid, because after setuid the
            // process can no longer change the others. Exit 125 marks a failed drop, apart from
            // 127 for a failed exec.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(125);
        }
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal leaves exitCode at -1.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    auto slurp = [](int fd) {
        std::string s;
        // The child's writes moved the shared file offset to the end, so it is set back to the
        // start before reading.
        lseek(fd, 0, SEEK_SET);
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            s.append(buf, n);
        close(fd);
        return s;
    };
    result.out = slurp(outFd);
    result.err = slurp(errFd);
    unlink(outName);
    unlink(errName);
    return result;
}

std::string builtProgram(const std::string &name)
{
    return buildDir() + "/" + name;
}

bool isRoot()
{
    return geteuid() == 0;
}

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        // When no line feed remains, find returns npos and min turns it into the end of the text.
        // So "a\nb" gives {"a", "b"}, and "a\n" gives {"a"} with no empty line after it.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void writeFile(const std::string &path, const std::string &bytes, unsigned mode)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    chmod(path.c_str(), mode);
}

static int chownEntry(const char *path, const struct stat *, int, struct FTW *)
{
    // lchown changes a link itself, not the link's target.
    lchown(path, 65534, 65534);
    return 0;
}

void giveToNobody(const std::string &path)
{
    nftw(path.c_str(), chownEntry, 16, FTW_PHYS);
}

unsigned modeOf(const std::string &path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    // Failure gives 0, the same as a path with no mode bits set.
    return st.st_mode & 07777;
}

static std::map<std::string, unsigned> *treeModes = nullptr;

static int noteMode(const char *path, const struct stat *st, int, struct FTW *)
{
    (*treeModes)[path] = st->st_mode & 07777;
    return 0;
}

std::map<std::string, unsigned> modesIn(const std::string &tree)
{
    std::map<std::string, unsigned> modes;
    // nftw passes no user data to its callback, so the map is reached through this pointer, which
    // is valid only during this walk.
    treeModes = &modes;
    nftw(tree.c_str(), noteMode, 16, FTW_PHYS);
    treeModes = nullptr;
    return modes;
}

std::vector<std::string> openedWider(const std::map<std::string, unsigned> &before,
                                     const std::map<std::string, unsigned> &after)
{
    std::vector<std::string> wider;
    for (const auto &[path, mode] : after) {
        const auto was = before.find(path);
        const unsigned others = S_IRWXG | S_IRWXO;
        // A path that is new counts as wider. Otherwise only group or other bits missing from
        // before count: 0644 to 0664 is reported, but 0755 to 0700 is not.
        if (was == before.end() || (mode & others & ~was->second) != 0)
            wider.push_back(path);
    }
    return wider;
}

std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

long pidInFile(const std::string &path)
{
    long pid = 0;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &pid) != 1)
            pid = 0;
        std::fclose(f);
    }
    return pid;
}

bool processAlive(long pid)
{
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return false;
    char line[512];
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    // "pid (comm) state ...", where comm may hold blanks and brackets.
    const char *close = std::strrchr(line, ')');
    // State Z means a zombie and X means dead. A missing state character also counts as not alive.
    return close && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X' && close[2] != 0;
}

} // namespace tmtest
