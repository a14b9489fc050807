#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace camloom {

// The share server's threads: one per connection being served, started on demand up to a ceiling and
// reused afterwards. httplib's own pool has a fixed, small number of threads, and an endless stream
// response would hold one of them for good, leaving later connections queued and unanswered.
class ConnectionPool : public httplib::TaskQueue
{
public:
    explicit ConnectionPool(int maxThreads);
    ~ConnectionPool() override;

    void enqueue(std::function<void()> job) override;
    // Runs every job still queued, then joins the threads.
    void shutdown() override;

private:
    void work();

    const int m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_stopping = false;
};

} // namespace camloom
