// Test shim (LD_PRELOAD) that stops a program once at a chosen point, so a
// test can change the tree at exactly that moment. TM_RACE_FIFO names a FIFO;
// the program opens it and waits for one byte there. TM_RACE_AT chooses when:
//   listing-end[#<n>]  when the n-th (first) folder listing has been read to
//                      its end (readdir or getdents64)
//   listing-start[#<n>] before the n-th (first) folder listing reads its first
//                      names (getdents64 at the folder's start)
//   fwrite:<prefix>    before the first fwrite of data starting with <prefix>
//   statx:<name>       before the first statx of an entry named <name>
//   folder-wait[#<n>]  before the n-th (first) wait on a folder's lock for the
//                      proof of names whose counts were read (it seeks the
//                      folder to its end)
//   opened:<name>[#<n>] after the n-th (first) path descriptor (O_PATH) opened
//                      of an entry named <name>, before anything reads it
//   fwrite:<prefix>><point>  <point>, counted only once data starting with
//                      <prefix> has been written (the helper's change passes)
//   <function>[#<n>]   before the n-th (first) call of fchownat, utimensat,
//                      fchmodat, lremovexattr, removexattr, fremovexattr,
//                      acl_set_file or acl_delete_def_file
// TM_RACE_PROGRAM=<name> stops only a program of that name (the shim is
// inherited by the programs it starts, which stop at their own points).
// TM_FAULT_LISTING=<n> makes the n-th readdir or getdents64 call fail with EIO.
// TM_FAULT_CHOWN=<inode> makes every fchownat of that inode fail with EPERM.
// TM_TRACE_OPENS=<file> appends to <file> the path of every device or FIFO
// the program opens (not O_PATH), one line each.
// TM_COARSE_CTIME_NS=<n> plays a kernel that stamps ctimes at a coarse clock:
// every ctime the program reads (statx, stat and their kin) is cut down to a
// multiple of n nanoseconds, clock_getres(CLOCK_REALTIME_COARSE) says n and
// clock_gettime(CLOCK_REALTIME_COARSE) gives the time cut down the same way.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> paused{false};
std::atomic<bool> pausing{false};
std::atomic<long> readdirCalls{0};

std::atomic<bool> armed{false};

// The point where the program stops, once it is armed: TM_RACE_AT, or its
// part after ">" once an fwrite of the data before it was seen.
const char *at()
{
    const char *a = std::getenv("TM_RACE_AT");
    if (!a)
        return "";
    const char *point = std::strchr(a, '>');
    if (!point || std::strncmp(a, "fwrite:", 7) != 0)
        return a;
    return armed ? point + 1 : "";
}

// Arms the point after ">" when `data` starts with the prefix before it.
void armBy(const void *data, size_t size)
{
    const char *a = std::getenv("TM_RACE_AT");
    const char *point = a ? std::strchr(a, '>') : nullptr;
    if (!point || std::strncmp(a, "fwrite:", 7) != 0)
        return;
    const size_t length = static_cast<size_t>(point - (a + 7));
    if (size >= length && std::memcmp(data, a + 7, length) == 0)
        armed = true;
}

// The program named by TM_RACE_PROGRAM, or any when it is not set.
bool chosenProgram()
{
    const char *only = std::getenv("TM_RACE_PROGRAM");
    return !only || std::strcmp(only, program_invocation_short_name) == 0;
}

void pauseOnce()
{
    if (!chosenProgram() || paused.exchange(true))
        return;
    const char *fifo = std::getenv("TM_RACE_FIFO");
    if (!fifo)
        return;
    const int saved = errno;
    pausing = true;
    const int fd = open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char byte;
        while (read(fd, &byte, 1) < 0 && errno == EINTR) {
        }
        close(fd);
    }
    pausing = false;
    errno = saved;
}

// Notes an opened device or FIFO in the trace file.
void traceOpen(int fd, int flags)
{
    const char *trace = std::getenv("TM_TRACE_OPENS");
    struct stat st {};
    if (!trace || fd < 0 || (flags & O_PATH) || pausing || fstat(fd, &st) != 0 ||
        !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)))
        return;
    const int saved = errno;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    pausing = true;
    if (FILE *out = std::fopen(trace, "ae")) {
        std::fprintf(out, "%s\n", path);
        std::fclose(out);
    }
    pausing = false;
    errno = saved;
}

bool pauseAtListingEnd()
{
    static std::atomic<long> listings{0};
    const char *a = at();
    if (std::strncmp(a, "listing-end", 11) != 0 || (a[11] != '\0' && a[11] != '#'))
        return false;
    const long wanted = a[11] == '#' ? std::atol(a + 12) : 1;
    return listings.fetch_add(1) + 1 == wanted;
}

bool pauseAtListingStart(int fd)
{
    static std::atomic<long> listings{0};
    const char *a = at();
    if (std::strncmp(a, "listing-start", 13) != 0 || (a[13] != '\0' && a[13] != '#') || lseek(fd, 0, SEEK_CUR) != 0)
        return false;
    const long wanted = a[13] == '#' ? std::atol(a + 14) : 1;
    return listings.fetch_add(1) + 1 == wanted;
}

// True when seeking the folder `fd` to its end is the wait of "folder-wait".
bool pauseAtFolderWait(int fd, int whence)
{
    static std::atomic<long> waits{0};
    const char *a = at();
    struct stat st {};
    if (whence != SEEK_END || std::strncmp(a, "folder-wait", 11) != 0 || (a[11] != '\0' && a[11] != '#') ||
        fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const long wanted = a[11] == '#' ? std::atol(a + 12) : 1;
    return waits.fetch_add(1) + 1 == wanted;
}

bool failThisListing()
{
    const char *n = std::getenv("TM_FAULT_LISTING");
    return n && readdirCalls.fetch_add(1) + 1 == std::atol(n);
}

// True when fchownat is to refuse the item it was given.
bool refusesOwnerChange(int dirfd, const char *path, int flags)
{
    const char *inode = std::getenv("TM_FAULT_CHOWN");
    struct stat st {};
    return inode && fstatat(dirfd, path, &st, flags & (AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW)) == 0 &&
           st.st_ino == std::strtoull(inode, nullptr, 10);
}

// True when the call of `function` is the one to stop before.
bool stopsAt(const char *function)
{
    static std::atomic<long> calls{0};
    const char *a = at();
    const size_t length = std::strlen(function);
    if (std::strncmp(a, function, length) != 0 || (a[length] != '\0' && a[length] != '#'))
        return false;
    const long wanted = a[length] == '#' ? std::atol(a + length + 1) : 1;
    return calls.fetch_add(1) + 1 == wanted;
}

// True when `path` (as opened) names the entry of "opened:<name>[#<n>]" and
// this open is the n-th of it.
bool openedChosen(const char *path)
{
    static std::atomic<long> opens{0};
    const char *a = at() + 7;
    const char *count = std::strchr(a, '#');
    const size_t length = count ? static_cast<size_t>(count - a) : std::strlen(a);
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    if (std::strlen(name) != length || std::strncmp(name, a, length) != 0)
        return false;
    return opens.fetch_add(1) + 1 == (count ? std::atol(count + 1) : 1);
}

template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

template <typename Entry>
Entry *listed(Entry *entry)
{
    if (!entry && errno == 0 && pauseAtListingEnd())
        pauseOnce();
    return entry;
}

long long coarseStep()
{
    static const long long step = [] {
        const char *text = std::getenv("TM_COARSE_CTIME_NS");
        return text ? std::atoll(text) : 0LL;
    }();
    return step;
}

void coarsen(struct timespec &t)
{
    const long long step = coarseStep();
    if (step <= 0)
        return;
    const long long ns = static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    const long long cut = ns - ns % step;
    t.tv_sec = static_cast<time_t>(cut / 1000000000LL);
    t.tv_nsec = static_cast<long>(cut % 1000000000LL);
}

int coarsened(int result, struct stat *out)
{
    if (result == 0)
        coarsen(out->st_ctim);
    return result;
}

} // namespace

extern "C" {

struct dirent *readdir(DIR *dir)
{
    if (failThisListing()) {
        errno = EIO;
        return nullptr;
    }
    static auto next = real<struct dirent *(*)(DIR *)>("readdir");
    errno = 0;
    return listed(next(dir));
}

struct dirent64 *readdir64(DIR *dir)
{
    if (failThisListing()) {
        errno = EIO;
        return nullptr;
    }
    static auto next = real<struct dirent64 *(*)(DIR *)>("readdir64");
    errno = 0;
    return listed(next(dir));
}

ssize_t getdents64(int fd, void *buffer, size_t length)
{
    if (failThisListing()) {
        errno = EIO;
        return -1;
    }
    if (pauseAtListingStart(fd))
        pauseOnce();
    static auto next = real<ssize_t (*)(int, void *, size_t)>("getdents64");
    const ssize_t n = next(fd, buffer, length);
    if (n == 0 && pauseAtListingEnd())
        pauseOnce();
    return n;
}

off_t lseek(int fd, off_t offset, int whence) noexcept
{
    if (pauseAtFolderWait(fd, whence))
        pauseOnce();
    static auto next = real<off_t (*)(int, off_t, int)>("lseek");
    return next(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) noexcept
{
    if (pauseAtFolderWait(fd, whence))
        pauseOnce();
    static auto next = real<off64_t (*)(int, off64_t, int)>("lseek64");
    return next(fd, offset, whence);
}

size_t fwrite(const void *data, size_t size, size_t count, FILE *stream)
{
    armBy(data, size * count);
    const char *a = at();
    if (std::strncmp(a, "fwrite:", 7) == 0) {
        const size_t length = std::strlen(a + 7);
        if (size * count >= length && std::memcmp(data, a + 7, length) == 0)
            pauseOnce();
    }
    static auto next = real<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
    return next(data, size, count, stream);
}

int statx(int dirfd, const char *path, int flags, unsigned mask, struct statx *out)
{
    const char *a = at();
    if (std::strncmp(a, "statx:", 6) == 0 && std::strcmp(path, a + 6) == 0)
        pauseOnce();
    static auto next = real<int (*)(int, const char *, int, unsigned, struct statx *)>("statx");
    const int result = next(dirfd, path, flags, mask, out);
    if (result == 0 && coarseStep() > 0) {
        struct timespec t = {static_cast<time_t>(out->stx_ctime.tv_sec), static_cast<long>(out->stx_ctime.tv_nsec)};
        coarsen(t);
        out->stx_ctime.tv_sec = t.tv_sec;
        out->stx_ctime.tv_nsec = static_cast<__u32>(t.tv_nsec);
    }
    return result;
}

int fchownat(int dirfd, const char *path, uid_t owner, gid_t group, int flags)
{
    if (stopsAt("fchownat"))
        pauseOnce();
    if (refusesOwnerChange(dirfd, path, flags)) {
        errno = EPERM;
        return -1;
    }
    static auto next = real<int (*)(int, const char *, uid_t, gid_t, int)>("fchownat");
    return next(dirfd, path, owner, group, flags);
}

int utimensat(int dirfd, const char *path, const struct timespec times[2], int flags)
{
    if (stopsAt("utimensat"))
        pauseOnce();
    static auto next = real<int (*)(int, const char *, const struct timespec[2], int)>("utimensat");
    return next(dirfd, path, times, flags);
}

int fchmodat(int dirfd, const char *path, mode_t mode, int flags)
{
    if (stopsAt("fchmodat"))
        pauseOnce();
    static auto next = real<int (*)(int, const char *, mode_t, int)>("fchmodat");
    return next(dirfd, path, mode, flags);
}

int lremovexattr(const char *path, const char *name)
{
    if (stopsAt("lremovexattr"))
        pauseOnce();
    static auto next = real<int (*)(const char *, const char *)>("lremovexattr");
    return next(path, name);
}

int removexattr(const char *path, const char *name)
{
    if (stopsAt("removexattr"))
        pauseOnce();
    static auto next = real<int (*)(const char *, const char *)>("removexattr");
    return next(path, name);
}

int fremovexattr(int fd, const char *name)
{
    if (stopsAt("fremovexattr"))
        pauseOnce();
    static auto next = real<int (*)(int, const char *)>("fremovexattr");
    return next(fd, name);
}

// The opens a program makes itself (open64 and openat64 are the same calls
// on 64-bit systems).
int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
    va_end(args);
    return openat(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
    va_end(args);
    static auto next = real<int (*)(int, const char *, int, ...)>("openat");
    const int fd = next(dirfd, path, flags, mode);
    traceOpen(fd, flags);
    if (fd >= 0 && (flags & O_PATH) && std::strncmp(at(), "opened:", 7) == 0 && openedChosen(path))
        pauseOnce();
    return fd;
}

// libacl's calls, declared by their ABI (acl_type_t is an unsigned int, acl_t a pointer).
int acl_set_file(const char *path, unsigned type, void *acl)
{
    if (stopsAt("acl_set_file"))
        pauseOnce();
    static auto next = real<int (*)(const char *, unsigned, void *)>("acl_set_file");
    return next(path, type, acl);
}

int acl_delete_def_file(const char *path)
{
    if (stopsAt("acl_delete_def_file"))
        pauseOnce();
    static auto next = real<int (*)(const char *)>("acl_delete_def_file");
    return next(path);
}

// The coarse clock (TM_COARSE_CTIME_NS).
int clock_getres(clockid_t clock, struct timespec *res) noexcept
{
    static auto next = real<int (*)(clockid_t, struct timespec *)>("clock_getres");
    const long long step = coarseStep();
    if (clock != CLOCK_REALTIME_COARSE || step <= 0 || !res)
        return next(clock, res);
    res->tv_sec = static_cast<time_t>(step / 1000000000);
    res->tv_nsec = static_cast<long>(step % 1000000000);
    return 0;
}

int clock_gettime(clockid_t clock, struct timespec *now) noexcept
{
    static auto next = real<int (*)(clockid_t, struct timespec *)>("clock_gettime");
    if (clock != CLOCK_REALTIME_COARSE || coarseStep() <= 0)
        return next(clock, now);
    const int result = next(CLOCK_REALTIME, now);
    if (result == 0)
        coarsen(*now);
    return result;
}

int fstat(int fd, struct stat *out) noexcept
{
    static auto next = real<int (*)(int, struct stat *)>("fstat");
    return coarsened(next(fd, out), out);
}

int fstatat(int dirfd, const char *path, struct stat *out, int flags) noexcept
{
    static auto next = real<int (*)(int, const char *, struct stat *, int)>("fstatat");
    return coarsened(next(dirfd, path, out, flags), out);
}

int stat(const char *path, struct stat *out) noexcept
{
    static auto next = real<int (*)(const char *, struct stat *)>("stat");
    return coarsened(next(path, out), out);
}

int lstat(const char *path, struct stat *out) noexcept
{
    static auto next = real<int (*)(const char *, struct stat *)>("lstat");
    return coarsened(next(path, out), out);
}

} // extern "C"
