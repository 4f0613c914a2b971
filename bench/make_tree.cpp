// bench_make_tree <folder> <entries>: makes a mixed tree of about <entries>
// entries: folders, text files, shell and Python scripts, extensionless
// binaries (ELF and plain data), symbolic links and files with user attributes,
// all with modes a reset has to change.
// bench_make_tree --break <folder> <entries>: puts such a tree back as it was
// made (every mode, the user attributes), after a reset changed it; much
// quicker than a fresh copy.
// bench_make_tree --cold <folder>: drops the cached data of every regular
// file in the tree (posix_fadvise DONTNEED; write it out first with sync), as
// after a reboot or on a disk just plugged in. Folders and inodes stay cached.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char attributeName[] = "user.com.apple.quarantine";
constexpr char attributeValue[] = "0081;x";

void writeFile(const std::string &path, const char *bytes, size_t size, mode_t mode)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    if (write(fd, bytes, size) != static_cast<ssize_t>(size))
        std::perror(path.c_str());
    close(fd);
}

// The mode a file made with `mode` gets (the umask applies).
mode_t made(mode_t mode)
{
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mode & ~mask;
}

// Makes the file, or only gives it back its mode when the tree is there.
void file(bool remake, const std::string &path, const char *bytes, size_t size, mode_t mode)
{
    if (!remake)
        writeFile(path, bytes, size, mode);
    else if (chmod(path.c_str(), made(mode)) != 0)
        std::perror(path.c_str());
}

bool folder(bool remake, const std::string &path)
{
    if (!remake)
        return mkdir(path.c_str(), 0700) == 0;
    return chmod(path.c_str(), made(0700)) == 0;
}

int dropData(const char *path, const struct stat *st, int, struct FTW *)
{
    if (!S_ISREG(st->st_mode))
        return 0;
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--cold") == 0)
        return nftw(argv[2], dropData, 64, FTW_PHYS | FTW_MOUNT) == 0 ? 0 : 1;
    const bool remake = argc == 4 && std::strcmp(argv[1], "--break") == 0;
    if (argc != 3 && !remake) {
        std::fprintf(stderr, "usage: bench_make_tree [--break] <folder> <entries> | --cold <folder>\n");
        return 2;
    }
    const std::string root = argv[remake ? 2 : 1];
    const long entries = std::atol(argv[remake ? 3 : 2]);
    if (!folder(remake, root)) {
        std::perror(root.c_str());
        return 1;
    }
    // Every folder gets up to 20 entries; about one entry in ten is a folder.
    std::vector<std::string> folders{root};
    static const char elf[] = "\x7F" "ELF\x02\x01\x01\x00";
    for (long i = 1; i < entries; ++i) {
        const std::string &parent = folders[static_cast<size_t>(i / 20) % folders.size()];
        const std::string base = parent + "/e" + std::to_string(i);
        switch (i % 20) {
        case 0:
        case 10:
            if (folder(remake, base))
                folders.push_back(base);
            break;
        case 1:
            file(remake, base + ".sh", "#!/bin/sh\necho\n", 16, 0600);
            break;
        case 2:
            file(remake, base + ".py", "print(1)\n", 9, 0600);
            break;
        case 3:
            file(remake, base, elf, 8, 0600);
            break;
        case 4:
            file(remake, base, "plain data", 10, 0600);
            break;
        case 5:
            if (!remake && symlink(("e" + std::to_string(i - 1)).c_str(), (base + ".link").c_str()) != 0)
                std::perror(base.c_str());
            break;
        case 6:
        case 7:
            file(remake, base + ".txt", "attributes", 10, 0666);
            setxattr((base + ".txt").c_str(), attributeName, attributeValue, sizeof attributeValue - 1, 0);
            break;
        default:
            file(remake, base + ".txt", "text", 4, i % 2 ? 0600 : 0755);
            break;
        }
    }
    return 0;
}
