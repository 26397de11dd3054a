// The driver stand-in through DrvCall: handles, version, debug log, event registration
// with match tables and masks, notifier waits, and the virtual bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "platform/clock/Clock.h"
#include "platform/drv/DriverCore.h"
#include "platform/drv/Drv.h"
#include "platform/drv/Records.h"
#include "platform/drv/VirtualBus.h"
#include "tests/drv/FakeDevice.h"

namespace {

using drvtest::FakeDevice;
using drvtest::FakeInterface;

constexpr uint16_t kVendor = 0x1501;

class DriverCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::SetClockSpeed(100.0);
        drv::SetUnopenable(false);
        drv::SetReportedVersion(drv::kStandInVersion);
        // Empties the shared bus so each test starts without devices plugged.
        drv::TheVirtualBus().UnplugAll();
        handle_ = drv::DrvOpen();
        // An ASSERT in SetUp stops the test before its body runs when no handle can be opened.
        ASSERT_NE(handle_, drv::kNoHandle);
    }
    void TearDown() override {
        drv::DrvClose(handle_);  // takes its registrations with it
        drv::TheVirtualBus().UnplugAll();
        drv::SetUnopenable(false);
    }

    // Registers a match table with an action mask; returns the event handle.
    uint32_t Register(std::vector<drv::MatchRecord> matches, uint32_t mask) {
        // The record is variable-length, a header followed by matchCount match entries. It is
        // therefore built in a byte buffer of EventRecordSize(n) bytes and viewed through an
        // EventRecord pointer.
        std::vector<uint8_t> bytes(drv::EventRecordSize(static_cast<uint32_t>(matches.size())));
        auto* record = reinterpret_cast<drv::EventRecord*>(bytes.data());
        record->action = mask;
        record->busType = drv::kBusTypeAny;
        record->options = drv::kOptionAcknowledge;
        record->version = drv::kEventRecordVersion;
        record->matchCount = static_cast<uint32_t>(matches.size());
        std::memcpy(drv::MatchesOf(record), matches.data(), matches.size() * 10);
        // The size passed is the whole buffer; a matchCount larger than that size holds is refused
        // (see MalformedRequestsAreRefused).
        EXPECT_EQ(drv::DrvCall(drv::DrvEventRegister, handle_, record,
                               static_cast<uint32_t>(bytes.size()), false),
                  0u);
        // On success the driver writes the new registration's event handle back into the record.
        return record->handle;
    }

    // Asks for the next queued event of one registration. The record has room for exactly one
    // entry, hence matchCount 1, and an empty queue comes back as action 0.
    drv::OneEntryEventRecord Pull(uint32_t registration) {
        drv::OneEntryEventRecord record{};
        record.event.handle = registration;
        record.event.version = drv::kEventRecordVersion;
        record.event.matchCount = 1;
        EXPECT_EQ(drv::DrvCall(drv::DrvEventPull, handle_, &record, sizeof(record), false), 0u);
        return record;
    }

    // The actions pending for a registration, pulled until none is left.
    std::vector<uint32_t> PullAll(uint32_t registration) {
        std::vector<uint32_t> actions;
        // Stops at the first pull whose action is 0, which marks an empty queue. The actions come
        // back in the order the driver queued them.
        for (auto record = Pull(registration); record.event.action != 0;
             record = Pull(registration)) {
            actions.push_back(record.event.action);
        }
        return actions;
    }

    // Opened anew for each test by SetUp.
    drv::Handle handle_ = drv::kNoHandle;
};

TEST_F(DriverCoreTest, HandlesThatCannotReachTheDriverGiveInvalidDriverHandle) {
    drv::VersionRecord version{};
    EXPECT_EQ(drv::DrvCall(drv::DrvVersion, drv::kNoHandle, &version, sizeof(version), false),
              drv::kInvalidDriverHandle);
    // A handle that has been closed must be refused just as kNoHandle is.
    const drv::Handle closed = drv::DrvOpen();
    drv::DrvClose(closed);
    EXPECT_EQ(drv::DrvCall(drv::DrvVersion, closed, &version, sizeof(version), false),
              drv::kInvalidDriverHandle);
    // Only new opens fail while the driver is unopenable; the fixture's handle, opened earlier,
    // still answers.
    drv::SetUnopenable(true);
    EXPECT_EQ(drv::DrvOpen(), drv::kNoHandle);
    EXPECT_EQ(drv::DrvCall(drv::DrvVersion, drv::kNoHandle, &version, sizeof(version), true),
              drv::kInvalidDriverHandle);
    EXPECT_EQ(drv::DrvCall(drv::DrvVersion, handle_, &version, sizeof(version), false), 0u)
        << "a handle opened before stays usable";
}

TEST_F(DriverCoreTest, VersionIsReportedAndCanBeChangedByTests) {
    drv::VersionRecord version{};
    ASSERT_EQ(drv::DrvCall(drv::DrvVersion, handle_, &version, sizeof(version), false), 0u);
    EXPECT_GE(version.version, drv::kMinimumVersion);
    // The change shows on the next call through the same handle; SetUp puts kStandInVersion back
    // for later tests.
    drv::SetReportedVersion(622);
    ASSERT_EQ(drv::DrvCall(drv::DrvVersion, handle_, &version, sizeof(version), true), 0u);
    EXPECT_EQ(version.version, 622u);
}

TEST_F(DriverCoreTest, MalformedRequestsAreRefused) {
    drv::VersionRecord version{};
    // The record is valid here, so only the unknown request code causes kInvalidIoctl.
    EXPECT_EQ(drv::DrvCall(0x12345678, handle_, &version, sizeof(version), false),
              drv::kInvalidIoctl);
    // A null record and a record of 4 bytes, shorter than VersionRecord, are both
    // kInvalidParameter.
    EXPECT_EQ(drv::DrvCall(drv::DrvVersion, handle_, nullptr, 0, false), drv::kInvalidParameter);
    EXPECT_EQ(drv::DrvCall(drv::DrvVersion, handle_, &version, 4, false), drv::kInvalidParameter);
    // A zeroed event record carries version 0, which registration refuses.
    drv::EventRecord record{};  // version 0, no entries
    EXPECT_EQ(drv::DrvCall(drv::DrvEventRegister, handle_, &record, sizeof(record), false),
              drv::kInvalidParameter);
    record.version = 1;
    record.matchCount = 3;  // more entries than the size holds
    EXPECT_EQ(drv::DrvCall(drv::DrvEventRegister, handle_, &record, sizeof(record), false),
              drv::kInvalidParameter);
}

TEST_F(DriverCoreTest, DebugLogKeepsTheLastLinesAndToleratesUnterminatedText) {
    drv::ClearDebugLog();
    drv::DebugAddRecord line{};
    std::memset(line.text, 'x', sizeof(line.text));  // no terminating zero
    line.level = 3;
    line.section = 0x100;
    EXPECT_EQ(drv::DrvCall(drv::DrvDebugAdd, handle_, &line, sizeof(line), false), 0u);
    ASSERT_EQ(drv::DebugLog().size(), 1u);
    // The stored line is exactly the 256 characters of the field, with nothing read past its end.
    EXPECT_EQ(drv::DebugLog()[0], std::string(256, 'x'));

    for (int i = 0; i < 1005; ++i) {
        std::snprintf(line.text, sizeof(line.text), "line %d\n", i);
        drv::DrvCall(drv::DrvDebugAdd, handle_, &line, sizeof(line), false);
    }
    const auto lines = drv::DebugLog();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "line 5");
    EXPECT_EQ(lines.back(), "line 1004");
}

TEST_F(DriverCoreTest, EventsReachOnlyRegistrationsWhoseTableAndMaskAskForThem) {
    const uint32_t exact =
        Register({{kVendor, 0x7616, {}}}, drv::kActionAttach | drv::kActionDetach);
    const uint32_t anyProduct = Register({{kVendor, 0, {}}}, drv::kActionAttach);
    // A zero vendor or product in a match entry matches any value.
    const uint32_t anyDevice = Register({{0, 0, {}}}, drv::kActionAttach | drv::kActionDetach);
    const uint32_t otherVendor = Register({{0x9999, 0, {}}}, drv::kActionAttach);
    const uint32_t anyVendor = Register({{0, 0x7616, {}}}, drv::kActionDetach);

    auto device =
        std::make_shared<FakeDevice>(kVendor, 0x7616, std::vector<FakeInterface>{{0, 1}, {1, 1}});
    drv::TheVirtualBus().Plug(device);
    drv::TheVirtualBus().Unplug(device);

    using Actions = std::vector<uint32_t>;
    // The device has two interfaces, so each plug or unplug reaches a matching registration twice,
    // as action 1 (attach) or 2 (detach). Exact and anyDevice see both kinds, anyProduct only
    // attaches, anyVendor matches on product alone and only takes detaches, and the other vendor
    // gets nothing.
    EXPECT_EQ(PullAll(exact), (Actions{1, 1, 2, 2})) << "one event per interface";
    EXPECT_EQ(PullAll(anyProduct), (Actions{1, 1}));
    EXPECT_EQ(PullAll(anyDevice), (Actions{1, 1, 2, 2}));
    EXPECT_EQ(PullAll(otherVendor), Actions{});
    EXPECT_EQ(PullAll(anyVendor), (Actions{2, 2}));
}

TEST_F(DriverCoreTest, PulledEventsNameTheDeviceAndAnEmptyPullGivesActionZero) {
    // Mask 3 takes both attaches and detaches, as kActionAttach | kActionDetach does in the test
    // above.
    const uint32_t registration = Register({{kVendor, 0x7616, {}}}, 3);
    auto device =
        std::make_shared<FakeDevice>(kVendor, 0x7616, std::vector<FakeInterface>{{3, 1}, {5, 1}});
    drv::TheVirtualBus().Plug(device);
    const auto first = Pull(registration);
    const auto second = Pull(registration);
    EXPECT_EQ(first.event.action, drv::kActionAttach);
    EXPECT_EQ(first.event.options, drv::kOptionAcknowledge);
    EXPECT_EQ(first.event.interfaceNumber, 3);
    EXPECT_EQ(second.event.interfaceNumber, 5);
    EXPECT_EQ(first.event.productId, 0x7616);
    // Each interface is reported with its own unique id. The detach pulled first carries the id of
    // interface 3's attach.
    EXPECT_NE(first.event.dwUniqueID, second.event.dwUniqueID);
    // Two interfaces gave two attaches, so a third pull finds the queue empty and reports action
    // 0.
    EXPECT_EQ(Pull(registration).event.action, 0u);

    drv::TheVirtualBus().Unplug(device);
    const auto detach = Pull(registration);
    EXPECT_EQ(detach.event.action, drv::kActionDetach);
    EXPECT_EQ(detach.event.dwUniqueID, first.event.dwUniqueID);
}

TEST_F(DriverCoreTest, SendingBackAnAttachRecordsWhetherControlWasTaken) {
    const uint32_t registration = Register({{kVendor, 0, {}}}, 1);
    drv::TheVirtualBus().Plug(std::make_shared<FakeDevice>(kVendor, 1));
    drv::TheVirtualBus().Plug(std::make_shared<FakeDevice>(kVendor, 2));
    auto taken = Pull(registration);
    auto declined = Pull(registration);
    // Both attach records are sent back as pulled, with kOptionAcceptControl added to one only.
    // The driver keeps that choice per unique id.
    taken.event.options |= drv::kOptionAcceptControl;
    EXPECT_EQ(drv::DrvCall(drv::DrvEventSend, handle_, &taken, sizeof(taken), false), 0u);
    EXPECT_EQ(drv::DrvCall(drv::DrvEventSend, handle_, &declined, sizeof(declined), false), 0u);
    EXPECT_TRUE(drv::DriverCore::Instance().ControlAccepted(taken.event.dwUniqueID));
    EXPECT_FALSE(drv::DriverCore::Instance().ControlAccepted(declined.event.dwUniqueID));
}

TEST_F(DriverCoreTest, NotifierWaitBlocksUntilAnEventOrTheDisable) {
    const uint32_t registration = Register({{0, 0, {}}}, 3);
    // The registration's notifier is enabled before any wait is made on it.
    drv::NotifierRecord notifier{};
    notifier.handle = registration;
    ASSERT_EQ(drv::DrvCall(drv::DrvNotifierEnable, handle_, &notifier, sizeof(notifier), false),
              0u);
    // Waits go through kNoHandle and name the registration in the record. A failed call maps to
    // all-ones, so the expectations see the status failure rather than a leftover state.
    auto wait = [registration] {
        drv::NotifierRecord record{};
        record.handle = registration;
        const uint32_t status =
            drv::DrvCall(drv::DrvNotifierWait, drv::kNoHandle, &record, sizeof(record), true);
        return status == 0 ? record.state : 0xFFFFFFFFu;
    };

    auto pending = std::async(std::launch::async, wait);
    // Still running after 30 ms shows the wait blocks while nothing has happened.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    auto device = std::make_shared<FakeDevice>(kVendor, 0x7616);
    drv::TheVirtualBus().Plug(device);
    EXPECT_EQ(pending.get(), drv::kNotifierEventPending);
    // The next wait must block, so the attach events queued by the plug are drained first.
    PullAll(registration);

    auto woken = std::async(std::launch::async, wait);
    EXPECT_EQ(woken.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    // A wake reaches the waits already waiting: on a loaded machine the thread may not
    // have begun its wait yet, so wake until it has been woken.
    do {
        drv::DriverCore::Instance().WakeNotifiers();
    } while (woken.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout);
    // A wake with no queued event ends the wait with its own state, distinct from
    // kNotifierEventPending.
    EXPECT_EQ(woken.get(), drv::kNotifierWokenWithoutEvent);

    auto stopped = std::async(std::launch::async, wait);
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    // Disabling the notifier ends the wait already in progress.
    ASSERT_EQ(drv::DrvCall(drv::DrvNotifierDisable, handle_, &notifier, sizeof(notifier), false),
              0u);
    EXPECT_EQ(stopped.get(), drv::kNotifierStopped);
    EXPECT_EQ(wait(), drv::kNotifierStopped) << "a wait after the disable ends at once";
}

TEST_F(DriverCoreTest, ClosingTheHandleEndsItsRegistrationsAndTheirWaits) {
    const drv::Handle other = drv::DrvOpen();
    // A zeroed one-entry record: vendor and product 0 match any device, and action 1 is the attach
    // mask.
    drv::OneEntryEventRecord record{};
    record.event.action = 1;
    record.event.version = 1;
    record.event.matchCount = 1;
    ASSERT_EQ(drv::DrvCall(drv::DrvEventRegister, other, &record, sizeof(record), false), 0u);
    drv::NotifierRecord notifier{};
    notifier.handle = record.event.handle;
    ASSERT_EQ(drv::DrvCall(drv::DrvNotifierEnable, other, &notifier, sizeof(notifier), false), 0u);
    // The lambda's own copy of the notifier record receives the state.
    auto waiting = std::async(std::launch::async, [notifier]() mutable {
        drv::DrvCall(drv::DrvNotifierWait, drv::kNoHandle, &notifier, sizeof(notifier), true);
        return notifier.state;
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    // Closing the other driver handle ends its registration, which stops the wait blocked on it.
    drv::DrvClose(other);
    EXPECT_EQ(waiting.get(), drv::kNotifierStopped);
    // Unregistering the same registration through the fixture's handle then finds no such
    // registration.
    EXPECT_EQ(drv::DrvCall(drv::DrvEventUnregister, handle_, &record, sizeof(record), false),
              drv::kInvalidHandle);
}

TEST_F(DriverCoreTest, DeviceRequestsForAGoneDeviceAnswerDeviceNotFound) {
    const uint32_t registration = Register({{0, 0, {}}}, 1);
    auto device = std::make_shared<FakeDevice>(kVendor, 0x7616);
    drv::TheVirtualBus().Plug(device);
    // The unique id outlives the device; every request below names it after the unplug.
    const uint32_t id = Pull(registration).event.dwUniqueID;
    drv::TheVirtualBus().Unplug(device);

    drv::TransferRecord transfer{};
    transfer.dwUniqueID = id;
    // 77 is a marker: a refused transfer must leave bytesDone as it was.
    transfer.bytesDone = 77;
    EXPECT_EQ(drv::DrvCall(drv::DrvTransfer, drv::kNoHandle, &transfer, sizeof(transfer), true),
              drv::kDeviceNotFound);
    EXPECT_EQ(transfer.bytesDone, 77u);
    drv::SetInterfaceRecord setInterface{id, 0, 0, 0};
    EXPECT_EQ(
        drv::DrvCall(drv::DrvSetInterface, handle_, &setInterface, sizeof(setInterface), false),
        drv::kDeviceNotFound);
    drv::DeviceDataRecord data{};
    data.dwUniqueID = id;
    EXPECT_EQ(drv::DrvCall(drv::DrvGetDeviceData, handle_, &data, sizeof(data), false),
              drv::kDeviceNotFound);
    // Nothing reached the device itself.
    EXPECT_TRUE(device->Transfers().empty());
}

TEST_F(DriverCoreTest, DeviceDataNeedsABufferOfTheReportedSize) {
    const uint32_t registration = Register({{0, 0, {}}}, 1);
    drv::TheVirtualBus().Plug(std::make_shared<FakeDevice>(kVendor, 0x7616));
    drv::DeviceDataRecord data{};
    data.dwUniqueID = Pull(registration).event.dwUniqueID;
    // With no buffer (zeroed record) the call succeeds and reports the size the data needs in
    // data.size.
    ASSERT_EQ(drv::DrvCall(drv::DrvGetDeviceData, handle_, &data, sizeof(data), false), 0u);
    const uint32_t needed = data.size;
    // The data must be larger than the 18-byte device descriptor that FakeDevice returns.
    EXPECT_GT(needed, 18u);
    // Builds a buffer smaller than needed, in aligned units. With needed 100 and 16-byte elements,
    // (100 - 1) / 16 = 6 elements give 96 bytes.
    std::vector<std::max_align_t> small((needed - 1) / sizeof(std::max_align_t));
    data.buffer = small.data();
    data.size = static_cast<uint32_t>(small.size() * sizeof(std::max_align_t));
    EXPECT_EQ(drv::DrvCall(drv::DrvGetDeviceData, handle_, &data, sizeof(data), false),
              drv::kInvalidParameter);
    // The refusal still writes the needed size back, so a caller can retry with it.
    EXPECT_EQ(data.size, needed);
}

// ---- The virtual bus on its own ----

struct Listener final : drv::BusListener {
    // Each callback in call order: '+' for Arrived, '-' for Left, with the device's raw pointer to
    // compare against the test's shared_ptrs.
    std::vector<std::pair<char, drv::BusDevice*>> calls;
    void Arrived(const std::shared_ptr<drv::BusDevice>& d) override {
        calls.emplace_back('+', d.get());
    }
    void Left(const std::shared_ptr<drv::BusDevice>& d) override {
        calls.emplace_back('-', d.get());
    }
};

TEST(VirtualBus, ReportsDevicesPluggedBeforeItStartedAndThoseLeftWhenItStops) {
    drv::VirtualBus bus;
    auto early = std::make_shared<FakeDevice>(kVendor, 1);
    auto late = std::make_shared<FakeDevice>(kVendor, 2);
    bus.Plug(early);
    bus.Plug(early);  // twice is once
    Listener listener;
    // Start reports the device already plugged (early, once despite the double plug) before any
    // new arrival.
    bus.Start(listener);
    bus.Plug(late);
    bus.Unplug(early);
    bus.Unplug(early);  // not there any more: nothing
    // Stop reports Left for the device still on the bus, here late.
    bus.Stop();
    bus.Plug(early);  // stopped: kept, not reported
    using Calls = std::vector<std::pair<char, drv::BusDevice*>>;
    EXPECT_EQ(
        listener.calls,
        (Calls{{'+', early.get()}, {'+', late.get()}, {'-', early.get()}, {'-', late.get()}}));
    // Stopping keeps devices: late stays and early is added back, making two.
    EXPECT_EQ(bus.DeviceCount(), 2u);
}

}  // namespace
