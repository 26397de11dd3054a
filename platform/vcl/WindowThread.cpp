/*
 * Lets other threads run functions on the window thread and block until they finish. A caller puts
 * a PendingCall from its own stack on the queue and bumps an eventfd counter. On the window
 * thread, a QSocketNotifier reads that counter and posts Drain to the event loop; Drain runs the
 * queued calls and marks each done under the mutex. The condition variable then wakes the callers.
 * All shared state is one function-local Calls object guarded by its mutex. Until
 * StartWindowThreadCalls has run, every thread counts as the window thread, so calls run inline.
 */
#include "platform/vcl/WindowThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace vcl {
namespace {

// The caller owns this object on its stack; the queue's pointer stays valid because the caller
// blocks until done is set.
struct PendingCall {
    const std::function<void()>* call;
    std::exception_ptr error;
    bool done = false;
};

struct Calls {
    std::mutex mutex;
    std::condition_variable finished;
    std::deque<PendingCall*> queue;
    std::thread::id windowThread;
    // While false, OnWindowThread holds on every thread, so nothing is queued.
    bool running = false;
    int wakeFd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};

Calls& State() {
    static Calls calls;
    return calls;
}

// Runs every waiting call; may be re-entered from a call's own modal event loop.
void Drain() {
    Calls& calls = State();
    for (;;) {
        PendingCall* next = nullptr;
        {
            // The lock is held only to pop the call, so the call can queue further work or
            // re-enter Drain from a modal loop.
            std::lock_guard lock(calls.mutex);
            if (calls.queue.empty()) {
                return;
            }
            next = calls.queue.front();
            calls.queue.pop_front();
        }
        std::exception_ptr error;
        try {
            (*next->call)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(calls.mutex);
            next->error = std::move(error);  // the waiting thread alone releases it
            next->done = true;
        }
        // notify_all because several callers may wait on the same variable, each checking its own
        // done flag.
        calls.finished.notify_all();
    }
}

bool QueueEmpty() {
    Calls& calls = State();
    std::lock_guard lock(calls.mutex);
    return calls.queue.empty();
}

void Woken() {
    Calls& calls = State();
    uint64_t count = 0;
    // Reading resets the counter, which stops the notifier from firing again. Several writes
    // collapse into one wake-up, which is enough because Drain empties the whole queue.
    [[maybe_unused]] const auto got = read(calls.wakeFd, &count, sizeof count);
    QMetaObject::invokeMethod(QCoreApplication::instance(), Drain, Qt::QueuedConnection);
}

}  // namespace

void StartWindowThreadCalls() {
    Calls& calls = State();
    // Non-blocking, so a read on the window thread cannot stall it when the counter is already
    // zero.
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] { Woken(); });
    std::lock_guard lock(calls.mutex);
    calls.windowThread = std::this_thread::get_id();
    calls.wakeFd = fd;
    calls.notifier = std::move(notifier);
    calls.running = true;
}

void StopWindowThreadCalls() {
    Calls& calls = State();
    std::unique_ptr<QSocketNotifier> notifier;
    int fd = -1;
    {
        std::lock_guard lock(calls.mutex);
        calls.running = false;
        notifier = std::move(calls.notifier);
        fd = calls.wakeFd;
        calls.wakeFd = -1;
    }
    // The notifier is destroyed before the descriptor is closed, so it never watches a closed
    // descriptor.
    notifier.reset();
    if (fd >= 0) {
        close(fd);
    }
}

bool OnWindowThread() {
    Calls& calls = State();
    std::lock_guard lock(calls.mutex);
    return !calls.running || calls.windowThread == std::this_thread::get_id();
}

void CallOnWindowThread(const std::function<void()>& call) {
    if (OnWindowThread()) {
        call();
        return;
    }
    Calls& calls = State();
    // Lives on this stack frame; Drain reaches it through the queue until it sets done.
    PendingCall pending{&call, nullptr, false};
    {
        std::lock_guard lock(calls.mutex);
        calls.queue.push_back(&pending);
        const uint64_t one = 1;
        // The write happens while the lock is held. Stop therefore has either not yet taken the
        // descriptor or has already replaced it by -1, and it closes the descriptor only after
        // releasing the lock.
        [[maybe_unused]] const auto put = write(calls.wakeFd, &one, sizeof one);
    }
    std::unique_lock lock(calls.mutex);
    // The predicate ignores spurious wake-ups and notifications that were meant for other callers.
    calls.finished.wait(lock, [&pending] { return pending.done; });
    if (pending.error) {
        std::rethrow_exception(pending.error);
    }
}

void ServeCallsUntil(const std::function<bool()>& done) {
    const bool serve = OnWindowThread();
    while (!done()) {
        // Only the window thread drains; other threads just poll done.
        if (serve && !QueueEmpty()) {
            Drain();
            continue;
        }
        // Calls and the worker's end are not signalled here: a short sleep keeps this
        // wait simple, and it only ever runs while a worker winds down.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace vcl
