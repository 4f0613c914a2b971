// bench_make_tree <folder> <entries>: makes a mixed tree of about <entries>
// entries: folders, text files, shell and Python scripts, extensionless
// binaries (ELF and plain data), symbolic links and files with user attributes,
// all with modes a reset has to change.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_make_tree <folder> <entries>\n");
        return 2;
    }
    const std::string root = argv[1];
    const long entries = std::atol(argv[2]);
    if (mkdir(root.c_str(), 0700) != 0) {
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
            if (mkdir(base.c_str(), 0700) == 0)
                folders.push_back(base);
            break;
        case 1:
            writeFile(base + ".sh", "#!/bin/sh\necho\n", 16, 0600);
            break;
        case 2:
            writeFile(base + ".py", "print(1)\n", 9, 0600);
            break;
        case 3:
            writeFile(base, elf, 8, 0600);
            break;
        case 4:
            writeFile(base, "plain data", 10, 0600);
            break;
        case 5:
            if (symlink(("e" + std::to_string(i - 1)).c_str(), (base + ".link").c_str()) != 0)
                std::perror(base.c_str());
            break;
        case 6:
        case 7:
            writeFile(base + ".txt", "attributes", 10, 0666);
            setxattr((base + ".txt").c_str(), "user.com.apple.quarantine", "0081;x", 6, 0);
            break;
        default:
            writeFile(base + ".txt", "text", 4, i % 2 ? 0600 : 0755);
            break;
        }
    }
    return 0;
}
