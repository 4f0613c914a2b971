// Helpers for tests that work on real files: scratch folders under the build
// tree and child programs run with their output captured.
#pragma once

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace tmtest {

// A fresh folder below <build>/test-fixtures, removed with everything inside
// (modes, immutable attributes and all) when the object dies.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct ProgramResult {
    int exitCode = -1;        // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] with the given arguments and no shell. With asNobody the child
// drops to uid/gid 65534 first (only possible as root).
ProgramResult runProgram(const std::vector<std::string> &argv, bool asNobody = false,
                         const std::vector<std::string> &extraEnv = {});

// Path of a program built into the build tree (kthelper, xattr, chflags, ...).
std::string builtProgram(const std::string &name);

bool isRoot();

// The lines of a program's output, without their line feeds (a last line
// without one counts too).
std::vector<std::string> splitLines(const std::string &text);

// The first line of a test that needs root: skipped in a user's run, run in
// a run as root (CI's).
//   TM_ROOT_ONLY() << "owners of others need root";
#define TM_ROOT_ONLY()                                                                                        \
    if (::tmtest::isRoot()) {                                                                                 \
    } else                                                                                                    \
        GTEST_SKIP()
// A precondition of a test that needs root (a mount, an inode flag): unmet,
// the test is skipped in a user's run and fails in a run as root, where it
// is expected to run.
//   TM_ROOT_REQUIRES(disk.active()) << "mount is not allowed here";
#define TM_ROOT_REQUIRES(condition)                                                                           \
    if (condition) {                                                                                          \
    } else                                                                                                    \
        return GTEST_MESSAGE_("", ::tmtest::isRoot() ? ::testing::TestPartResult::kFatalFailure               \
                                                     : ::testing::TestPartResult::kSkip)

// A fixture path as a QString.
inline QString q(const std::string &path)
{
    return QString::fromStdString(path);
}

// Writes a file with the given bytes and mode.
void writeFile(const std::string &path, const std::string &bytes, unsigned mode = 0644);

// Hands a whole tree to uid/gid 65534 (root only).
void giveToNobody(const std::string &path);

// Mode bits (07777) of a path, not following a final link.
unsigned modeOf(const std::string &path);

// The mode bits (07777) of a tree's every entry, by path (links not followed).
std::map<std::string, unsigned> modesIn(const std::string &tree);
// The entries of `after` that give the group or others a bit that `before`
// (modesIn of the same tree) did not.
std::vector<std::string> openedWider(const std::map<std::string, unsigned> &before,
                                     const std::map<std::string, unsigned> &after);

// The names in a folder, by their bytes, sorted.
std::vector<std::string> namesIn(const std::string &folder);

// The number a pid file holds; 0 when the file is missing or holds none.
long pidInFile(const std::string &path);

// Whether a process lives (a zombie does not).
bool processAlive(long pid);

} // namespace tmtest
