// A few threads started once, which then run together each job the engine
// hands them: it changes the rows of a batch on all of them at once.
// Each helper thread has a descriptor table of its own (unshare CLONE_FILES),
// a copy of the process's when it starts: the descriptors it opens and
// closes never contend with the other threads' for one table, and are gone
// when it ends. A job must therefore close in the same thread what it opened
// there (and reach an inode through /proc/thread-self, never /proc/self).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A job's items cut into parts, each taken by the first worker free, so a
// worker slowed by its part leaves the rest to the others.
class JobParts {
public:
    // Parts of about `size` items (one part for fewer).
    JobParts(std::size_t items, std::size_t size)
        : m_items(items), m_parts(std::max<std::size_t>(1, items / std::max<std::size_t>(1, size)))
    {
    }
    std::size_t count() const { return m_parts; }
    // The next part nobody took, its items [first, end); false when none is left.
    bool take(std::size_t &part, std::size_t &first, std::size_t &end)
    {
        part = m_next++;
        if (part >= m_parts)
            return false;
        first = m_items * part / m_parts;
        end = m_items * (part + 1) / m_parts;
        return true;
    }

private:
    std::size_t m_items;
    std::size_t m_parts;
    std::atomic<std::size_t> m_next = 0;
};

// Items each kept for one worker (what only it can reach best), in runs: a
// worker takes runs of its own from the front of its list, and once it has
// nothing else to do, runs of another's from the back, so a batch ends when
// its work ends and not when the worker given most is done.
class OwnedRuns {
public:
    // owned[w]: worker w's items; runs of up to `run` items.
    OwnedRuns(std::vector<std::vector<std::size_t>> owned, std::size_t run);

    const std::vector<std::size_t> &owned(int worker) const { return m_lanes[lane(worker)].items; }
    // The next run of the worker's own items, [first, end) in owned(worker);
    // false when none is left.
    bool takeOwn(int worker, std::size_t &first, std::size_t &end);
    // A run from the back of another worker's items, [first, end) in
    // owned(owner), leaving that worker its last run; false when no list
    // has more.
    bool takeOther(int worker, int &owner, std::size_t &first, std::size_t &end);

private:
    struct alignas(64) Lane {
        std::vector<std::size_t> items;
        std::mutex lock;
        std::size_t front = 0;
        std::size_t back = 0;
    };
    std::size_t lane(int worker) const { return static_cast<std::size_t>(worker); }

    std::vector<Lane> m_lanes;
    std::size_t m_run;
};

class BatchWorkers {
public:
    // Up to `workers` in all, the calling thread being worker 0; the others
    // start with the first job that wants them.
    explicit BatchWorkers(int workers) : m_wanted(workers) {}
    ~BatchWorkers();
    BatchWorkers(const BatchWorkers &) = delete;
    BatchWorkers &operator=(const BatchWorkers &) = delete;

    int size() const { return m_wanted; }
    // Whether the helper threads run (they did a job).
    bool started() const { return !m_threads.empty(); }
    // Runs job(worker) on every worker at once, worker 0 on this thread, and
    // returns when all are done. Fewer workers may run it when no thread
    // could be started.
    void each(const std::function<void(int worker)> &job);
    // Runs job(worker) on the helper threads only and returns at once, so
    // this thread can go on; finish() waits for them. With no helper
    // thread, this thread runs it as worker 0 before start returns. Nothing
    // else may be asked of the workers in between.
    void start(std::function<void(int worker)> job);
    void finish();
    // Whether a helper still runs the job start() gave them (finish() would wait).
    bool busy() const { return m_running.load(std::memory_order_acquire) != 0; }

    // Whether this thread is a helper with a descriptor table of its own:
    // what it opened is closed when it ends, without a call for each.
    static bool ownsTable();
    // Lets go what each worker holds (held[worker]), each in its own thread;
    // a helper that owns its table leaves its descriptors open for its end
    // (Holder::leaveOpen). Not while a started job runs.
    template <class Holder>
    void letGo(std::vector<std::unique_ptr<Holder>> &held)
    {
        const auto go = [&held](int worker) {
            std::unique_ptr<Holder> &h = held[static_cast<std::size_t>(worker)];
            if (h && ownsTable())
                h->leaveOpen();
            h.reset();
        };
        if (started())
            each(go);
        else
            go(0);
    }

private:
    void serve(int worker);
    void startThreads();

    int m_wanted;
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)> *m_job = nullptr;
    std::function<void(int)> m_started;   // the job start() runs
    std::uint64_t m_round = 0;
    std::atomic<int> m_running = 0;   // changed under m_lock
    bool m_stop = false;
};
