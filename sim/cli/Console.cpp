/*
 * Moves lines from any thread to one descriptor through a writer thread. Line appends to a bounded
 * queue under mutex_, and Run takes the whole queue as one batch and writes it outside the lock,
 * so a stalled reader stalls only that thread. Close sets closing_ and a deadline, then writes a
 * byte into a self-pipe so that a poll already waiting without a timeout wakes and starts counting
 * down.
 */
#include "sim/cli/Console.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sim::cli {

Console::Console(int fd) : fd_(fd) {
    int ends[2];
    // Non-blocking so that draining it in WriteOut stops once it is empty; if pipe2 fails, both
    // ends stay -1, and poll ignores a negative descriptor.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = ends[0];
        wakeWrite_ = ends[1];
    }
    thread_ = std::thread([this] { Run(); });
}

Console::~Console() {
    Close();
    if (wakeRead_ >= 0) {
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }
}

void Console::Line(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (closing_ || failed_ || queue_.size() >= kMaxQueued) {
        ++dropped_;
        ++untold_;
        return;
    }
    queue_.push_back(text + "\n");
    changed_.notify_one();
}

void Console::Close(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        if (!closing_) {
            closing_ = true;
            // Only the first call sets the deadline; a later Close neither extends nor shortens
            // it.
            deadline_ = std::chrono::steady_clock::now() + limit;
        }
        changed_.notify_one();
    }
    if (wakeWrite_ >= 0) {
        const char wake = 1;
        // Sent after the lock is released, to interrupt a poll in WriteOut that started before
        // closing_ was set.
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &wake, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

uint64_t Console::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void Console::Run() {
    while (true) {
        std::string batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
            // A pending drop report with an empty queue still gets a batch of its own before the
            // thread ends.
            if (queue_.empty() && untold_ == 0) {
                return;  // closing, with everything written
            }
            for (const std::string& line : queue_) {
                batch += line;
            }
            queue_.clear();
            if (untold_ != 0 && !failed_) {
                batch += "(" + std::to_string(untold_) +
                         " lines not shown: the output was not read in time)\n";
                untold_ = 0;
            }
        }
        if (!WriteOut(batch)) {
            std::lock_guard lock(mutex_);
            failed_ = true;
            // Lines queued while the failed write ran are counted here, and failed_ makes Line
            // drop every later line.
            dropped_ += queue_.size();
            queue_.clear();
            untold_ = 0;
            return;
        }
    }
}

bool Console::WriteOut(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        int wait = -1;
        {
            std::lock_guard lock(mutex_);
            if (closing_) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline_ - std::chrono::steady_clock::now());
                // A deadline already past gives 0, so poll only checks readiness: with a 1000 ms
                // limit and 1200 ms gone, -200 becomes 0.
                wait = static_cast<int>(std::max<int64_t>(0, left.count()));
            }
        }
        pollfd watched[2] = {{fd_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
        const int ready = ::poll(watched, 2, wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;  // the closing time ran out
        }
        if (watched[1].revents != 0) {
            char drained[16];
            // Reads until the pipe is empty, so the next poll does not return at once for the same
            // wake-up.
            while (::read(wakeRead_, drained, sizeof drained) > 0) {
            }
            continue;  // closing now: wait no longer than its limit
        }
        if ((watched[0].revents & (POLLERR | POLLNVAL)) != 0) {
            return false;
        }
        // Ready to write means room for at least PIPE_BUF bytes: no more in one go, so
        // that the write does not block.
        const size_t chunk = std::min<size_t>(bytes.size() - sent, PIPE_BUF);
        const ssize_t written = ::write(fd_, bytes.data() + sent, chunk);
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        sent += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace sim::cli
