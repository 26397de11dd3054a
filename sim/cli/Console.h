#pragma once
// The simulator's standard output: lines from the projectors' threads and the server's
// thread, written by a thread of its own so that a reader that stalls (a pipe nobody
// reads, a terminal on hold) never holds up a projector.
//
// Lines wait in a bounded queue; when it is full, new lines are dropped and counted,
// and a line saying how many went missing follows once the output moves again. At the
// end, what is queued gets a bounded time to go out.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace sim::cli {

class Console {
  public:
    static constexpr size_t kMaxQueued = 4096;

    // Writes to `fd`, which stays open and blocking; the console never closes it.
    explicit Console(int fd);
    ~Console();  // Close(kCloseLimit)
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Queues one line (without its line break). Never waits for the reader.
    void Line(const std::string& text);
    // Writes what is queued, waiting at most `limit` (real time) for the reader, then
    // stops; lines after this are dropped. Returns at once when called again.
    void Close(std::chrono::milliseconds limit = kCloseLimit);
    // Lines dropped because the queue was full or the output had failed.
    uint64_t Dropped() const;

    static constexpr std::chrono::milliseconds kCloseLimit{1000};

  private:
    void Run();
    // Writes all of `bytes`; false when the output failed or the closing time ran out.
    bool WriteOut(const std::string& bytes);

    int fd_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    uint64_t dropped_ = 0;  // in all
    uint64_t untold_ = 0;   // dropped and not yet told
    bool closing_ = false;
    bool failed_ = false;  // the output failed or was given up: lines are dropped
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

}  // namespace sim::cli
