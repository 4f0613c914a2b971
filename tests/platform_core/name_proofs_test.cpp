// The proof, taken once for several files of a folder others may rename in,
// that the name each count of 1 was read through is the file's one name:
// nothing that took a name away, or put another entry under it, between the
// read of its count and the proof passes, whether the folder's names are
// watched (many files) or each file's entry is looked at (a few).
#include "common/fixture.h"
#include "platform_core/held_folder.h"
#include "platform_core/tree_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tmtest::ScratchDir;
using tmtest::writeFile;

namespace {

using Verdict = pcore::NameCheck::Verdict;

// Files f0 .. f<n-1> in a folder others may write, each held through its
// name as a walk holds it.
struct SharedFolder {
    ScratchDir dir;
    pcore::UniqueFd fd;
    std::vector<pcore::UniqueFd> held;
    std::vector<struct stat> status;

    // `readable`: the folder's descriptor reads it (a listing of its own).
    explicit SharedFolder(int files, bool readable = false)
    {
        chmod(dir.path().c_str(), 0777);
        fd.reset(open(dir.path().c_str(), (readable ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
        for (int i = 0; i < files; ++i) {
            writeFile(path(i), "theirs");
            if (getuid() == 0)
                lchown(path(i).c_str(), 65534, 65534);
            held.emplace_back(open(path(i).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            fstat(held.back().get(), &st);
            status.push_back(st);
        }
    }
    static std::string name(int i) { return "f" + std::to_string(i); }
    std::string path(int i) const { return dir / name(i); }

    // Each file's count read as the walk reads it, left to `proofs`.
    std::vector<pcore::NameCheck> checkAll(pcore::NameProofs &proofs) const
    {
        const pcore::TreeGuard guard({0, false, true}, status[0].st_dev);
        std::vector<pcore::NameCheck> checks(held.size());
        for (std::size_t i = 0; i < held.size(); ++i) {
            pcore::Examined now;
            EXPECT_EQ(guard.checkHeld(fd.get(), name(static_cast<int>(i)).c_str(), held[i].get(),
                                      {status[i].st_dev, status[i].st_ino}, now, checks[i], &proofs),
                      0);
        }
        return checks;
    }
    // The names `proofs` proved, of `checks`.
    std::vector<bool> proved(const std::vector<pcore::NameCheck> &checks, const pcore::NameProofs &proofs) const
    {
        std::vector<bool> inTree;
        for (const pcore::NameCheck &check : checks)
            inTree.push_back(pcore::TreeGuard::settled(check, proofs).verdict == Verdict::inTree);
        return inTree;
    }
};

} // namespace

TEST(NameProofs, ANameTakenAwayAfterItsCountWasReadIsNotProved)
{
    const struct {
        const char *what;
        std::function<void(const SharedFolder &)> afterTheCounts;   // on f0
        Verdict verdict;
        int error;
    } rows[] = {
        {"nothing changed", [](const SharedFolder &) {}, Verdict::inTree, 0},
        {"a file renamed over it",
         [](const SharedFolder &f) {
             writeFile(f.dir / "fresh", "mine");
             rename((f.dir / "fresh").c_str(), f.path(0).c_str());
         },
         Verdict::notUnderName, ESTALE},
        {"its name removed", [](const SharedFolder &f) { unlink(f.path(0).c_str()); }, Verdict::notUnderName,
         ESTALE},
        {"moved away and back: the same entry",
         [](const SharedFolder &f) {
             rename(f.path(0).c_str(), (f.dir / "away").c_str());
             rename((f.dir / "away").c_str(), f.path(0).c_str());
         },
         Verdict::inTree, 0},
        {"replaced, then linked back under its name",
         [](const SharedFolder &f) {
             ::link(f.path(0).c_str(), (f.dir / "kept").c_str());
             writeFile(f.dir / "fresh", "mine");
             rename((f.dir / "fresh").c_str(), f.path(0).c_str());
             rename((f.dir / "kept").c_str(), f.path(0).c_str());
         },
         Verdict::notUnderName, ESTALE},
        {"another file of the folder renamed over",
         [](const SharedFolder &f) {
             writeFile(f.dir / "fresh", "mine");
             rename((f.dir / "fresh").c_str(), (f.dir / "other").c_str());
         },
         Verdict::inTree, 0},
    };
    // A few files: each one's entry is looked at; many: the folder's names
    // are watched. The folder's status read before, and its descriptor as
    // the listing, or neither.
    for (const int files : {1, 2, 6})
    for (const bool readable : {false, true}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(files) + " files" +
                         (readable ? ", a readable folder" : ""));
            const SharedFolder folder(files, readable);
            ASSERT_TRUE(folder.fd.valid());
            const pcore::TreeGuard guard({0, false, true}, folder.status[0].st_dev);
            struct stat known {};
            ASSERT_EQ(fstat(folder.fd.get(), &known), 0);
            pcore::NameProofs proofs(folder.fd.get(), static_cast<std::size_t>(files), readable ? &known : nullptr,
                                     readable);
            ASSERT_TRUE(proofs.othersMayRename());
            // Half through checkHeld (count and name in one read), half
            // through checkNames (the count read from the descriptor first).
            std::vector<pcore::NameCheck> checks(static_cast<std::size_t>(files));
            for (int i = 0; i < files; ++i) {
                const auto at = static_cast<std::size_t>(i);
                const std::string name = SharedFolder::name(i);
                if (i % 2 == 0) {
                    pcore::Examined now;
                    ASSERT_EQ(guard.checkHeld(folder.fd.get(), name.c_str(), folder.held[at].get(),
                                              {folder.status[at].st_dev, folder.status[at].st_ino}, now, checks[at],
                                              &proofs),
                              0);
                } else {
                    struct stat held {};
                    ASSERT_EQ(fstat(folder.held[at].get(), &held), 0);
                    checks[at] = guard.checkNames(folder.fd.get(), name.c_str(), false, held,
                                                  folder.held[at].get(), &proofs);
                }
                // Left to the proofs: inTree only once they say so.
                EXPECT_EQ(checks[at].verdict, Verdict::inTree);
                EXPECT_GE(checks[at].proof, 0);
            }
            row.afterTheCounts(folder);
            proofs.prove();
            for (int i = 0; i < files; ++i) {
                const pcore::NameCheck check = pcore::TreeGuard::settled(checks[static_cast<std::size_t>(i)], proofs);
                EXPECT_EQ(check.verdict, i == 0 ? row.verdict : Verdict::inTree) << SharedFolder::name(i);
                EXPECT_EQ(check.error, i == 0 ? row.error : 0) << SharedFolder::name(i);
                EXPECT_EQ(check.proof, -1);
            }
        }
    }
}

// More changes than one read of what the watch told holds, the one that
// took a name away last: it is read all the same.
TEST(NameProofs, EveryChangeToldIsRead)
{
    const SharedFolder folder(6);
    pcore::NameProofs proofs(folder.fd.get(), 6);
    const std::vector<pcore::NameCheck> checks = folder.checkAll(proofs);
    for (int i = 0; i < 40; ++i) {
        const std::string other = folder.dir / (std::string(200, 'n') + std::to_string(i));
        writeFile(other, "x");
        ASSERT_EQ(unlink(other.c_str()), 0);
    }
    writeFile(folder.dir / "fresh", "mine");
    ASSERT_EQ(rename((folder.dir / "fresh").c_str(), folder.path(5).c_str()), 0);
    proofs.prove();
    EXPECT_EQ(folder.proved(checks, proofs), std::vector<bool>({true, true, true, true, true, false}));
}

// A folder proved, then another, then the first again: each time, its
// watch tells what was taken away after its counts were read (a name taken
// away in an earlier round no longer leads to its held file at all).
TEST(NameProofs, AFolderProvedAgainIsWatchedAgain)
{
    const SharedFolder first(6), second(6);
    const struct {
        const SharedFolder &folder;
        int renamedOver;
        std::vector<bool> proved;
    } rounds[] = {
        {first, 0, {false, true, true, true, true, true}},
        {second, 1, {true, false, true, true, true, true}},
        {first, 2, {false, true, false, true, true, true}},
    };
    for (const auto &round : rounds) {
        SCOPED_TRACE(round.renamedOver);
        pcore::NameProofs proofs(round.folder.fd.get(), 6);
        const std::vector<pcore::NameCheck> checks = round.folder.checkAll(proofs);
        writeFile(round.folder.dir / "fresh", "mine");
        ASSERT_EQ(rename((round.folder.dir / "fresh").c_str(), round.folder.path(round.renamedOver).c_str()), 0);
        proofs.prove();
        EXPECT_EQ(round.folder.proved(checks, proofs), round.proved);
    }
}

// Only where others may rename in the folder is a proof taken: in root's
// folder that nobody else may write, the count decides at once.
TEST(NameProofs, RootsOwnFolderNeedsNone)
{
    if (getuid() != 0)
        GTEST_SKIP() << "a folder of root's is made only as root";
    const SharedFolder folder(1);
    ASSERT_EQ(chmod(folder.dir.path().c_str(), 0755), 0);
    pcore::NameProofs proofs(folder.fd.get(), 1);
    EXPECT_FALSE(proofs.othersMayRename());
    const pcore::TreeGuard guard({0, false, true}, folder.status[0].st_dev);
    pcore::Examined now;
    pcore::NameCheck check;
    ASSERT_EQ(guard.checkHeld(folder.fd.get(), "f0", folder.held[0].get(),
                              {folder.status[0].st_dev, folder.status[0].st_ino}, now, check, &proofs),
              0);
    EXPECT_EQ(check.verdict, Verdict::inTree);
    EXPECT_EQ(check.proof, -1);
}

// The race itself: while a writer links a file outside in as own.txt and
// renames a file of its own over it, again and again, a count of 1 read
// through the name while a rename is under way never passes for the file's
// one name, whether the names are watched or the entry looked at. (The file
// is held through an entry a file was renamed over: only a proof that
// misses a rename could take its name for its one name.)
TEST(NameProofs, ALinkRenamedOverAgainAndAgainIsNeverProved)
{
    const struct {
        std::size_t files;
        bool readable;   // the folder's descriptor is its listing
    } forms[] = {{1, false}, {8, false}, {8, true}};
    for (const auto &[files, readable] : forms) {
        SCOPED_TRACE(std::to_string(files) + " files proved at once" + (readable ? ", a readable folder" : ""));
        const ScratchDir dir;
        const std::string shared = dir / "shared";
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
        const pcore::UniqueFd folder(open(shared.c_str(), (readable ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
        const std::string outside = dir / "outside";
        writeFile(outside, "theirs");
        ASSERT_EQ(::link(outside.c_str(), (shared + "/own.txt").c_str()), 0);
        const pcore::UniqueFd held(open((shared + "/own.txt").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        ASSERT_EQ(fstat(held.get(), &st), 0);
        writeFile(shared + "/fresh", "mine");
        ASSERT_EQ(rename((shared + "/fresh").c_str(), (shared + "/own.txt").c_str()), 0);

        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop) {
                unlinkat(folder.get(), "staged", 0);
                if (linkat(AT_FDCWD, outside.c_str(), folder.get(), "staged", 0) == 0)
                    renameat(folder.get(), "staged", folder.get(), "own.txt");
                close(openat(folder.get(), "fresh", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
                renameat(folder.get(), "fresh", folder.get(), "own.txt");
            }
        });
        const pcore::TreeGuard guard({0, false, true}, st.st_dev);
        long oneName = 0, twoNames = 0;
        for (int i = 0; i < 100000; ++i) {
            pcore::NameProofs proofs(folder.get(), files, nullptr, readable);
            pcore::Examined now;
            pcore::NameCheck names;
            if (guard.checkHeld(folder.get(), "own.txt", held.get(), {st.st_dev, st.st_ino}, now, names, &proofs) != 0)
                continue;
            proofs.prove();
            names = pcore::TreeGuard::settled(names, proofs);
            oneName += names.verdict == Verdict::inTree;
            twoNames += names.verdict == Verdict::severalNames;
        }
        stop = true;
        writer.join();
        EXPECT_EQ(oneName, 0);
        // The writer ran: the name was seen leading to the file outside.
        EXPECT_GT(twoNames, 0);
    }
}
