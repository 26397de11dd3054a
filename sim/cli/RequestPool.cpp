/*
 * Runs queued work, each piece tagged with its owner, on threads that stay for more. Run queues
 * work and starts a thread only when queued work outnumbers idle threads. Serve takes work, runs
 * it outside the lock, then lowers its owner's count in busy_ and wakes AwaitOwner. Stop wakes
 * every thread; each leaves only once the queue is empty, and Stop then joins them.
 */
#include "sim/cli/RequestPool.h"

#include <utility>

namespace sim::cli {

RequestPool::~RequestPool() {
    Stop();
}

void RequestPool::Run(const void* owner, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(Work{owner, std::move(work)});
    ++busy_[owner];
    // For example, with two idle threads and three pieces of work now queued, a third thread
    // starts.
    if (queue_.size() > idle_) {
        threads_.emplace_back([this] { Serve(); });
    } else {
        queued_.notify_one();
    }
}

size_t RequestPool::Busy(const void* owner) const {
    std::lock_guard lock(mutex_);
    const auto found = busy_.find(owner);
    return found == busy_.end() ? 0 : found->second;
}

void RequestPool::AwaitOwner(const void* owner) {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return busy_.count(owner) == 0; });
}

void RequestPool::Stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queued_.notify_all();
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

void RequestPool::Serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) {
            return;  // stopping, with nothing left to do
        }
        Work work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work.run();
        work.run = nullptr;  // what the work holds goes before its owner counts as done
        lock.lock();
        // The owner's entry goes at zero, so AwaitOwner's check finds it gone and Busy reports 0.
        if (--busy_[work.owner] == 0) {
            busy_.erase(work.owner);
        }
        ended_.notify_all();
    }
}

}  // namespace sim::cli
