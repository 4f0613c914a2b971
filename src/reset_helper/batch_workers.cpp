/*
 * Hands a job to a set of helper threads plus the calling thread, and splits item lists into
 * per-worker lanes. BatchWorkers publishes a job pointer and a new round under m_lock and wakes
 * the helpers. Each helper runs the job once and counts m_running down to zero; each and finish
 * wait for that zero before clearing the job.
 */
#include "reset_helper/batch_workers.h"

#include <sched.h>
#include <system_error>

namespace {
// Set only in helper threads, by serve; the calling thread, worker 0, keeps false.
thread_local bool ownTable = false;
}

OwnedRuns::OwnedRuns(std::vector<std::vector<std::size_t>> owned, std::size_t run)
    : m_lanes(owned.size()), m_run(std::max<std::size_t>(1, run))
{
    for (std::size_t w = 0; w < owned.size(); ++w) {
        m_lanes[w].items = std::move(owned[w]);
        m_lanes[w].back = m_lanes[w].items.size();
    }
}

bool OwnedRuns::takeOwn(int worker, std::size_t &first, std::size_t &end)
{
    Lane &own = m_lanes[lane(worker)];
    const std::lock_guard lock(own.lock);
    if (own.front >= own.back)
        return false;
    first = own.front;
    // With 10 items and a run of 4, the runs are [0,4), [4,8), then [8,10).
    end = std::min(own.back, own.front + m_run);
    own.front = end;
    return true;
}

bool OwnedRuns::takeOther(int worker, int &owner, std::size_t &first, std::size_t &end)
{
    const std::size_t count = m_lanes.size();
    // k starts at 1, so the worker's own lane is skipped; with one lane nothing is taken.
    for (std::size_t k = 1; k < count; ++k) {
        const std::size_t w = (lane(worker) + k) % count;
        Lane &other = m_lanes[w];
        const std::lock_guard lock(other.lock);
        // The owner's last run stays its own: a list shorter than a run is
        // never taken before its owner comes to it.
        if (other.back - other.front <= m_run)
            continue;
        end = other.back;
        // Takes at most a run but never the owner's last one: front 0, back 10 and run 4 give
        // [6,10), then [4,6), and then the lane is left alone.
        first = end - std::min(end - other.front - m_run, m_run);
        other.back = first;
        owner = static_cast<int>(w);
        return true;
    }
    return false;
}

bool BatchWorkers::ownsTable()
{
    return ownTable;
}

BatchWorkers::~BatchWorkers()
{
    {
        const std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void BatchWorkers::startThreads()
{
    // Numbers continue after the threads already running, so a later call starts only the missing
    // ones; helpers are numbered 1 to m_wanted-1.
    for (int worker = static_cast<int>(m_threads.size()) + 1; worker < m_wanted; ++worker) {
        try {
            m_threads.emplace_back(&BatchWorkers::serve, this, worker);
        } catch (const std::system_error &) {
            m_wanted = worker;   // no thread to spare: fewer workers
        }
    }
}

void BatchWorkers::start(std::function<void(int worker)> job)
{
    startThreads();
    // Kept in a member because the helpers run it after start returns.
    m_started = std::move(job);
    if (m_threads.empty())
        return m_started(0);
    {
        const std::lock_guard lock(m_lock);
        m_job = &m_started;
        m_running = static_cast<int>(m_threads.size());
        ++m_round;
    }
    m_wake.notify_all();
}

void BatchWorkers::finish()
{
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [this] { return m_running == 0; });
    m_job = nullptr;
}

void BatchWorkers::each(const std::function<void(int worker)> &job)
{
    startThreads();
    {
        const std::lock_guard lock(m_lock);
        m_job = &job;
        m_running = static_cast<int>(m_threads.size());
        ++m_round;
    }
    m_wake.notify_all();
    // The caller's job reference stays valid because this call waits for every helper below.
    job(0);
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [this] { return m_running == 0; });
    m_job = nullptr;
}

void BatchWorkers::serve(int worker)
{
    // Without a table of its own it still works, sharing the process's.
    ownTable = unshare(CLONE_FILES) == 0;
    std::uint64_t seen = 0;
    std::unique_lock lock(m_lock);
    for (;;) {
        // Comparing rounds rather than a flag lets every helper see a new job even if it wakes
        // late.
        m_wake.wait(lock, [&] { return m_stop || m_round != seen; });
        if (m_stop)
            return;
        seen = m_round;
        const std::function<void(int)> &job = *m_job;
        lock.unlock();
        job(worker);
        lock.lock();
        if (--m_running == 0)
            m_done.notify_one();
    }
}
