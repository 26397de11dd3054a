// The operating-system wrappers: auto-reset events with clock-driven time-outs,
// mutexes that the owning thread may take again, and threads.
#include "usb/Os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock/Clock.h"
#include "platform/drv/DrvStatus.h"

namespace {

// The fixture runs the platform clock at speed 100 in each test, so a time-out given to the
// wrappers in clock units passes a hundred times faster in real time.
class OsTest : public ::testing::Test {
  protected:
    void SetUp() override { plat::SetClockSpeed(100.0); }
};

TEST_F(OsTest, EventIsAutoResetAndWaitsTimeOutOnTheClock) {
    usb::OsEvent* event = nullptr;
    ASSERT_EQ(usb::OsEventCreate(&event), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(usb::OsEventWait(event, 30), drv::kTimeout) << "created unsignalled";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15))
        << "30 clock seconds are 0.3 s at speed 100; a wait that ignored the clock "
           "would take 30 s";
    ASSERT_EQ(usb::OsEventSignal(event), 0u);
    // This wait takes the one signal and returns at once; the zero-limit wait after it only checks
    // the state, and it times out because the event reset itself.
    EXPECT_EQ(usb::OsEventWait(event, 1), 0u);
    EXPECT_EQ(usb::OsEventWait(event, 0), drv::kTimeout) << "one signal wakes one wait";
    usb::OsEventClose(event);
}

TEST_F(OsTest, EventWaitWithoutLimitWakesOnSignal) {
    usb::OsEvent* event = nullptr;
    ASSERT_EQ(usb::OsEventCreate(&event), 0u);
    std::thread signaller([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        usb::OsEventSignal(event);
    });
    // A limit of -1 means no time-out, so only the other thread's signal about 20 ms later ends
    // this wait; the join then lets the thread finish before the event is closed.
    EXPECT_EQ(usb::OsEventWait(event, -1), 0u);
    signaller.join();
    usb::OsEventClose(event);
}

// Null handles: signal and wait report an internal error, while the close and wait calls must
// simply return.
TEST_F(OsTest, MissingHandlesFailOrAreIgnored) {
    EXPECT_EQ(usb::OsEventSignal(nullptr), drv::kInternalError);
    EXPECT_EQ(usb::OsEventWait(nullptr, 1), drv::kInternalError);
    usb::OsEventClose(nullptr);
    usb::OsMutexClose(nullptr);
    usb::OsThreadWait(nullptr);
}

TEST_F(OsTest, MutexMayBeTakenAgainByItsOwnerAndExcludesOthers) {
    usb::OsMutex* mutex = nullptr;
    ASSERT_EQ(usb::OsMutexCreate(&mutex), 0u);
    // Both locks by the owning thread succeed, so the mutex is held twice and the other thread
    // gets it only after two unlocks by this thread.
    EXPECT_EQ(usb::OsMutexLock(mutex), 0u);
    EXPECT_EQ(usb::OsMutexLock(mutex), 0u);
    std::atomic<bool> gotIt{false};
    std::thread other([&] {
        usb::OsMutexUnlock(mutex);  // not the owner: ignored
        usb::OsMutexLock(mutex);
        gotIt = true;
        usb::OsMutexUnlock(mutex);
    });
    // This is the first of the owner's two unlocks, so the other thread's lock stays blocked until
    // the second one.
    usb::OsMutexUnlock(mutex);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(gotIt) << "still held once";
    usb::OsMutexUnlock(mutex);
    other.join();
    EXPECT_TRUE(gotIt);
    usb::OsMutexClose(mutex);
}

TEST_F(OsTest, ThreadRunsItsFunctionAndIsJoined) {
    std::atomic<int> runs{0};
    usb::OsThread* thread = nullptr;
    // The lambda captures nothing, so it converts to a plain function pointer; OsThreadWait joins
    // the thread, so runs is read only after the function ran.
    ASSERT_EQ(
        usb::OsThreadStart(
            &thread, [](void* argument) { ++*static_cast<std::atomic<int>*>(argument); }, &runs),
        0u);
    usb::OsThreadWait(thread);
    EXPECT_EQ(runs, 1);
}

}  // namespace
