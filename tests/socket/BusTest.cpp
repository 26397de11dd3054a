// The socket bus of the driver against the simulator's socket server, in one process:
// devices come and go with the server, transfers cross in both directions, several at
// a time, and a peer that breaks the protocol is sent away without harm.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <optional>

#include "platform/clock/Clock.h"
#include "platform/drv/Drv.h"
#include "platform/drv/DrvStatus.h"
#include "platform/drv/SocketBus.h"
#include "sim/Frame.h"
#include "sim/Projector.h"
#include "sim/cli/Latency.h"
#include "sim/cli/SocketServer.h"
#include "tests/socket/SocketFixture.h"

namespace socktest {
namespace {

// The command packet the tests send to the bulk-out pipe; each test that reads its answer back
// expects the status word (see StatusWord) to be 8. It is nine bytes long, so a full write reports
// 9 bytes done.
const std::vector<uint8_t> kReadStatus = {0x04, 0x01, 0x00, 0x03, 0x00, 0x34, 0x00, 0x02, 0x3a};

// Writes a command packet and returns the answer the device queued for it.
uint32_t Write(drv::BusDevice& device, const std::vector<uint8_t>& packet) {
    // Works on a copy, so Transfer gets a writable buffer of its own and the caller's vector is
    // not handed to it.
    std::vector<uint8_t> bytes = packet;
    uint32_t done = 0;
    // Out direction (read is false), no setup packet, and a 30000 ms limit.
    const uint32_t status =
        device.Transfer(0, sim::kBulkOut, false, bytes.data(), static_cast<uint32_t>(bytes.size()),
                        &done, nullptr, 30000);
    // On success every byte must be reported done, which is 9 for kReadStatus. On any other status
    // the check compares done with itself and always passes, so the caller's own status check
    // decides.
    EXPECT_EQ(done, status == drv::kSuccess ? bytes.size() : done);
    return status;
}

// What a bulk-in read gave: its status and exactly the bytes reported done.
struct ReadResult {
    uint32_t status = 0;
    std::vector<uint8_t> bytes;
};

// Reads into a 64-byte buffer on the bulk-in pipe and shrinks the vector to the count done. A
// timed-out read with nothing done therefore yields an empty vector. The default limit matches
// Write's.
ReadResult Read(drv::BusDevice& device, uint32_t timeoutMs = 30000) {
    ReadResult result;
    result.bytes.resize(64);
    uint32_t done = 0;
    result.status =
        device.Transfer(0, sim::kBulkIn, true, result.bytes.data(), 64, &done, nullptr, timeoutMs);
    result.bytes.resize(done);
    return result;
}

// The status word of a ReadStatus answer (its last two payload bytes, high first).
uint16_t StatusWord(const ReadResult& answer) {
    const auto frame = sim::ParseFrame(answer.bytes);
    // Returns 0xFFFF when the bytes do not parse as a frame or the payload holds fewer than two
    // bytes, so a broken answer never equals the expected 8.
    if (!frame || frame->payload.size() < 2) {
        return 0xFFFF;
    }
    const auto& p = frame->payload;
    // Example: a payload ending in 0x00, 0x08 gives 0x00 << 8 | 0x08 = 8.
    return static_cast<uint16_t>(p[p.size() - 2] << 8 | p[p.size() - 1]);
}

// Fields are built in declaration order: the temporary folder exists before path_ is formed, and
// path_ exists before bus_ takes it. A test may leave server_ and projector_ empty and drive the
// socket with raw peers instead.
class SocketBusTest : public ::testing::Test {
  protected:
    // Every test runs at this clock speed; the limits below are in clock time, and the tests' own
    // comments relate them to real time at this speed.
    void SetUp() override { plat::SetClockSpeed(100.0); }

    // Stops the bus first, so its thread no longer talks to the simulator. It then destroys the
    // projector before the server it was plugged into. Stop also runs for tests that never started
    // the fixture's bus or already stopped it.
    void TearDown() override {
        bus_.Stop();
        projector_.reset();
        server_.reset();
    }

    // Replaces any earlier server at path_ and expects it to start. The reference is returned even
    // when Start fails; only the EXPECT records the failure.
    sim::cli::SocketServer& Serve() {
        server_ = std::make_unique<sim::cli::SocketServer>(path_);
        std::string error;
        EXPECT_TRUE(server_->Start(error)) << error;
        return *server_;
    }

    // Needs server_ to be set, since the projector plugs into *server_; assigning projector_
    // destroys any earlier projector.
    sim::Projector& PlugProjector(sim::ProjectorConfig config = {}) {
        projector_ = std::make_unique<sim::Projector>(config);
        projector_->PlugInto(*server_);
        return *projector_;
    }

    // Serves a projector and connects the bus to it.
    std::shared_ptr<drv::BusDevice> Connected() {
        Serve();
        PlugProjector();
        bus_.Start(listener_);
        // Waits for exactly one present device. If none comes, the expectation fails and nullptr
        // is returned, which callers check with ASSERT_NE.
        EXPECT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
        auto present = listener_.Present();
        return present.empty() ? nullptr : present[0];
    }

    TempFolder folder_;
    std::string path_ = folder_ / "sim.sock";
    RecordingListener listener_;
    // Bound to path_ at construction, but it does nothing until Start.
    drv::SocketBus bus_{path_};
    std::unique_ptr<sim::cli::SocketServer> server_;
    std::unique_ptr<sim::Projector> projector_;
};

TEST_F(SocketBusTest, NoSimulatorMeansNoDevicesAndAQuickStop) {
    bus_.Start(listener_);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // ten looks at the socket
    EXPECT_EQ(listener_.Arrivals(), 0);
    EXPECT_FALSE(bus_.Connected());
    // Stop is timed: with no simulator at the path it must return within 2 seconds.
    const auto before = std::chrono::steady_clock::now();
    bus_.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST_F(SocketBusTest, TheProjectorArrivesAndAnswersThroughTheSocket) {
    const auto device = Connected();
    ASSERT_NE(device, nullptr);
    // The descriptors seen through the socket must be byte-equal to the simulated device's own.
    EXPECT_EQ(device->DeviceDescriptor(), projector_->Device()->DeviceDescriptor());
    EXPECT_EQ(device->ConfigurationDescriptor(), projector_->Device()->ConfigurationDescriptor());

    EXPECT_EQ(device->SetInterface(0, 0), drv::kSuccess);
    EXPECT_EQ(device->SetInterface(7, 0), drv::kInvalidParameter) << "the device's own answer";

    // The device queues the answer to kReadStatus on the write, and the following read fetches it.
    ASSERT_EQ(Write(*device, kReadStatus), drv::kSuccess);
    const ReadResult answer = Read(*device);
    ASSERT_EQ(answer.status, drv::kSuccess);
    EXPECT_EQ(StatusWord(answer), 8);

    // The control pipe, with its setup packet: the device descriptor, cut to wLength.
    const uint8_t setup[8] = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00};
    uint8_t buffer[64] = {};
    uint32_t done = 0;
    ASSERT_EQ(device->Transfer(0, 0, true, buffer, sizeof buffer, &done, setup, 1000),
              drv::kSuccess);
    // The buffer holds 64 bytes but only 8 come back, so the setup packet sets the length, not the
    // buffer.
    ASSERT_EQ(done, 8u);
    EXPECT_TRUE(std::equal(buffer, buffer + 8, device->DeviceDescriptor().begin()));

    // A read with no answer queued times out on the device's side and says so.
    const ReadResult nothing = Read(*device, 100);
    EXPECT_EQ(nothing.status, drv::kTimeout);
    EXPECT_TRUE(nothing.bytes.empty());
}

TEST_F(SocketBusTest, AReadWaitingForItsAnswerDoesNotHoldUpTheWrite) {
    const auto device = Connected();
    ASSERT_NE(device, nullptr);
    // Started first and given 20 ms, so the read request is already outstanding when the write
    // goes out. The test fails if the write has to wait for that read to finish.
    auto reading = std::async(std::launch::async, [&] { return Read(*device); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the read is on its way
    ASSERT_EQ(Write(*device, kReadStatus), drv::kSuccess);
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const ReadResult answer = reading.get();
    EXPECT_EQ(answer.status, drv::kSuccess);
    EXPECT_EQ(StatusWord(answer), 8);
}

TEST_F(SocketBusTest, UnpluggingEndsAWaitingReadAndTheDeviceLeaves) {
    const auto device = Connected();
    ASSERT_NE(device, nullptr);
    // Limit 0: the read is not expected to end by itself. Within the 10 s wait only the unplug can
    // end it, with kDeviceNotFound.
    auto reading = std::async(std::launch::async, [&] { return Read(*device, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    projector_->Unplug();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reading.get().status, drv::kDeviceNotFound);
    EXPECT_TRUE(WaitUntil([&] { return listener_.Count() == 0; }));
    // The handle kept from before the unplug stays dead; a write on it fails with kDeviceNotFound.
    EXPECT_EQ(Write(*device, kReadStatus), drv::kDeviceNotFound) << "a departed device";

    projector_->Plug();
    EXPECT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
    // Arrivals counts every arrival in the test, so 2 is the first plug plus the re-plug; Count is
    // only the devices present now.
    EXPECT_EQ(listener_.Arrivals(), 2);
    EXPECT_EQ(bus_.Connections(), 1u) << "the same connection carries the new device";
    const auto again = listener_.Present();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(device->PortPath().empty()) << "the simulator names the port";
    EXPECT_EQ(again[0]->PortPath(), device->PortPath()) << "and keeps it across re-plugs";
}

TEST_F(SocketBusTest, ASimulatorThatGoesUnplugsItsDevicesAndOneThatComesBackReconnects) {
    ASSERT_NE(Connected(), nullptr);
    server_->Stop();  // the projector is still plugged: the connection takes it along
    EXPECT_TRUE(WaitUntil([&] { return listener_.Count() == 0; }));
    EXPECT_FALSE(bus_.Connected());
    EXPECT_EQ(listener_.Departures(), 1);
    // The old projector and server both go before new ones are made, the projector first since it
    // was plugged into that server.
    projector_.reset();
    server_.reset();

    Serve();
    PlugProjector();
    ASSERT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
    // Connections counts every connection the bus made: the first server's and this one's.
    EXPECT_EQ(bus_.Connections(), 2u);
    const auto device = listener_.Present().at(0);
    ASSERT_EQ(Write(*device, kReadStatus), drv::kSuccess);
    EXPECT_EQ(StatusWord(Read(*device)), 8);
}

TEST_F(SocketBusTest, StoppingTheBusReportsItsDevicesAsLeft) {
    ASSERT_NE(Connected(), nullptr);
    bus_.Stop();
    // Checked at once, with no wait: the departures are reported by the time Stop returns. The
    // server only sees its driver gone later.
    EXPECT_EQ(listener_.Count(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return !server_->HasDriver(); }));
}

TEST_F(SocketBusTest, ProgramsShareTheSimulatorAndAProjectorServesOneAtATime) {
    const auto first = Connected();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->SetInterface(0, 0), drv::kSuccess);  // the first program takes it

    RecordingListener secondListener;
    drv::SocketBus other(path_);
    other.Start(secondListener);
    // A second bus at the same path sees the same projector, and the server counts both programs
    // as drivers.
    ASSERT_TRUE(WaitUntil([&] { return secondListener.Count() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return server_->Drivers() == 2; }));
    const auto second = secondListener.Present()[0];
    // Taken, as a USB interface that another program claimed; the first goes on.
    EXPECT_EQ(second->SetInterface(0, 0), drv::kTryAgain);
    EXPECT_EQ(Write(*second, kReadStatus), drv::kTryAgain);
    ASSERT_EQ(Write(*first, kReadStatus), drv::kSuccess);
    EXPECT_EQ(StatusWord(Read(*first)), 8);
    EXPECT_EQ(listener_.Count(), 1u);
    EXPECT_EQ(bus_.Connections(), 1u) << "nobody was pushed aside";

    bus_.Stop();  // the first program lets go
    // Once the first bus is stopped, the server drops to one driver, and the projector that
    // refused the second program now serves it.
    ASSERT_TRUE(WaitUntil([&] { return server_->Drivers() == 1; }));
    ASSERT_EQ(Write(*second, kReadStatus), drv::kSuccess);
    EXPECT_EQ(StatusWord(Read(*second)), 8);
    other.Stop();
}

TEST_F(SocketBusTest, ADriverThatLeavesTakesItsWaitingReadsAlong) {
    Serve();
    PlugProjector();
    {
        // A raw driver that greets, fills every request slot with reads that are never answered,
        // and then hangs up without withdrawing them.
        auto leaving = RawPeer::Connect(path_);
        ASSERT_NE(leaving, nullptr);
        ASSERT_TRUE(leaving->Send(sock::Hello{}));
        // Discards the server's own greeting; the next message is the projector's announcement.
        leaving->Receive();
        const auto arrived = leaving->Receive();
        ASSERT_TRUE(arrived && std::holds_alternative<sock::DeviceArrived>(*arrived));
        // One read per slot, tags 1 through kMaxRequestsInFlight, all on the bulk-in pipe of the
        // announced device.
        for (uint32_t tag = 1; tag <= sim::cli::SocketServer::kMaxRequestsInFlight; ++tag) {
            sock::Transfer read;
            read.tag = tag;
            read.device = std::get<sock::DeviceArrived>(*arrived).device;
            read.pipe = sim::kBulkIn;
            read.read = true;
            read.length = 64;  // no time-out: they wait for answers that never come
            ASSERT_TRUE(leaving->Send(read));
        }
        // Still connected here; leaving the block destroys the peer.
        ASSERT_TRUE(WaitUntil([&] { return server_->Drivers() == 1; }));
    }
    // The server must notice the peer is gone and drop it, together with its waiting reads.
    ASSERT_TRUE(WaitUntil([&] { return server_->Drivers() == 0; }));
    // The next driver has every slot, and the answers to its commands.
    bus_.Start(listener_);
    ASSERT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
    const auto device = listener_.Present()[0];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Write(*device, kReadStatus), drv::kSuccess);
        // These three rounds need the slots the departed driver held, and the answers its reads
        // would otherwise have waited for.
        const ReadResult answer = Read(*device, 5000);
        ASSERT_EQ(answer.status, drv::kSuccess);
        EXPECT_EQ(StatusWord(answer), 8);
    }
}

TEST_F(SocketBusTest, AProbeThatNeverGreetsLeavesTheDriverConnected) {
    ASSERT_NE(Connected(), nullptr);
    {
        // A peer that connects, reads the greeting the server sends first, and closes without
        // answering.
        auto probe = RawPeer::Connect(path_);
        ASSERT_NE(probe, nullptr);
        const auto hello = probe->Receive();
        EXPECT_TRUE(hello && std::holds_alternative<sock::Hello>(*hello));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(bus_.Connected());
    EXPECT_EQ(listener_.Count(), 1u);
    // The probe is gone from the server's count; only the bus's connection remains.
    EXPECT_EQ(server_->Connections(), 1u);
}

// A simulator that serves as many programs as it can says so to the next one, whose user
// reads it (once, not at every new attempt) instead of a bare "no projector attached".
TEST_F(SocketBusTest, AFullSimulatorTellsTheProgramItTurnsAway) {
    Serve();
    PlugProjector();
    // Raw drivers that greet and then stay idle, one per driver slot, until the server is full.
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (size_t i = 0; i < sim::cli::SocketServer::kMaxDrivers; ++i) {
        idle.push_back(RawPeer::Connect(path_));
        ASSERT_NE(idle.back(), nullptr);
        ASSERT_TRUE(idle.back()->Send(sock::Hello{}));
        ASSERT_TRUE(WaitUntil([&] { return server_->Drivers() == idle.size(); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return server_->Drivers() == idle.size(); }));

    // Cleared so that told() counts only messages from this bus's attempts.
    drv::ClearDebugLog();
    ::testing::internal::CaptureStderr();
    bus_.Start(listener_);
    // Counts debug-log lines with the refusal text. It is checked again after further attempts, so
    // a count above 1 would mean the program was told at every attempt.
    const auto told = [] {
        const auto log = drv::DebugLog();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.find("turned this program away") != std::string::npos;
        });
    };
    const bool logged = WaitUntil([&] { return told() > 0; });
    // Snapshot of the attempts so far; more than two further connections show the bus kept
    // retrying after it was told.
    const uint64_t attempts = bus_.Connections();
    ASSERT_TRUE(WaitUntil([&] { return bus_.Connections() > attempts + 2; }));  // tried again
    // Destroying one idle peer frees a slot, and the bus's next attempt is let in.
    idle.pop_back();  // room for one: the program gets in
    ASSERT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
    bus_.Stop();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logged);
    EXPECT_EQ(told(), 1) << "told once";
    EXPECT_NE(errors.find("serves 8 programs already"), std::string::npos) << errors;
}

// A driver that stops reading fills its socket and then its queue at the simulator; no
// plug or unplug waits for it (nothing is sent under the lock the other drivers need),
// it is sent away once its queue is full, and the other driver hears of every device.
TEST_F(SocketBusTest, ADriverThatStopsReadingHoldsUpNobody) {
    Serve();
    // The bus connects first and keeps reading; the stalled raw peer greets and then never reads
    // what the server sends it.
    bus_.Start(listener_);
    ASSERT_TRUE(WaitUntil([&] { return server_->Drivers() == 1; }));
    auto stalled = RawPeer::Connect(path_);
    ASSERT_NE(stalled, nullptr);
    ASSERT_TRUE(stalled->Send(sock::Hello{}));
    ASSERT_TRUE(WaitUntil([&] { return server_->Drivers() == 2; }));

    // One projector plugged and unplugged over and over: each time an announcement and a
    // farewell for every driver.
    const std::shared_ptr<drv::BusDevice> device = PlugProjector().Device();
    ASSERT_NE(device, nullptr);
    auto slowest = std::chrono::steady_clock::duration::zero();
    int cycles = 0;
    // Runs until the server sends the stalled driver away (Drivers drops from 2) or 100000 cycles
    // pass, keeping the slowest single cycle.
    for (; cycles < 100000 && server_->Drivers() == 2; ++cycles) {
        const auto start = std::chrono::steady_clock::now();
        server_->Unplug(device);
        server_->Plug(device);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    ASSERT_TRUE(WaitUntil([&] { return server_->Drivers() == 1; })) << "still served";
    EXPECT_LT(slowest, std::chrono::seconds(5))
        << "a plug waited for the driver that reads nothing";
    // A fresh projector replaces the cycled one; the bus, which kept reading, must end with
    // exactly one device present.
    PlugProjector();
    EXPECT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
    // The stalled driver must have lasted more than 100 cycles before it was sent away.
    EXPECT_GT(cycles, 100);
}

// ---- A simulator that breaks the protocol ----

std::vector<uint8_t> Frames(const std::vector<sock::Message>& messages) {
    // Encodes each message with sock::Encode and appends the frames in order, giving one byte
    // stream to send in a single write. An empty list gives no bytes.
    std::vector<uint8_t> bytes;
    for (const auto& message : messages) {
        const auto frame = sock::Encode(message);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

sock::DeviceArrived Announced(uint32_t id) {
    // An announcement of a simulated device in application mode with a default identity. Its port
    // path comes from the id: Announced(5) names its port "sim-5".
    const auto descriptors = sim::BuildDescriptors(sim::Identity{}, sim::Mode::Application);
    return sock::DeviceArrived{id, descriptors.device, descriptors.configuration,
                               "sim-" + std::to_string(id), ""};
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    // Takes a by value, so the result is a new vector: a's bytes followed by b's.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(SocketBusTest, ASimulatorThatSendsGarbageIsDisconnectedAndItsDevicesLeave) {
    // A valid opening (greeting plus device 5) that most cases extend with one violation. The
    // fault therefore comes after a device is present, and that device must leave.
    const std::vector<uint8_t> greeting = Frames({sock::Hello{}, Announced(5)});
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"no greeting", Frames({Announced(5)})},
        {"text instead of frames", {'H', 'E', 'L', 'L', 'O', '\n', 0, 0}},
        {"a frame beyond 64 KiB", Join(greeting, {0x00, 0x00, 0x10, 0x00, 0x02})},
        {"an unknown message", Join(greeting, {0x01, 0x00, 0x00, 0x00, 0x7F})},
        {"a second greeting", Join(greeting, Frames({sock::Hello{}}))},
        {"the same device twice", Join(greeting, Frames({Announced(5)}))},
        {"an unknown device leaving", Join(greeting, Frames({sock::DeviceLeft{6}}))},
        {"a reply to nothing", Join(greeting, Frames({sock::Reply{77, 0, 0, {}}}))},
        {"a request", Join(greeting, Frames({sock::SetInterface{1, 5, 0, 0}}))},
    };
    bus_.Start(listener_);
    for (const auto& [name, bytes] : cases) {
        // A fresh raw simulator at the same path for each case. The bus reconnects to it, and it
        // is destroyed at the end of the iteration.
        RawSimulator simulator(path_);
        auto driver = simulator.Accept();
        ASSERT_NE(driver, nullptr) << name;
        ASSERT_TRUE(driver->SendBytes(bytes)) << name;
        // The bus must hang up on each violation, then report the device gone and itself
        // disconnected before the next case.
        EXPECT_TRUE(driver->Closed()) << name;
        EXPECT_TRUE(WaitUntil([&] { return listener_.Count() == 0 && !bus_.Connected(); })) << name;
    }
    // Exactly one connection per case.
    EXPECT_EQ(bus_.Connections(), std::size(cases));
}

// Holds the bus's reading thread in the announcement of a second device, as a stopped
// process holds every thread: the reply queued behind it arrives past the wait's time.
class StallingListener final : public drv::BusListener {
  public:
    // Records the first arrival and returns. Any later arrival marks stalled_ and blocks the
    // calling thread, the bus's reader, until Release.
    void Arrived(const std::shared_ptr<drv::BusDevice>& device) override {
        std::unique_lock lock(mutex_);
        if (!first_) {
            first_ = device;
            return;
        }
        stalled_ = true;
        changed_.wait(lock, [&] { return released_; });
    }
    void Left(const std::shared_ptr<drv::BusDevice>&) override {}
    // Returns the first device, or nullptr until one has arrived.
    std::shared_ptr<drv::BusDevice> First() {
        std::lock_guard lock(mutex_);
        return first_;
    }
    bool Stalled() {
        std::lock_guard lock(mutex_);
        return stalled_;
    }
    // Sets released_ under the lock before notifying, so a waiter in Arrived cannot miss it.
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    // Guards the three fields below; changed_ wakes the Arrived call that waits on released_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<drv::BusDevice> first_;
    bool stalled_ = false;
    bool released_ = false;
};

// A reply that arrived before the wait's time ran out, but was read only after it (the
// program was stopped meanwhile), is taken: the transfer succeeds and is not sent again.
TEST_F(SocketBusTest, AReplyThatCameInTimeIsTakenWhenTheWaitWakesLate) {
    // A bus of its own, since its listener must be the stalling one rather than the fixture's.
    StallingListener stalling;
    drv::SocketBus bus(path_);
    bus.Start(stalling);
    RawSimulator simulator(path_);
    auto driver = simulator.Accept();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->Send(sock::Hello{}));
    // Device 5 is the first arrival and passes through; only a second announcement stalls.
    ASSERT_TRUE(driver->Send(Announced(5)));
    ASSERT_TRUE(WaitUntil([&] { return stalling.First() != nullptr; }));
    const auto device = stalling.First();

    auto reading = std::async(std::launch::async, [&] {
        uint8_t buffer[8];
        uint32_t done = 0;
        // 100 clock ms: the wait ends a second of real time after the request.
        const uint32_t status =
            device->Transfer(0, sim::kBulkIn, true, buffer, sizeof buffer, &done, nullptr, 100);
        return std::make_pair(status, done);
    });
    const auto request = driver->Receive();
    ASSERT_TRUE(request && std::holds_alternative<sock::Transfer>(*request));
    const uint32_t tag = std::get<sock::Transfer>(*request).tag;
    // Announcement 6 and the reply arrive in one write. The reader reaches the reply only after
    // Arrived for device 6 returns, and that waits for Release.
    ASSERT_TRUE(driver->SendBytes(
        Frames({Announced(6), sock::Reply{tag, drv::kSuccess, 2, {0x12, 0x34}}})));
    ASSERT_TRUE(WaitUntil([&] { return stalling.Stalled(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the wait's time
    stalling.Release();
    // Released after 2500 ms, beyond the read's limit. The reply already in the socket still
    // counts, and the transfer reports its 2 bytes.
    const auto [status, done] = reading.get();
    EXPECT_EQ(status, drv::kSuccess);
    EXPECT_EQ(done, 2u);
    // No second request within 200: the wait that woke late did not retry the transfer.
    EXPECT_FALSE(driver->Receive(200).has_value()) << "the request was not sent again";
    bus.Stop();
}

TEST_F(SocketBusTest, AReplyLargerThanTheReadEndsTheConnectionAndTheTransfer) {
    bus_.Start(listener_);
    RawSimulator simulator(path_);
    auto driver = simulator.Accept();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->Send(sock::Hello{}));
    ASSERT_TRUE(driver->Send(Announced(5)));
    ASSERT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
    const auto device = listener_.Present()[0];

    auto reading = std::async(std::launch::async, [&] {
        uint8_t buffer[8];
        // Starts at 99, so the check below shows that Transfer set done to 0 rather than leaving
        // it alone.
        uint32_t done = 99;
        const uint32_t status =
            device->Transfer(0, sim::kBulkIn, true, buffer, sizeof buffer, &done, nullptr, 0);
        return std::make_pair(status, done);
    });
    const auto request = driver->Receive();
    ASSERT_TRUE(request && std::holds_alternative<sock::Transfer>(*request));
    const auto& transfer = std::get<sock::Transfer>(*request);
    EXPECT_TRUE(transfer.read);
    // The request carries the buffer's 8 bytes as its length and the announced id 5.
    EXPECT_EQ(transfer.length, 8u);
    EXPECT_EQ(transfer.device, 5u);
    // Nine bytes answer an 8-byte read: the bus must close the connection and fail the read rather
    // than overrun the buffer.
    ASSERT_TRUE(driver->Send(sock::Reply{transfer.tag, 0, 9, std::vector<uint8_t>(9, 0xEE)}));

    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [status, done] = reading.get();
    EXPECT_EQ(status, drv::kDeviceNotFound);
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(driver->Closed());
    EXPECT_TRUE(WaitUntil([&] { return listener_.Count() == 0; }));
}

TEST_F(SocketBusTest, RepliesMayComeInAnyOrder) {
    bus_.Start(listener_);
    RawSimulator simulator(path_);
    auto driver = simulator.Accept();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->Send(sock::Hello{}));
    ASSERT_TRUE(driver->Send(Announced(5)));
    ASSERT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
    const auto device = listener_.Present()[0];

    // Each Receive takes a request before the next transfer starts, so readRequest belongs to the
    // read and writeRequest to the write.
    auto first = std::async(std::launch::async, [&] { return Read(*device); });
    const auto readRequest = driver->Receive();
    auto second = std::async(std::launch::async, [&] { return Write(*device, kReadStatus); });
    const auto writeRequest = driver->Receive();
    ASSERT_TRUE(readRequest && writeRequest);
    const auto& read = std::get<sock::Transfer>(*readRequest);
    const auto& write = std::get<sock::Transfer>(*writeRequest);
    // The write's request carries kReadStatus as its out bytes.
    EXPECT_EQ(write.out, kReadStatus);
    EXPECT_NE(read.tag, write.tag);

    // The write is answered first, with 9 bytes done (the size of kReadStatus, as Write checks),
    // then the read with 3 bytes. Replies are therefore matched by tag, not by order.
    ASSERT_TRUE(driver->Send(sock::Reply{write.tag, 0, 9, {}}));
    ASSERT_TRUE(driver->Send(sock::Reply{read.tag, 0, 3, {1, 2, 3}}));
    EXPECT_EQ(second.get(), drv::kSuccess);
    const ReadResult answer = first.get();
    EXPECT_EQ(answer.status, drv::kSuccess);
    EXPECT_EQ(answer.bytes, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(SocketBusTest, ASimulatorThatNeverRepliesTimesOutAndItsLateReplyIsTolerated) {
    bus_.Start(listener_);
    RawSimulator simulator(path_);
    auto driver = simulator.Accept();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->Send(sock::Hello{}));
    ASSERT_TRUE(driver->Send(Announced(5)));
    ASSERT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
    const auto device = listener_.Present()[0];

    // The request's own 100 ms pass, then the grace for a hanging simulator.
    const ReadResult unanswered = Read(*device, 100);
    EXPECT_EQ(unanswered.status, drv::kTimeout);
    // Taken only after the driver gave up, so the reply sent below comes late and carries the old
    // tag.
    const auto request = driver->Receive();
    ASSERT_TRUE(request && std::holds_alternative<sock::Transfer>(*request));
    ASSERT_TRUE(driver->Send(sock::Reply{std::get<sock::Transfer>(*request).tag, 0, 2, {7, 7}}));

    // A new read whose answer is {9}. It must not get the stale {7, 7}, and the connection must
    // not be dropped over the old tag.
    auto next = std::async(std::launch::async, [&] { return Read(*device); });
    const auto nextRequest = driver->Receive();
    ASSERT_TRUE(nextRequest && std::holds_alternative<sock::Transfer>(*nextRequest));
    ASSERT_TRUE(driver->Send(sock::Reply{std::get<sock::Transfer>(*nextRequest).tag, 0, 1, {9}}));
    const ReadResult answer = next.get();
    EXPECT_EQ(answer.status, drv::kSuccess);
    EXPECT_EQ(answer.bytes, (std::vector<uint8_t>{9})) << "the late reply went nowhere";
    EXPECT_TRUE(bus_.Connected());
}

// ---- A driver that breaks the protocol ----

TEST_F(SocketBusTest, ADriverThatSendsGarbageIsDisconnectedAndTheServerCarriesOn) {
    Serve();
    PlugProjector();
    // Every case starts with a valid greeting, so each is refused for what follows it.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"garbage after the greeting", Join(Frames({sock::Hello{}}), {0xFF, 0xFF, 0xFF, 0x7F})},
        {"a device announcement", Frames({sock::Hello{}, Announced(9)})},
        {"a truncated transfer request",
         Join(Frames({sock::Hello{}}), {0x0A, 0, 0, 0, 0x05, 1, 0, 0, 0, 1, 0, 0, 0, 0})},
        {"a write shorter than its length",
         [] {
             sock::Transfer write;
             write.tag = 1;
             write.device = 1;
             write.pipe = 1;
             // Declares a nine-byte write, while out holds one byte.
             write.length = 9;
             write.out = {0x34};
             return Frames({sock::Hello{}, write});
         }()},
    };
    for (const auto& [name, bytes] : cases) {
        // A new raw connection per case; the server must close each one.
        auto driver = RawPeer::Connect(path_);
        ASSERT_NE(driver, nullptr) << name;
        ASSERT_TRUE(driver->SendBytes(bytes)) << name;
        EXPECT_TRUE(driver->Closed()) << name;
    }
    // A well-behaved driver is served as before.
    bus_.Start(listener_);
    ASSERT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
    const auto device = listener_.Present()[0];
    ASSERT_EQ(Write(*device, kReadStatus), drv::kSuccess);
    EXPECT_EQ(StatusWord(Read(*device)), 8);
}

TEST_F(SocketBusTest, ARequestForADeviceThatLeftIsAnsweredNotFound) {
    Serve();
    PlugProjector();
    auto driver = RawPeer::Connect(path_);
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->Send(sock::Hello{}));
    auto hello = driver->Receive();
    auto arrived = driver->Receive();
    ASSERT_TRUE(arrived && std::holds_alternative<sock::DeviceArrived>(*arrived));
    sock::Transfer transfer;
    transfer.tag = 41;
    // One past the announced id, a device the server does not have.
    transfer.device = std::get<sock::DeviceArrived>(*arrived).device + 1;
    transfer.pipe = sim::kBulkOut;
    transfer.length = static_cast<uint32_t>(kReadStatus.size());
    transfer.out = kReadStatus;
    ASSERT_TRUE(driver->Send(transfer));
    const auto reply = driver->Receive();
    ASSERT_TRUE(reply && std::holds_alternative<sock::Reply>(*reply));
    // The reply echoes tag 41 with kDeviceNotFound, no bytes done and no data.
    EXPECT_EQ(std::get<sock::Reply>(*reply), (sock::Reply{41, drv::kDeviceNotFound, 0, {}}));
}

// A transaction's time counts from when its driver sent it: a request that waited (in
// the socket, in the driver's thread) is not made to wait its whole latency again. The
// driver's word cannot make a request later than its arrival.
TEST_F(SocketBusTest, TheLatencyCountsFromTheRequestsSending) {
    Serve();
    // Sits between projector and server; the projector plugs into this cable instead of the
    // server.
    sim::cli::LatencyPort cable(*server_, 200000000);  // 2 s real at this clock speed
    projector_ = std::make_unique<sim::Projector>();
    projector_->PlugInto(cable);
    auto driver = RawPeer::Connect(path_);
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->Send(sock::Hello{}));
    // The server's greeting, discarded.
    driver->Receive();
    const auto arrived = driver->Receive();
    ASSERT_TRUE(arrived && std::holds_alternative<sock::DeviceArrived>(*arrived));
    // Nanoseconds since the steady clock's epoch, the timebase the stamps are given in here.
    const auto nowNs = [] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
    // A stamp relative to the moment of sending, or one as it stands.
    const struct {
        const char* sent;
        int64_t offsetNs;
        std::optional<uint64_t> stamp;
        bool waitsTheLatency;
    } cases[] = {
        {"a minute ago", -60'000'000'000LL, std::nullopt, false},
        {"now", 0, std::nullopt, true},
        {"not said", 0, 0, true},
        {"in an hour", 3'600'000'000'000LL, std::nullopt, true},
        {"past every signed time", 0, 0x8000000000000001ULL, true},
        {"at the clock's start", 0, 1, false},
    };
    // Tags 51 onward, one per case.
    uint32_t tag = 50;
    for (const auto& c : cases) {
        sock::Transfer transfer;
        transfer.tag = ++tag;
        transfer.device = std::get<sock::DeviceArrived>(*arrived).device;
        transfer.pipe = sim::kBulkOut;
        transfer.length = static_cast<uint32_t>(kReadStatus.size());
        transfer.out = kReadStatus;
        // For an offset, the cast wraps a negative value and the unsigned addition wraps back, so
        // "a minute ago" gives now minus 60 s. A fixed stamp is used as it stands: 0, 1, or a
        // value above the signed maximum.
        transfer.sentNs = c.stamp.value_or(nowNs() + static_cast<uint64_t>(c.offsetNs));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(driver->Send(transfer));
        const auto reply = driver->Receive(30000);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(reply && std::holds_alternative<sock::Reply>(*reply)) << c.sent;
        EXPECT_EQ(std::get<sock::Reply>(*reply).status, drv::kSuccess) << c.sent;
        // 1500 ms sits below the 2 s latency. A reply this late means the latency was waited in
        // full: for a stamp that is missing, in the future or beyond signed range. A past stamp
        // has already used the latency up.
        EXPECT_EQ(took >= std::chrono::milliseconds(1500), c.waitsTheLatency) << c.sent;
    }
    // The projector goes before the cable it is plugged into; the cable is destroyed when this
    // test body ends, before TearDown.
    projector_.reset();
}

// ---- Simulators that stall or overreach ----

// A listening socket at `path` that never takes a connection, as a stopped simulator's.
int StalledListener(const std::string& path, std::vector<int>& queued) {
    // A blocking listening socket; the queued clients below are non-blocking, so their connects
    // return at once.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strncpy keeps the path within sun_path, and the zeroed address leaves its last byte zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Backlog 0 and no accept: connections pile up in the queue.
    EXPECT_EQ(::listen(fd, 0), 0);
    // Fill its queue: the next connect would wait until it is accepted.
    for (int i = 0; i < 4; ++i) {
        const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Connect results are ignored; each peer is kept in queued for the caller to close.
        queued.push_back(peer);
    }
    // The caller owns and closes fd and every descriptor in queued.
    return fd;
}

TEST_F(SocketBusTest, AStoppedSimulatorDoesNotHoldUpTheBus) {
    std::vector<int> queued;
    const int listener = StalledListener(path_, queued);
    bus_.Start(listener_);
    // 300 ms for the bus to be in its connection attempts against the full queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::atomic<bool> stopped{false};
    // Stop runs on its own thread, so a bus stuck in connect fails WaitUntil instead of hanging
    // the test.
    std::thread stopper([&] {
        bus_.Stop();
        stopped = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return stopped.load(); })) << "the bus waits on connect";
    ::close(listener);  // ends a connect that waits, so that the test can end
    // Joined only after the listener is closed, so the join cannot wait forever.
    stopper.join();
    for (const int fd : queued) {
        ::close(fd);
    }
}

TEST_F(SocketBusTest, ASimulatorThatNeverGreetsIsLeftAndTriedAgain) {
    // Listens at the path but never greets the connections it accepts.
    RawSimulator silent(path_);
    // Cleared, so the "did not greet" line checked at the end must come from this bus.
    drv::ClearDebugLog();
    bus_.Start(listener_);
    auto first = silent.Accept();
    ASSERT_NE(first, nullptr);
    // It never greets: the bus hangs up and comes back.
    EXPECT_TRUE(first->Closed(20000));
    // The bus's next attempt, which is greeted this time and given device 7.
    auto second = silent.Accept(20000);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->Send(sock::Hello{}));
    ASSERT_TRUE(second->Send(Announced(7)));
    EXPECT_TRUE(WaitUntil([&] { return listener_.Count() == 1; }));
    const auto log = drv::DebugLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("did not greet") != std::string::npos;
    }));
}

TEST_F(SocketBusTest, ASimulatorMayAnnounceSoManyDevicesAndNoMore) {
    // Two rounds: exactly the limit, then one more.
    for (const size_t announced : {sock::kMaxDevices, sock::kMaxDevices + 1}) {
        SCOPED_TRACE(announced);
        // A fresh listener, bus and simulator per round, so counts from the first round do not
        // carry over.
        RecordingListener listener;
        drv::SocketBus bus(path_);
        RawSimulator simulator(path_);
        bus.Start(listener);
        auto driver = simulator.Accept();
        ASSERT_NE(driver, nullptr);
        // Index 0 stays a Hello; indices 1 to announced become announcements with those ids, all
        // sent as one stream. With announced = kMaxDevices + 1, the stream holds kMaxDevices + 2
        // messages.
        std::vector<sock::Message> messages(announced + 1, sock::Hello{});
        for (uint32_t id = 1; id <= announced; ++id) {
            messages[id].emplace<sock::DeviceArrived>(Announced(id));
        }
        ASSERT_TRUE(driver->SendBytes(Frames(messages)));
        // At the limit every device arrives and the connection stays open. One more, and the bus
        // hangs up, every device leaves, and at most kMaxDevices were ever reported.
        if (announced <= sock::kMaxDevices) {
            EXPECT_TRUE(WaitUntil([&] { return listener.Count() == announced; }));
            EXPECT_FALSE(driver->Closed(200));
        } else {
            EXPECT_TRUE(driver->Closed());
            EXPECT_TRUE(WaitUntil([&] { return listener.Count() == 0; }));
            EXPECT_LE(listener.Arrivals(), static_cast<int>(sock::kMaxDevices));
        }
        bus.Stop();
    }
}

// Something of another user at the socket path (as in a shared /tmp): the simulator
// does not start and the programs do not connect, and both say why and how to go on.
TEST_F(SocketBusTest, AnotherUsersFileAtTheSocketPathIsNamedWithTheWayOut) {
    { std::ofstream(path_) << "planted"; }
    // Only root can give the file another owner; otherwise the file is the test user's own, and
    // the "not a socket" refusal is checked alone.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);  // planted by "nobody"
    }
    std::string error;
    sim::cli::SocketServer server(path_);
    // The server refuses to replace a regular file at the path.
    EXPECT_FALSE(server.Start(error));
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;

    drv::ClearDebugLog();
    ::testing::internal::CaptureStderr();
    // The bus keeps retrying against the same file while stderr is captured.
    bus_.Start(listener_);
    // True once a debug-log line points to the --socket option.
    const auto told = [] {
        const auto log = drv::DebugLog();
        return std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find("--socket") != std::string::npos;
        });
    };
    const bool logged = WaitUntil(told);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a few more attempts
    bus_.Stop();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logged);
    EXPECT_NE(errors.find(path_ + " is not a socket"), std::string::npos) << errors;
    EXPECT_NE(errors.find("--socket PATH"), std::string::npos) << errors;
    EXPECT_NE(errors.find("OSTREL_SIM_SOCKET"), std::string::npos) << errors;
    // Looks for a second "Simulator socket" after the first; npos means the heading appeared at
    // most once over all attempts.
    EXPECT_EQ(errors.find("Simulator socket", errors.find("Simulator socket") + 1),
              std::string::npos)
        << "told once: " << errors;
    if (asRoot) {
        // Another user's socket is refused the same way.
        std::filesystem::remove(path_);
        RawSimulator foreign(path_);
        ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
        std::string refusal;
        // A negative result is a refusal, with the reason written to refusal.
        EXPECT_LT(sock::ConnectToSimulator(path_, &refusal), 0);
        EXPECT_NE(refusal.find("belongs to another user (uid 65534)"), std::string::npos)
            << refusal;
        // The earlier server object is started again and refuses another user's socket as well.
        EXPECT_FALSE(server.Start(error));
        EXPECT_NE(error.find("socket of another user"), std::string::npos) << error;
    }
}

// ---- The socket file ----

TEST_F(SocketBusTest, TheSocketIsTheUsersAloneAndGoesWithTheServer) {
    Serve();
    struct stat info {};
    // The server's file must be a socket that only its owner can read and write (mode 0600).
    ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    sim::cli::SocketServer second(path_);
    std::string error;
    // A second server must not take over a socket that a live server answers; lstat shows it still
    // there.
    EXPECT_FALSE(second.Start(error)) << "a live simulator keeps its socket";
    EXPECT_NE(error.find("already serving"), std::string::npos) << error;
    EXPECT_EQ(::lstat(path_.c_str(), &info), 0);

    server_->Stop();
    // Stop removes the socket file, so lstat now fails.
    EXPECT_NE(::lstat(path_.c_str(), &info), 0);
}

TEST_F(SocketBusTest, ADeadSimulatorsSocketIsReplacedAndAnyOtherFileKept) {
    { RawSimulator dead(path_); }  // leaves nothing behind: make a stale file by hand
    // Binding creates the socket file; closing without listen leaves a file that nobody answers.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // bound, never listened: what a killed simulator leaves
    std::string error;
    sim::cli::SocketServer server(path_);
    // The stale socket is replaced and the server starts.
    EXPECT_TRUE(server.Start(error)) << error;
    server.Stop();

    const std::string plain = folder_ / "plain";
    { std::ofstream(plain) << "mine"; }
    // A regular file at the path is refused and left in place.
    sim::cli::SocketServer refused(plain);
    EXPECT_FALSE(refused.Start(error));
    EXPECT_TRUE(std::filesystem::exists(plain));
}

}  // namespace
}  // namespace socktest
