/*
 * Queues jobs and runs them on threads that are started only when queued jobs outnumber idle
 * threads. One mutex guards the queue, the idle count and the stopping flag shared by callers and
 * workers.
 */
#include "connectionpool.h"

namespace camloom {

ConnectionPool::ConnectionPool(int maxThreads) : m_maxThreads(maxThreads) {}

ConnectionPool::~ConnectionPool()
{
    shutdown();
}

void ConnectionPool::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // A notified thread counts as idle until it wakes, so all queued jobs are compared: one
        // idle thread and two jobs start another thread.
        if (m_idle < int(m_jobs.size()) && int(m_threads.size()) < m_maxThreads)
            m_threads.emplace_back([this] { work(); });
    }
    m_wake.notify_one();
}

void ConnectionPool::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
}

void ConnectionPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
        --m_idle;
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace camloom
