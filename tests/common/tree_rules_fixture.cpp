/*
 * Helpers and fixtures for checking what programs leave alone. itemState captures mode, owner,
 * access list, the user.tm attribute and inode flags, so a test can compare an item before and
 * after a run. markItem and lockItem set some of these. LinkedTree, DeviceTree, BoundTree and
 * OverlayTree build trees with hard links, device nodes, bind mounts and overlays. The mount
 * fixtures run through unshare in a private mount namespace, so their mounts end with it.
 * canBindMount and canMountOverlay probe first whether that works here.
 */
#include "common/tree_rules_fixture.h"

#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tmtest {

namespace {

std::string attributeOf(const std::string &path, const char *name)
{
    char buf[1024];
    const ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("<none>") : std::string(buf, static_cast<size_t>(n));
}

} // namespace

std::ostream &operator<<(std::ostream &out, const ItemState &s)
{
    return out << "mode " << std::oct << s.mode << std::dec << " owner " << s.uid << ":" << s.gid << " acl "
               << s.acl.size() << " bytes, attribute " << s.attribute << ", flags " << s.flags;
}

ItemState itemState(const std::string &path)
{
    ItemState s;
    struct stat st {};
    // A missing path returns the defaults: mode 0, owner 0:0, empty acl and attribute, and flags
    // -1.
    if (lstat(path.c_str(), &st) != 0)
        return s;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
    s.mode = st.st_mode & 07777;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.acl = attributeOf(path, "system.posix_acl_access");
    s.attribute = attributeOf(path, "user.tm");
    // Flags are read only for regular files and folders. O_NOFOLLOW refuses a symlink and
    // O_NONBLOCK keeps open from blocking. A failed open leaves -1, and a failed ioctl resets the
    // flags to -1.
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &s.flags) != 0)
            s.flags = -1;
        if (fd >= 0)
            close(fd);
    }
    return s;
}

void markItem(const std::string &path)
{
    runProgram({"/usr/bin/setfacl", "-m", "u:65534:rw", path});
    lsetxattr(path.c_str(), "user.tm", "x", 1, 0);
}

bool lockItem(const std::string &path)
{
    // Directly: the lock tool leaves a file with several names alone.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // Reads the current flags first so that adding FS_IMMUTABLE_FL keeps the others. The set is
    // tried only if the read worked.
    bool locked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    locked = locked && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return locked;
}

LinkedTree::LinkedTree()
{
    mkdir(tree.c_str(), 0700);
    writeFile(outside, "secret", 0600);
    writeFile(inside, "x", 0600);
    markItem(outside);
    markItem(inside);
    ::link(outside.c_str(), link.c_str());
}

DeviceTree::DeviceTree()
{
    mkdir(tree.c_str(), 0700);
    // The && chain stops at the first failure. ok() is true only when all three nodes exist.
    m_ok = mknod(disk.c_str(), S_IFBLK | 0600, makedev(8, 0)) == 0 &&
           mknod(tty.c_str(), S_IFCHR | 0600, makedev(5, 0)) == 0 && mkfifo(pipe.c_str(), 0600) == 0;
}

std::string leftAloneLine(const std::string &path, const char *reason)
{
    return "Left alone: \"" + path + "\" " + reason;
}

ProtectedHardlinks::ProtectedHardlinks(int value)
{
    const char *setting = "/proc/sys/fs/protected_hardlinks";
    std::ifstream in(setting);
    // An unreadable setting leaves m_before empty and ok() false, and the destructor then writes
    // nothing.
    if (!std::getline(in, m_before))
        return;
    std::ofstream out(setting);
    out << value << "\n";
    // Flushing before good() makes a refused write show as a failure.
    out.flush();
    m_ok = out.good();
}

ProtectedHardlinks::~ProtectedHardlinks()
{
    // Restores the line that was read, even when the change itself failed.
    if (!m_before.empty()) {
        std::ofstream out("/proc/sys/fs/protected_hardlinks");
        out << m_before << "\n";
    }
}

bool canBindMount()
{
    // Root is checked first. The probe then actually bind-mounts / onto /mnt in a throwaway
    // private namespace, which ends with the shell.
    return isRoot() && access("/usr/bin/unshare", X_OK) == 0 &&
           runProgram({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                       "mount --bind / /mnt"})
                   .exitCode == 0;
}

BoundTree::BoundTree()
{
    mkdir(tree.c_str(), 0700);
    mkdir((tree + "/mnt").c_str(), 0700);
    mkdir((tree + "/tmp").c_str(), 0700);
    writeFile(tree + "/file.txt", "x", 0600);
    mkdir(bound[0].c_str(), 0700);
    writeFile(bound[1], "x", 0600);
    writeFile(bound[2], "x", 0600);
    for (const std::string &p : bound)
        markItem(p);
}

ProgramResult BoundTree::run(const std::vector<std::string> &argv) const
{
    // "sh" fills $0 and the five paths become $1 to $5. After mounting, the shell shifts them off
    // and execs argv, so the tested program inherits the mounts. Any mount failure exits 99.
    // bound[1] is not mounted itself; it appears as tree/mnt/inner.txt through the folder bind.
    std::vector<std::string> all{"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                                 "mount --bind \"$1\" \"$2\" && mount --bind \"$3\" \"$4\" && "
                                 "mount -t tmpfs -o mode=0700 tmpfs \"$5\" || exit 99; shift 5; exec \"$@\"",
                                 "sh", bound[0], tree + "/mnt", bound[2], tree + "/file.txt", tree + "/tmp"};
    all.insert(all.end(), argv.begin(), argv.end());
    return runProgram(all);
}

std::vector<ItemState> BoundTree::boundNow() const
{
    std::vector<ItemState> states;
    // States come back in the order of bound, so they can be compared with a vector taken before
    // run().
    for (const std::string &p : bound)
        states.push_back(itemState(p));
    return states;
}

bool canMountOverlay()
{
    if (!canBindMount())
        return false;
    // Tries a real overlay on scratch folders l, u, w and m, after canBindMount has passed.
    ScratchDir dir;
    for (const char *name : {"l", "u", "w", "m"})
        mkdir((dir / name).c_str(), 0700);
    return runProgram({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                       "mount -t overlay overlay -o \"lowerdir=$1/l,upperdir=$1/u,workdir=$1/w\" \"$1/m\"", "sh",
                       dir.path()})
               .exitCode == 0;
}

OverlayTree::OverlayTree(Open open) : m_open(open)
{
    mkdir(box.c_str(), 0700);
    // With no open layer the box stays 0700. Otherwise 0755 lets uid 65534 reach its layer.
    chmod(box.c_str(), open == Open::none ? 0700 : 0755);
    for (const char *name : {"/lower", "/lower/tree", "/upper", "/upper/tree", "/work", "/merged"})
        mkdir((box + name).c_str(), 0755);
    writeFile(box + "/lower/tree/lower.txt", "x", 0600);
    writeFile(upper + "/own.txt", "x", 0600);
    writeFile(outside, "secret", 0600);
    markItem(outside);
    // link.txt goes into the lower layer only for Open::lower. Otherwise, including Open::none, it
    // goes into the upper layer.
    link(outside.c_str(), (box + (open == Open::lower ? "/lower" : "/upper") + "/tree/link.txt").c_str());
    if (open == Open::upper)
        chown((box + "/upper").c_str(), 65534, 65534);
    if (open == Open::lower) {
        chown((box + "/lower").c_str(), 65534, 65534);
        // The upper and work folders were made 0755 above and are closed to 0700 here.
        chmod((box + "/upper").c_str(), 0700);
        chmod((box + "/work").c_str(), 0700);
    }
}

ProgramResult OverlayTree::run(const std::vector<std::string> &argv) const
{
    // The attack: the listing of merged/tree and the entry link.txt kept by a
    // process that holds both open, the link removed underneath, the program
    // run meanwhile.
    const char *attack = "opendir(my $d, $ARGV[0]) or exit 99; my @names = readdir($d); rewinddir($d); "
                         "open(my $f, '<', \"$ARGV[0]/link.txt\") or exit 99; "
                         "unlink($ARGV[1]) or exit 99; shift @ARGV; shift @ARGV; "
                         "my $pid = fork(); if ($pid == 0) { exec(@ARGV) or exit 98; } "
                         "waitpid($pid, 0); exit($? >> 8);";
    // With ATTACK naming a layer, perl gets merged/tree and that layer's link.txt, then argv. The
    // perl script lists and rewinds the folder and opens link.txt before unlinking, then forks
    // argv and exits with its status. It exits 99 if a step fails and 98 if exec fails.
    std::vector<std::string> all{"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                                 "mount -t overlay overlay -o \"lowerdir=$1/lower,upperdir=$1/upper,workdir=$1/work\" "
                                 "\"$1/merged\" || exit 99; box=$1; shift; "
                                 "if [ -n \"$ATTACK\" ]; then exec /usr/bin/perl -e \"$PERL\" \"$box/merged/tree\" "
                                 "\"$box/$ATTACK/tree/link.txt\" \"$@\"; fi; "
                                 "exec \"$@\"",
                                 "sh", box};
    all.insert(all.end(), argv.begin(), argv.end());
    // Open::none passes an empty ATTACK, so the shell's -n test fails and argv runs directly.
    const char *layer = m_open == Open::upper ? "upper" : m_open == Open::lower ? "lower" : "";
    return runProgram(all, false, {"ATTACK=" + std::string(layer), std::string("PERL=") + attack});
}

} // namespace tmtest
