#include "reset_helper/batch_workers.h"

#include <sched.h>
#include <system_error>

namespace {
thread_local bool ownTable = false;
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
