#include "reset_helper/batch_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

// Every worker runs every job once, and a descriptor a helper opens lives in
// its own table: the calling thread's number for it is not that file (what
// a helper thread leaves open never closes the caller's descriptors either).
TEST(BatchWorkers, EveryWorkerRunsEachJobWithADescriptorTableOfItsOwn)
{
    BatchWorkers workers(4);
    ASSERT_FALSE(workers.started());
    for (int round = 0; round < 3; ++round) {
        std::mutex lock;
        std::multiset<int> ran;
        workers.each([&](int w) {
            const std::lock_guard guard(lock);
            ran.insert(w);
        });
        EXPECT_EQ(ran, (std::multiset<int>{0, 1, 2, 3})) << "round " << round;
    }
    EXPECT_TRUE(workers.started());

    std::atomic<int> opened{-1};
    workers.each([&](int w) {
        if (w != 1)
            return;
        // At a number the calling thread does not use.
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        opened = fcntl(fd, F_DUPFD_CLOEXEC, 700);
        close(fd);
    });
    ASSERT_GE(opened.load(), 0);
    errno = 0;
    EXPECT_EQ(fcntl(opened.load(), F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    // The helper still has it until it closes it.
    std::atomic<int> closed{-1};
    workers.each([&](int w) {
        if (w == 1)
            closed = close(opened.load());
    });
    EXPECT_EQ(closed.load(), 0);
}

// Letting go of what workers hold: the caller closes its own descriptors; a
// helper leaves its own open for its table to end with it, and nothing of
// them stays in the process's table once the workers are gone.
TEST(BatchWorkers, AHelpersDescriptorsEndWithItsTable)
{
    struct Holder {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        bool left = false;
        void leaveOpen() { left = true; }
        ~Holder()
        {
            if (!left)
                close(fd);
        }
    };
    const auto openHere = [] {
        int count = 0;
        for (int fd = 0; fd < 1024; ++fd)
            count += fcntl(fd, F_GETFD) != -1;
        return count;
    };
    const int before = openHere();
    std::atomic<int> leftOpen{0};
    {
        BatchWorkers workers(3);
        std::vector<std::unique_ptr<Holder>> held(3);
        workers.each([&](int w) { held[static_cast<std::size_t>(w)] = std::make_unique<Holder>(); });
        EXPECT_FALSE(BatchWorkers::ownsTable());
        workers.each([&](int w) {
            if (w != 0 && BatchWorkers::ownsTable())
                ++leftOpen;
        });
        workers.letGo(held);
        for (const auto &h : held)
            EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(leftOpen.load(), 2);
    EXPECT_EQ(openHere(), before);
}

// A started job runs on the helper threads only, while the caller goes on
// (here: releases them); finish() waits, and the workers serve whole jobs again.
TEST(BatchWorkers, AStartedJobRunsOnTheHelpersWhileTheCallerGoesOn)
{
    BatchWorkers workers(3);
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    bool allReleased = true;
    std::set<int> ran;
    workers.start([&](int w) {
        std::unique_lock guard(lock);
        ran.insert(w);
        allReleased = changed.wait_for(guard, std::chrono::seconds(10), [&] { return released; }) && allReleased;
    });
    {
        const std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    workers.finish();
    EXPECT_EQ(ran, (std::set<int>{1, 2}));
    EXPECT_TRUE(allReleased);

    std::atomic<int> count{0};
    workers.each([&](int) { ++count; });
    EXPECT_EQ(count, 3);
}

// Workers taking parts as they free up cover every item once, in parts of
// about the size asked; fewer items than that make one part.
TEST(JobParts, EveryItemIsInExactlyOnePart)
{
    struct Row {
        std::size_t items, size, parts;
    };
    for (const Row row : {Row{1000, 64, 15}, Row{10, 64, 1}, Row{0, 64, 1}, Row{128, 128, 1}, Row{300, 100, 3}}) {
        JobParts parts(row.items, row.size);
        EXPECT_EQ(parts.count(), row.parts) << row.items << "/" << row.size;
        std::vector<std::atomic<int>> seen(row.items);
        std::atomic<std::size_t> taken{0};
        BatchWorkers workers(4);
        workers.each([&](int) {
            for (std::size_t part, first, end; parts.take(part, first, end);) {
                ++taken;
                for (std::size_t i = first; i < end; ++i)
                    ++seen[i];
            }
        });
        EXPECT_EQ(taken.load(), row.parts);
        for (std::size_t i = 0; i < row.items; ++i)
            EXPECT_EQ(seen[i].load(), 1) << "item " << i << " of " << row.items;
    }
}

// Each worker's items are taken once each, its own from the front and by
// others from the back; a worker that stops early leaves its items to the
// others, except its last run, and a list no longer than a run stays its
// owner's.
TEST(OwnedRuns, EveryItemIsTakenOnceAndTheLastRunStaysItsOwners)
{
    struct Row {
        const char *name;
        std::vector<std::size_t> sizes;   // items of each worker
        std::size_t run;
        int idle;                         // a worker that never takes its own
    };
    for (const Row &row : {Row{"even", {100, 100, 100}, 16, -1}, Row{"one holds all", {0, 500, 0, 0}, 16, -1},
                           Row{"the holder never comes", {0, 200, 0}, 16, 1},
                           Row{"shorter than a run", {10, 0, 0}, 16, 0}, Row{"none", {0, 0}, 16, -1}}) {
        std::vector<std::vector<std::size_t>> owned;
        std::size_t next = 0;
        for (const std::size_t size : row.sizes) {
            owned.emplace_back();
            for (std::size_t i = 0; i < size; ++i)
                owned.back().push_back(next++);
        }
        OwnedRuns runs(owned, row.run);
        std::vector<std::atomic<int>> seen(next);
        std::vector<std::atomic<int>> byOwner(next);
        BatchWorkers workers(static_cast<int>(row.sizes.size()));
        workers.each([&](int w) {
            if (w != row.idle)
                for (std::size_t first, end; runs.takeOwn(w, first, end);) {
                    EXPECT_LE(end - first, row.run) << row.name;
                    for (std::size_t k = first; k < end; ++k)
                        ++seen[runs.owned(w)[k]], ++byOwner[runs.owned(w)[k]];
                }
            int owner = -1;
            for (std::size_t first, end; runs.takeOther(w, owner, first, end);) {
                EXPECT_NE(owner, w) << row.name;
                for (std::size_t k = first; k < end; ++k)
                    ++seen[runs.owned(owner)[k]];
            }
        });
        std::size_t leftToIdle = 0;
        for (std::size_t w = 0; w < owned.size(); ++w)
            for (std::size_t k = 0; k < owned[w].size(); ++k) {
                const std::size_t item = owned[w][k];
                const bool lastRun = k < row.run;   // taken from the back, the front run is the last left
                if (static_cast<int>(w) == row.idle && lastRun) {
                    EXPECT_EQ(seen[item].load(), 0) << row.name << ": item " << item;
                    ++leftToIdle;
                } else {
                    EXPECT_EQ(seen[item].load(), 1) << row.name << ": item " << item;
                }
                if (owned[w].size() <= row.run && static_cast<int>(w) != row.idle) {
                    EXPECT_EQ(byOwner[item].load(), 1) << row.name << ": item " << item;
                }
            }
        if (row.idle >= 0) {
            EXPECT_EQ(leftToIdle, std::min(owned[static_cast<std::size_t>(row.idle)].size(), row.run)) << row.name;
        }
    }
}
