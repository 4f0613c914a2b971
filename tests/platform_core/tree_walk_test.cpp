// The one walk of a tree and its rules, in process.
#include "common/deep_tree.h"
#include "common/fixture.h"
#include "common/full_disk.h"
#include "common/tree_rules_fixture.h"
#include "platform_core/held_folder.h"
#include "platform_core/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using tmtest::ScratchDir;
using tmtest::writeFile;

namespace {

struct Seen {
    std::vector<std::string> visited;
    std::vector<std::string> leftAlone;
    std::vector<std::string> failed;
};

// With `ahead`, the walk holds each folder's files before their visits.
Seen walkTree(const std::string &tree, bool keepRules, uid_t resetFor = 0, int threads = 1, bool ahead = false)
{
    Seen seen;
    std::mutex lock;
    pcore::Walk how;
    how.recursive = true;
    how.keepRules = keepRules;
    how.rules.resetFor = resetFor;
    how.threads = threads;
    if (ahead)
        how.holds = [](const pcore::WalkItem &) { return true; };
    // With the rules, an item counts as visited once it is held for a change.
    how.visit = [&](const pcore::WalkItem &item) {
        pcore::HeldItem held;
        if (keepRules && pcore::hold(item, held) != pcore::Hold::held)
            return;
        const std::lock_guard hold(lock);
        seen.visited.push_back(item.path.bytes().substr(tree.size()));
    };
    how.fail = [&](const pcore::BytePath &path, int) { seen.failed.push_back(path.bytes()); };
    how.leftAlone = [&](pcore::LeftAlone why, const pcore::BytePath &path, nlink_t names) {
        seen.leftAlone.push_back(pcore::leftAloneLine(why, pcore::BytePath(path.bytes().substr(tree.size())), names));
    };
    pcore::walk(pcore::BytePath(tree), how);
    return seen;
}

// tree/{a/one, b/two, c/three} are one file, with a fourth name beside the
// tree; tree/{x, y} are another file with both names inside; tree/solo.
struct LinkedNames {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    LinkedNames()
    {
        for (const char *folder : {"", "/a", "/b", "/c"})
            mkdir((tree + folder).c_str(), 0755);
        writeFile(tree + "/a/one", "1");
        ::link((tree + "/a/one").c_str(), (tree + "/b/two").c_str());
        ::link((tree + "/a/one").c_str(), (tree + "/c/three").c_str());
        ::link((tree + "/a/one").c_str(), (dir / "beside").c_str());
        writeFile(tree + "/x", "2");
        ::link((tree + "/x").c_str(), (tree + "/y").c_str());
        writeFile(tree + "/solo", "3");
    }
};

} // namespace

class TreeWalkThreads : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(OneAndMany, TreeWalkThreads, ::testing::Values(1, 4));

// No count of names can prove that a file has none outside while others
// write in the tree: every non-folder with several names is named and not
// held, whether its other names are inside or not.
TEST_P(TreeWalkThreads, EveryFileWithSeveralNamesIsNamedAndNotHeld)
{
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "held ahead" : "held by the visits");
        LinkedNames t;
        const Seen seen = walkTree(t.tree, true, 0, GetParam(), ahead);
        EXPECT_TRUE(seen.failed.empty());
        std::vector<std::string> visited = seen.visited, leftAlone = seen.leftAlone;
        std::sort(visited.begin(), visited.end());
        std::sort(leftAlone.begin(), leftAlone.end());
        EXPECT_EQ(visited, (std::vector<std::string>{"", "/a", "/b", "/c", "/solo"}));
        std::vector<std::string> expected;
        for (const char *name : {"/a/one", "/b/two", "/c/three"})
            expected.push_back(pcore::leftAloneLine(pcore::LeftAlone::severalNames, pcore::BytePath(name), 4));
        for (const char *name : {"/x", "/y"})
            expected.push_back(pcore::leftAloneLine(pcore::LeftAlone::severalNames, pcore::BytePath(name), 2));
        EXPECT_EQ(leftAlone, expected);
    }
}

// Folders walked at once still visit each item once, each folder before its
// contents, and leave every linked file alone.
TEST(TreeWalk, AParallelWalkVisitsEachItemOnceAndEachFolderFirst)
{
    ScratchDir dir;
    const std::string tree = dir / "tree";
    std::vector<std::string> folders{tree};
    for (size_t i = 0; i < folders.size() && folders.size() < 400; ++i)
        for (const char *name : {"/p", "/q", "/r"}) {
            folders.push_back(folders[i] + name);
            mkdir(folders[i].c_str(), 0755);
            mkdir(folders.back().c_str(), 0755);
        }
    for (const std::string &folder : folders)
        for (const char *name : {"/f1", "/f2"})
            writeFile(folder + name, "1");
    // One file with a name in the first and in the last folder; one with a name beside the tree.
    ::link((folders.front() + "/f1").c_str(), (folders.back() + "/twin").c_str());
    ::link((folders[5] + "/f2").c_str(), (dir / "beside").c_str());

    const Seen one = walkTree(tree, true, 0, 1);
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "held ahead" : "held by the visits");
        const Seen many = walkTree(tree, true, 0, 4, ahead);
        EXPECT_TRUE(many.failed.empty());
        EXPECT_EQ(std::set<std::string>(many.leftAlone.begin(), many.leftAlone.end()),
                  std::set<std::string>(one.leftAlone.begin(), one.leftAlone.end()));
        ASSERT_EQ(many.leftAlone.size(), 3u);
        EXPECT_EQ(std::set<std::string>(many.visited.begin(), many.visited.end()).size(), many.visited.size());
        EXPECT_EQ(std::set<std::string>(many.visited.begin(), many.visited.end()),
                  std::set<std::string>(one.visited.begin(), one.visited.end()));
        EXPECT_EQ(many.visited.size(), folders.size() * 3 - 2);   // neither name of the twin, nor the linked-out file
        std::map<std::string, size_t> at;
        for (size_t i = 0; i < many.visited.size(); ++i)
            at[many.visited[i]] = i;
        for (const std::string &path : many.visited) {
            if (path.empty())
                continue;
            const std::string folder = path.substr(0, path.rfind('/'));
            ASSERT_TRUE(at.count(folder)) << path;
            EXPECT_LT(at[folder], at[path]) << path;
        }
    }
}

TEST(TreeWalk, WithoutTheRulesOrForTheOwnerEveryNameIsVisited)
{
    LinkedNames t;
    uid_t owner = getuid();
    if (owner == 0) {
        tmtest::giveToNobody(t.dir.path());
        owner = 65534;
    }
    // The owner's own files, where the kernel protects hard links.
    tmtest::ProtectedHardlinks protection(1);
    if (!protection.ok() && !pcore::hardLinksProtected())
        GTEST_SKIP() << "fs.protected_hardlinks is 0 and cannot be set here";
    for (const Seen &seen : {walkTree(t.tree, false), walkTree(t.tree, true, owner)}) {
        EXPECT_EQ(seen.visited.size(), 10u);
        EXPECT_TRUE(seen.leftAlone.empty());
    }
}

TEST(TreeWalk, SortedContentsWithDepthAndFolderHooksInPairs)
{
    ScratchDir dir;
    const std::string tree = dir / "tree";
    for (const char *folder : {"", "/b", "/b/inner", "/skip", "/a"})
        mkdir((tree + folder).c_str(), 0755);
    for (const char *file : {"/c", "/B", "/b/inner/z", "/b/inner/y", "/skip/hidden", "/a/x"})
        writeFile(tree + file, "1");

    std::vector<std::string> events;
    pcore::Walk how;
    how.recursive = true;
    how.sortNames = true;
    how.visit = [&](const pcore::WalkItem &item) {
        events.push_back(std::to_string(item.depth) + " " + item.path.bytes().substr(tree.size()));
    };
    how.enters = [&](const pcore::WalkItem &item) { return std::string_view(item.name) != "skip"; };
    how.left = [&](const pcore::WalkItem &item) {
        events.push_back("left " + item.path.bytes().substr(tree.size()));
    };
    how.fail = [&](const pcore::BytePath &path, int) { events.push_back("failed " + path.bytes()); };
    pcore::walk(pcore::BytePath(tree), how);
    EXPECT_EQ(events, (std::vector<std::string>{"0 ", "1 /B", "1 /a", "2 /a/x", "left /a", "1 /b", "2 /b/inner",
                                                "3 /b/inner/y", "3 /b/inner/z", "left /b/inner", "left /b", "1 /c",
                                                "1 /skip", "left "}));
}

TEST(TreeWalk, TypesFromTheListingLeaveOnlyNonFoldersUnexamined)
{
    ScratchDir dir;
    const std::string tree = dir / "tree";
    mkdir(tree.c_str(), 0755);
    mkdir((tree + "/sub").c_str(), 0755);
    writeFile(tree + "/sub/file", "1", 0755);
    ASSERT_EQ(symlink("sub", (tree + "/link").c_str()), 0);

    std::vector<std::string> seen;
    pcore::Walk how;
    how.recursive = true;
    how.sortNames = true;
    how.typesFromListing = true;
    how.visit = [&](const pcore::WalkItem &item) {
        const mode_t mode = item.st.st_mode;
        const char *type = S_ISDIR(mode) ? "folder" : S_ISLNK(mode) ? "link" : S_ISREG(mode) ? "file" : "?";
        seen.push_back(item.path.bytes().substr(tree.size()) + " " + type + (item.examined ? " examined" : ""));
        if (item.examined) {
            EXPECT_NE(item.st.st_ino, 0u) << item.path.bytes();
        }
    };
    how.fail = [&](const pcore::BytePath &path, int) { seen.push_back("failed " + path.bytes()); };
    pcore::walk(pcore::BytePath(tree), how);
    EXPECT_EQ(seen, (std::vector<std::string>{" folder examined", "/link link", "/sub folder examined",
                                              "/sub/file file"}));
}

// A count of one proves that a held file's one name is the tree's only while
// that name still leads to it: each row holds dir/own.txt (one name), reads
// its count from the held descriptor, then changes the folder before the
// guard looks at the name; and the same when the count and the name are read
// at once at the change (checkHeld). Where others than root may rename in
// the folder, the name must still be the entry the file was held through: a
// rename over a name drops the count before the name leads elsewhere, so a
// read meanwhile is trusted only once that entry is seen still in place.
TEST(TreeRules, ACountOfOneHoldsOnlyWhileTheNameLeadsToTheHeldFile)
{
    using Verdict = pcore::NameCheck::Verdict;
    const uid_t owner = getuid() == 0 ? 65534 : getuid();
    const struct {
        const char *what;
        void (*meanwhile)(const std::string &dir);
        bool forItsOwner;   // a reset for the file's owner, an ordinary user, with hard links protected
        Verdict verdict;
        int error;
        nlink_t names;
        bool entryReplaced = false;   // under its name again, through another entry
    } rows[] = {
        {"nothing changed", [](const std::string &) {}, false, Verdict::inTree, 0, 1},
        {"a file renamed over it",
         [](const std::string &dir) {
             writeFile(dir + "/fresh", "mine");
             rename((dir + "/fresh").c_str(), (dir + "/own.txt").c_str());
         },
         false, Verdict::notUnderName, ESTALE, 1},
        {"its name removed", [](const std::string &dir) { unlink((dir + "/own.txt").c_str()); }, false,
         Verdict::notUnderName, ENOENT, 1},
        {"linked in again elsewhere meanwhile",
         [](const std::string &dir) { ::link((dir + "/own.txt").c_str(), (dir + "/elsewhere").c_str()); }, false,
         Verdict::severalNames, 0, 2},
        {"a file renamed over it, for its owner: nothing is looked up",
         [](const std::string &dir) {
             writeFile(dir + "/fresh", "mine");
             rename((dir + "/fresh").c_str(), (dir + "/own.txt").c_str());
         },
         true, Verdict::inTree, 0, 1},
        {"moved away and back: the same entry",
         [](const std::string &dir) {
             rename((dir + "/own.txt").c_str(), (dir + "/away").c_str());
             rename((dir + "/away").c_str(), (dir + "/own.txt").c_str());
         },
         false, Verdict::inTree, 0, 1},
        {"replaced, then linked back under its name",
         [](const std::string &dir) {
             ::link((dir + "/own.txt").c_str(), (dir + "/kept").c_str());
             writeFile(dir + "/fresh", "mine");
             rename((dir + "/fresh").c_str(), (dir + "/own.txt").c_str());
             rename((dir + "/kept").c_str(), (dir + "/own.txt").c_str());
         },
         false, Verdict::inTree, 0, 1, true},
    };
    // Also on tmpfs (where it can be mounted here), whose folders cannot be
    // sought to their end.
    const tmtest::TinyFileSystem tmpfs(1024);
    int tmpfsFolders = 0;
    for (const auto &row : rows) {
        for (const bool othersWrite : {false, true}) {
            for (const bool onTmpfs : {false, true}) {
                if (onTmpfs && !tmpfs.active())
                    continue;
                SCOPED_TRACE(std::string(row.what) + (othersWrite ? ", others may write the folder" : "") +
                             (onTmpfs ? ", on tmpfs" : ""));
                const ScratchDir scratch;
                const std::string dir = onTmpfs ? tmpfs / std::to_string(tmpfsFolders++) : scratch.path();
                if (onTmpfs) {
                    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
                }
                const std::string own = dir + "/own.txt";
                writeFile(own, "theirs");
                if (getuid() == 0) {
                    ASSERT_EQ(lchown(own.c_str(), owner, owner), 0);
                }
                ASSERT_EQ(chmod(dir.c_str(), othersWrite ? 0777 : 0700), 0);
                // Only root's folder that no one else may write needs no wait.
                const bool entryDecides = othersWrite || getuid() != 0;
                const bool untrusted = row.entryReplaced && entryDecides && !row.forItsOwner;
                const Verdict verdict = untrusted ? Verdict::notUnderName : row.verdict;
                const int error = untrusted ? ESTALE : row.error;
                const pcore::UniqueFd folder(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                const pcore::UniqueFd held(open(own.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
                struct stat st {};
                ASSERT_EQ(fstat(held.get(), &st), 0);
                row.meanwhile(dir);
                const pcore::TreeGuard guard({row.forItsOwner ? owner : 0, false, true}, st.st_dev);
                const pcore::NameCheck check = guard.checkNames(folder.get(), "own.txt", false, st, held.get());
                EXPECT_EQ(check.verdict, verdict);
                EXPECT_EQ(check.error, error);
                EXPECT_EQ(check.names, row.names);
                // Held since before, its count and its name read at once: the same verdict.
                pcore::Examined now;
                pcore::NameCheck atOnce;
                ASSERT_EQ(
                    guard.checkHeld(folder.get(), "own.txt", held.get(), {st.st_dev, st.st_ino}, now, atOnce), 0);
                EXPECT_EQ(atOnce.verdict, verdict);
                EXPECT_EQ(atOnce.error, error);
                EXPECT_EQ(atOnce.names, row.names);
                // What it answers of the file is the held file's.
                if (atOnce.verdict != Verdict::notUnderName) {
                    EXPECT_EQ(now.st.st_ino, st.st_ino);
                }
                // Read through its name: its count is the one the verdict tells.
                if (atOnce.verdict != Verdict::notUnderName && !row.forItsOwner) {
                    EXPECT_EQ(now.st.st_nlink, row.names);
                }
            }
        }
    }
}

// An operand whose link was followed is checked where the link leads, as a
// name met in a walk is: op leads to shared/own.txt, in a folder others may
// write, and the entry own.txt the file was held through must still be
// there under its name, not only the link lead to the held file.
TEST(TreeRules, AFollowedLinkIsCheckedInTheFolderOfItsItem)
{
    using Verdict = pcore::NameCheck::Verdict;
    const struct {
        const char *what;
        void (*meanwhile)(const std::string &shared);
        Verdict verdict;
        int error;
    } rows[] = {
        {"nothing changed", [](const std::string &) {}, Verdict::inTree, 0},
        {"a file renamed over it",
         [](const std::string &shared) {
             writeFile(shared + "/fresh", "mine");
             rename((shared + "/fresh").c_str(), (shared + "/own.txt").c_str());
         },
         Verdict::notUnderName, ESTALE},
        {"replaced, then linked back under its name",
         [](const std::string &shared) {
             ::link((shared + "/own.txt").c_str(), (shared + "/kept").c_str());
             writeFile(shared + "/fresh", "mine");
             rename((shared + "/fresh").c_str(), (shared + "/own.txt").c_str());
             rename((shared + "/kept").c_str(), (shared + "/own.txt").c_str());
         },
         Verdict::notUnderName, ESTALE},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        const std::string shared = dir / "shared";
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
        writeFile(shared + "/own.txt", "theirs");
        ASSERT_EQ(symlink("shared/own.txt", (dir / "op").c_str()), 0);
        const pcore::UniqueFd folder(open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const pcore::UniqueFd held(open((dir / "op").c_str(), O_PATH | O_CLOEXEC));
        struct stat st {};
        ASSERT_EQ(fstat(held.get(), &st), 0);
        row.meanwhile(shared);
        const pcore::TreeGuard guard({0, false, true}, st.st_dev);
        const pcore::NameCheck check = guard.checkNames(folder.get(), "op", true, st, held.get());
        EXPECT_EQ(check.verdict, row.verdict);
        EXPECT_EQ(check.error, row.error);
    }
}

namespace {

// A folder 25 levels of 200 bytes down (no path can name it) that others
// may write; its tree is removed with it.
struct SharedDeepFolder {
    ScratchDir dir;
    pcore::UniqueFd fd;
    SharedDeepFolder()
    {
        tmtest::makeDeepTree(dir.path(), 25, 200);
        fd.reset(tmtest::openDeepBottom(dir.path(), 25, 200));
        const pcore::UniqueFd listing(openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listing.valid() || fchmod(listing.get(), 0777) != 0)
            fd.reset();
    }
    ~SharedDeepFolder() { tmtest::removeContents(dir.path()); }
};

} // namespace

// A folder whose path is too long for the kernel to give, that others may
// write: a file in it that nothing touched is in the tree, by its name read
// again while the folder's names are watched; one a file was renamed over,
// or linked in again, is not. The same, at once, through checkHeld.
TEST(TreeRules, AFileTooDeepForAPathIsCheckedByItsWatchedName)
{
    using Verdict = pcore::NameCheck::Verdict;
    const SharedDeepFolder deep;
    ASSERT_TRUE(deep.fd.valid());
    const int folder = deep.fd.get();
    const struct {
        const char *what;
        void (*meanwhile)(int folderFd);
        Verdict verdict;
        int error;
    } rows[] = {
        {"nothing changed", [](int) {}, Verdict::inTree, 0},
        {"a file renamed over it",
         [](int folderFd) {
             close(openat(folderFd, "fresh", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
             renameat(folderFd, "fresh", folderFd, "own.txt");
         },
         Verdict::notUnderName, ESTALE},
        {"linked in again", [](int folderFd) { linkat(folderFd, "own.txt", folderFd, "again", 0); },
         Verdict::severalNames, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const pcore::UniqueFd made(openat(folder, "own.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(made.valid());
        const pcore::UniqueFd held(openat(folder, "own.txt", O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        ASSERT_EQ(fstat(held.get(), &st), 0);
        row.meanwhile(folder);
        const pcore::TreeGuard guard({0, false, true}, st.st_dev);
        const pcore::NameCheck check = guard.checkNames(folder, "own.txt", false, st, held.get());
        EXPECT_EQ(check.verdict, row.verdict);
        EXPECT_EQ(check.error, row.error);
        pcore::Examined now;
        pcore::NameCheck atOnce;
        ASSERT_EQ(guard.checkHeld(folder, "own.txt", held.get(), {st.st_dev, st.st_ino}, now, atOnce), 0);
        EXPECT_EQ(atOnce.verdict, row.verdict);
        EXPECT_EQ(atOnce.error, row.error);
        unlinkat(folder, "own.txt", 0);
        unlinkat(folder, "again", 0);
    }
}

// Where the folder's names cannot be watched (here: no descriptor left for
// an inotify instance), a file too deep for a path proves nothing, and the
// check says why: an error to report, not a name that leads elsewhere, which
// a walk would pass over as a file replaced meanwhile.
TEST(TreeRules, AFileThatCannotBeWatchedIsNotTakenForAReplacedOne)
{
    const SharedDeepFolder deep;
    ASSERT_TRUE(deep.fd.valid());
    const int folder = deep.fd.get();
    const pcore::UniqueFd made(openat(folder, "own.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const pcore::UniqueFd held(openat(folder, "own.txt", O_PATH | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    struct stat st {};
    ASSERT_EQ(fstat(held.get(), &st), 0);
    const pcore::TreeGuard guard({0, false, true}, st.st_dev);
    pcore::NameCheck check, atOnce;
    // A thread of its own starts with no listing or watch in hand. One
    // descriptor is left: the listing of the folder takes it.
    std::thread([&] {
        struct rlimit was {};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
        const int lowestFree = dup(0);
        ASSERT_GE(lowestFree, 0);
        close(lowestFree);
        struct rlimit one = was;
        one.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &one), 0);
        check = guard.checkNames(folder, "own.txt", false, st, held.get());
        pcore::Examined now;
        guard.checkHeld(folder, "own.txt", held.get(), {st.st_dev, st.st_ino}, now, atOnce);
        setrlimit(RLIMIT_NOFILE, &was);
    }).join();
    for (const pcore::NameCheck &names : {check, atOnce}) {
        EXPECT_EQ(names.verdict, pcore::NameCheck::notUnderName);
        EXPECT_EQ(names.error, EMFILE);
    }
}

namespace {

// While a writer links the file `outsidePath` in as `name` in `folderFd`
// and renames a file of its own over it, again and again: how many of many
// checks of the name, for a file held as `heldFd` (`held` the outside
// file's identity), took it for the outside file's one name, and how many
// found the name leading to it with its two names.
// A writer that links the file `outsidePath` in as `name` in `folderFd` and
// renames a file of its own over it, again and again, while it lives.
class RenamingWriter {
public:
    RenamingWriter(int folderFd, const std::string &name, const std::string &outsidePath)
        : m_thread([this, folderFd, name, outsidePath] {
              const std::string staged = name + ".link", fresh = name + ".fresh";
              while (!m_stop) {
                  unlinkat(folderFd, staged.c_str(), 0);
                  if (linkat(AT_FDCWD, outsidePath.c_str(), folderFd, staged.c_str(), 0) == 0)
                      renameat(folderFd, staged.c_str(), folderFd, name.c_str());
                  close(openat(folderFd, fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
                  renameat(folderFd, fresh.c_str(), folderFd, name.c_str());
              }
          })
    {
    }
    ~RenamingWriter()
    {
        m_stop = true;
        m_thread.join();
    }
    RenamingWriter(const RenamingWriter &) = delete;
    RenamingWriter &operator=(const RenamingWriter &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::pair<long, long> checksUnderRenames(int folderFd, const std::string &name, const std::string &outsidePath,
                                         int heldFd, const pcore::HeldIdentity &held)
{
    const RenamingWriter writer(folderFd, name, outsidePath);
    const pcore::TreeGuard guard({0, false, true}, held.device);
    long oneName = 0, twoNames = 0;
    for (int i = 0; i < 400000; ++i) {
        pcore::Examined now;
        pcore::NameCheck names;
        if (guard.checkHeld(folderFd, name.c_str(), heldFd, held, now, names) != 0)
            continue;
        oneName += names.verdict == pcore::NameCheck::inTree;
        twoNames += names.verdict == pcore::NameCheck::severalNames;
    }
    return {oneName, twoNames};
}

} // namespace

// The race itself, where no path tells the entry a file was held through:
// while a writer links a file outside in and renames a file of its own over
// it, again and again, a count of 1 read through the name while a rename is
// under way never passes for the outside file's one name. In a folder too
// deep for a path; and under a name that ends as the kernel marks an entry
// gone, the file held through an entry own.txt that a file was renamed over
// (its path then ends so too).
TEST(TreeRules, ALinkRenamedOverAgainAndAgainIsNeverTakenForTheFilesOneName)
{
    for (const bool deep : {true, false}) {
        SCOPED_TRACE(deep ? "too deep for a path" : "a name that ends in \" (deleted)\"");
        const SharedDeepFolder deepFolder;
        ASSERT_TRUE(deepFolder.fd.valid());
        const std::string shallow = deepFolder.dir / "shared";
        ASSERT_EQ(mkdir(shallow.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shallow.c_str(), 0777), 0);
        const pcore::UniqueFd shallowFd(open(shallow.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const int folder = deep ? deepFolder.fd.get() : shallowFd.get();
        const std::string outsidePath = deepFolder.dir / "outside";
        writeFile(outsidePath, "theirs");
        pcore::UniqueFd held(open(outsidePath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        ASSERT_EQ(fstat(held.get(), &st), 0);
        if (!deep) {
            ASSERT_EQ(linkat(AT_FDCWD, outsidePath.c_str(), folder, "own.txt", 0), 0);
            held.reset(openat(folder, "own.txt", O_PATH | O_NOFOLLOW | O_CLOEXEC));
            writeFile(shallow + "/fresh", "mine");
            ASSERT_EQ(renameat(folder, "fresh", folder, "own.txt"), 0);
        }
        const auto [oneName, twoNames] = checksUnderRenames(folder, deep ? "own.txt" : "own.txt (deleted)",
                                                            outsidePath, held.get(), {st.st_dev, st.st_ino});
        EXPECT_EQ(oneName, 0);
        // The writer ran: the name was seen leading to the file outside.
        EXPECT_GT(twoNames, 0);
    }
}

// The same race met by walks that hold a folder's files before their
// visits: the writer flips own.txt in a folder others may write between a
// second name of the file outside and a file of its own, and no walk holds
// the outside file for its visit. Alone in its folder, own.txt's entry is
// looked at; among others, the folder's names are watched.
TEST(TreeWalk, AFileRenamedOverAgainAndAgainIsNeverHeldAheadForItsVisit)
{
    for (const int others : {0, 7}) {
        SCOPED_TRACE(std::to_string(others) + " other files");
        const ScratchDir dir;
        const std::string tree = dir / "tree", shared = tree + "/shared", outside = dir / "outside";
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
        for (int i = 0; i < others; ++i)
            writeFile(shared + "/f" + std::to_string(i), "x");
        writeFile(outside, "theirs");
        struct stat theirs {};
        ASSERT_EQ(stat(outside.c_str(), &theirs), 0);
        const pcore::UniqueFd folder(open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));

        std::atomic<long> heldOutside{0}, twoNames{0};
        pcore::Walk how;
        how.recursive = true;
        how.keepRules = true;
        how.recheck = false;
        how.holds = [](const pcore::WalkItem &) { return true; };
        how.visit = [&](const pcore::WalkItem &item) {
            pcore::HeldItem held;
            if (pcore::hold(item, held) == pcore::Hold::held && held.st.st_ino == theirs.st_ino)
                ++heldOutside;
        };
        how.fail = [](const pcore::BytePath &, int) {};
        how.leftAlone = [&](pcore::LeftAlone, const pcore::BytePath &, nlink_t) { ++twoNames; };

        {
            const RenamingWriter writer(folder.get(), "own.txt", outside);
            for (int i = 0; i < 20000; ++i)
                pcore::walk(pcore::BytePath(tree), how);
        }
        EXPECT_EQ(heldOutside, 0);
        // The writer ran: the walk met the outside file under its two names.
        EXPECT_GT(twoNames, 0);
    }
}

// A held file is reopened as itself whatever its descriptor's number, also
// one after another through the same thread, and the held descriptor stays.
TEST(HeldFolder, AReopenReadsTheHeldFileWhateverItsNumber)
{
    ScratchDir dir;
    for (const int atLeast : {0, 300, 5000}) {
        SCOPED_TRACE(atLeast);
        for (const std::string name : {"one", "two"}) {
            writeFile(dir / name, name);
            const int opened = open((dir / name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            ASSERT_GE(opened, 0);
            const int held = fcntl(opened, F_DUPFD_CLOEXEC, atLeast);
            close(opened);
            ASSERT_GE(held, atLeast);
            struct stat st {};
            ASSERT_EQ(fstat(held, &st), 0);
            const int reading = pcore::reopenHeld(held, st);
            ASSERT_GE(reading, 0) << std::strerror(errno);
            char bytes[8] = {};
            EXPECT_EQ(read(reading, bytes, sizeof bytes), static_cast<ssize_t>(name.size()));
            EXPECT_EQ(std::string(bytes), name);
            struct stat again {};
            EXPECT_EQ(fstat(held, &again), 0) << "the held descriptor was closed";
            EXPECT_EQ(again.st_ino, st.st_ino);
            close(reading);
            close(held);
        }
    }
}
