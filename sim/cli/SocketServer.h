#pragma once
// The simulator's end of the socket bus: a drv::DevicePort whose devices are served to
// the drivers (programs) connected to this user's simulator socket
// (platform/drv/SocketProtocol.h).
//
// Every driver that connects and greets is told of every device plugged in; devices that
// are plugged or unplugged later are announced to all as they come and go. Several
// programs may share one simulator, but a device is used by one program at a time, as a
// claimed USB interface is: the first driver that sends a request for a device holds it,
// and the requests of any other driver for it are answered kTryAgain ("taken"). The hold
// is kept per port path, until the driver disconnects: a projector that switches mode
// leaves and comes back as a new device at the same port, and comes back held by the
// driver that switched it, so no other program can take it in between. A device without
// a port path is held until it leaves. Each request runs on a thread of its own (a pool's,
// kept for later requests), so that a read waiting for an answer does not hold up a write
// to the same device; the requests
// of a driver that leaves end with it. A driver that sends anything that is not valid
// protocol is disconnected. Nothing is ever sent under the shared lock nor waited for:
// frames a driver does not read wait in its own queue, and a driver whose queue outgrows
// kMaxQueuedBytes is disconnected, so one that stops reading never holds up another. A
// driver that greets a full simulator is told so (Refused) and disconnected.
#include <sys/types.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/drv/Bus.h"
#include "platform/drv/SocketProtocol.h"
#include "sim/cli/RequestPool.h"

namespace sim::cli {

class SocketServer final : public drv::DevicePort {
  public:
    // Requests served at once for one driver; more are answered kInsufficientResources.
    static constexpr size_t kMaxRequestsInFlight = 16;
    // Drivers served at once; one more that greets is sent away.
    static constexpr size_t kMaxDrivers = 8;
    // Connections that have not greeted yet; the oldest goes when one more arrives.
    static constexpr size_t kMaxNewcomers = 4;
    // Bytes queued for a driver that does not read them; one more and it is sent away.
    static constexpr size_t kMaxQueuedBytes = size_t{1} << 20;

    explicit SocketServer(std::string path = drv::sock::DefaultSocketPath());
    ~SocketServer() override;  // Stop()
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Creates the socket (readable and writable by this user only) and starts serving.
    // A socket file left behind by a simulator that died is replaced; one that a live
    // simulator serves, or a file that is not a socket, is left alone: false, with the
    // reason in `error`.
    bool Start(std::string& error);
    // Ends the connections, waits for the requests in progress (a read ends within a
    // tenth of a second once its driver has gone) and removes the socket.
    void Stop();

    void Plug(const std::shared_ptr<drv::BusDevice>& device) override;
    void Unplug(const std::shared_ptr<drv::BusDevice>& device) override;

    // Told when a driver connects (true) and when one goes (false), on the server's
    // thread. It must be quick.
    void SetConnectionObserver(std::function<void(bool connected)> observer);

    const std::string& Path() const { return path_; }
    bool HasDriver() const { return Drivers() > 0; }
    size_t Drivers() const;
    uint64_t Connections() const { return connections_.load(); }

  private:
    class Client;
    struct Entry {
        uint32_t id;
        std::shared_ptr<drv::BusDevice> device;
        std::vector<uint8_t> announcement;  // the encoded DeviceArrived
        std::string portPath;               // empty: the device names none
        const Client* holder = nullptr;     // the driver that uses the device, if one does
    };
    // A connection that has not greeted us yet: it becomes the driver once it does, so
    // that a mere probe of the socket never pushes the connected driver aside.
    struct Newcomer {
        std::shared_ptr<Client> client;
        drv::sock::FrameReader frames;
    };

    bool Bind(std::string& error);
    void ClosePipes();
    void Run();
    void Accept();
    void ReceiveFromNewcomer(size_t index);
    void Promote(size_t index);
    void ReceiveFromDriver(const std::shared_ptr<Client>& client);
    void HandleDriverFrames(const std::shared_ptr<Client>& client);
    bool Handle(const std::shared_ptr<Client>& client, drv::sock::Message message);
    void Dispatch(const std::shared_ptr<Client>& client,
                  std::function<drv::sock::Reply(const Client&)> work, uint32_t tag);
    void DropClient(const std::shared_ptr<Client>& client);
    void DropAllClients();
    // The device `id` for `client`, which takes hold of it when nobody holds it. `taken`
    // is set when another driver holds it.
    std::shared_ptr<drv::BusDevice> Claim(const Client& client, uint32_t id, bool& taken);
    void Notify(bool connected);

    std::string path_;
    int listenFd_ = -1;
    ino_t socketInode_ = 0;  // the socket file we made, to remove only that one
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int queuedRead_ = -1;  // a byte arrives when a driver's frames wait for room
    int queuedWrite_ = -1;
    std::thread thread_;
    std::atomic<uint64_t> connections_{0};

    // Guards the devices, the drivers and the announcements sent to them, so a driver
    // always hears of devices in the order they came and went.
    mutable std::mutex mutex_;
    std::vector<Entry> devices_;
    uint32_t nextId_ = 1;
    std::vector<std::shared_ptr<Client>> clients_;
    // Who holds each port: the device there now and whatever arrives there next.
    std::map<std::string, const Client*> portHolders_;
    std::function<void(bool)> observer_;

    // The server thread's own: the connections waiting to greet.
    std::vector<Newcomer> newcomers_;
    RequestPool pool_;
    // When the bytes being handled were read off their socket: a request's time counts
    // from there.
    std::chrono::steady_clock::time_point received_;
};

}  // namespace sim::cli
