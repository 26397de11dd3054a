#pragma once
// Threads that serve the simulator's requests, kept for the next request once one ends:
// starting a thread for each request cost more than the request itself. Each piece of
// work belongs to an owner (a connected driver), so that the server can count and await
// the work of one driver when it leaves.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sim::cli {

class RequestPool {
  public:
    RequestPool() = default;
    ~RequestPool();  // Stop()
    RequestPool(const RequestPool&) = delete;
    RequestPool& operator=(const RequestPool&) = delete;

    // Runs `work` on an idle thread, or on a new one when none is idle.
    void Run(const void* owner, std::function<void()> work);
    // Work of `owner` waiting or running.
    size_t Busy(const void* owner) const;
    // Returns once no work of `owner` waits or runs.
    void AwaitOwner(const void* owner);
    // Lets every piece of work end, then ends the threads. Run may be called again after.
    void Stop();

  private:
    struct Work {
        const void* owner;
        std::function<void()> run;
    };
    void Serve();

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable ended_;
    std::deque<Work> queue_;
    std::map<const void*, size_t> busy_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace sim::cli
