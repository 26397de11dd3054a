#include "sim/cli/SocketServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "platform/clock/Clock.h"
#include "platform/drv/DrvStatus.h"
#include "sim/cli/Latency.h"

namespace sim::cli {

namespace sock = drv::sock;

namespace {

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return address;
}

// Whether a simulator answers at `path` right now.
bool SomeoneListens(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_un address = AddressOf(path);
    const bool listens =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listens;
}

// A read waits on its device in slices of this much real time, so that a read of a
// driver that left ends within one slice.
constexpr auto kReadSlice = std::chrono::milliseconds(100);

uint32_t ReadSliceMs() {
    return static_cast<uint32_t>(
        std::max(1.0, static_cast<double>(kReadSlice.count()) * plat::ClockSpeed()));
}

// When a transfer's time starts: when its driver says it sent it, if that is before it
// was read off the socket (a driver's word cannot make a request arrive later) and within
// a minute of it (nor a time so far back that the arithmetic on it would overflow).
std::chrono::steady_clock::time_point Arrival(const sock::Transfer& request,
                                              std::chrono::steady_clock::time_point received) {
    constexpr auto kLongestInTransit = std::chrono::minutes(1);
    const auto receivedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(received.time_since_epoch()).count();
    if (request.sentNs == 0 || request.sentNs >= static_cast<uint64_t>(receivedNs)) {
        return received;
    }
    const auto inTransit = std::chrono::nanoseconds(static_cast<int64_t>(
        std::min<uint64_t>(static_cast<uint64_t>(receivedNs) - request.sentNs,
                           std::chrono::nanoseconds(kLongestInTransit).count())));
    return received - std::chrono::duration_cast<std::chrono::steady_clock::duration>(inTransit);
}

// Runs a transfer. A read goes in slices, each ending with nothing read when nothing
// came, until it moves data, fails otherwise, uses up its own time-out, or `gone` says
// that the driver that asked has left.
sock::Reply RunTransfer(drv::BusDevice* device, const sock::Transfer& request,
                        const std::function<bool()>& gone) {
    sock::Reply reply;
    reply.tag = request.tag;
    if (device == nullptr) {
        reply.status = drv::kDeviceNotFound;
        return reply;
    }
    std::vector<uint8_t> buffer = request.read ? std::vector<uint8_t>(request.length) : request.out;
    const uint8_t* setup = request.setup ? request.setup->data() : nullptr;
    uint32_t done = 0;
    if (!request.read) {
        reply.status = device->Transfer(request.interfaceNumber, request.pipe, false, buffer.data(),
                                        request.length, &done, setup, request.timeoutMs);
    } else {
        uint32_t left = request.timeoutMs;  // 0: no limit
        while (true) {
            const uint32_t slice = left == 0 ? ReadSliceMs() : std::min(left, ReadSliceMs());
            reply.status = device->Transfer(request.interfaceNumber, request.pipe, true,
                                            buffer.data(), request.length, &done, setup, slice);
            if (reply.status != drv::kTimeout || done != 0 || left == slice) {
                break;
            }
            left = left == 0 ? 0 : left - slice;
            if (gone()) {
                reply.status = drv::kCancelled;
                break;
            }
        }
    }
    // Never report more than was asked for, whatever the device says.
    reply.done = std::min(done, request.length);
    if (request.read) {
        buffer.resize(reply.done);
        reply.in = std::move(buffer);
    }
    return reply;
}

}  // namespace

// One connected driver. Sends come from the server thread (announcements) and from
// request threads (replies); they go out one frame at a time, in the order they were
// queued. A send never waits: what the socket does not take at once stays queued for
// the server thread, and a driver whose queue outgrows kMaxQueuedBytes has stopped
// reading and is sent away.
class SocketServer::Client {
  public:
    Client(int fd, std::function<void()> queued) : fd_(fd), queued_(std::move(queued)) {}
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int Socket() const { return fd_; }
    // True once the connection has ended: requests still running for it may give up.
    bool Closed() const { return fd_ < 0; }
    // The stream the driver sends; the server thread's own.
    sock::FrameReader& Frames() { return frames_; }

    void Send(std::span<const uint8_t> frame) {
        bool waiting = false;
        {
            std::lock_guard lock(sendMutex_);
            if (fd_ < 0 || broken_) {
                return;
            }
            if (queuedBytes_ + frame.size() > kMaxQueuedBytes) {
                Break();  // the server thread drops it when it sees the end
                return;
            }
            outbox_.emplace_back(frame.begin(), frame.end());
            queuedBytes_ += frame.size();
            SendQueuedLocked();
            waiting = !outbox_.empty();
        }
        if (waiting && queued_) {
            queued_();  // the server thread watches for room on this socket from now on
        }
    }

    // Whether frames wait for room on the socket.
    bool Waiting() {
        std::lock_guard lock(sendMutex_);
        return !outbox_.empty() && !broken_;
    }
    // Sends what the socket takes now (the server thread, when there is room).
    void Flush() {
        std::lock_guard lock(sendMutex_);
        SendQueuedLocked();
    }

    void Close() {
        std::lock_guard lock(sendMutex_);
        outbox_.clear();
        if (const int fd = fd_.exchange(-1); fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

  private:
    void Break() {
        broken_ = true;
        outbox_.clear();
        queuedBytes_ = 0;
        ::shutdown(fd_, SHUT_RDWR);
    }

    void SendQueuedLocked() {
        while (!outbox_.empty() && fd_ >= 0 && !broken_) {
            const std::vector<uint8_t>& front = outbox_.front();
            const ssize_t sent = ::send(fd_, front.data() + frontSent_, front.size() - frontSent_,
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;  // no room now: the rest waits in the queue
            }
            if (sent <= 0) {
                Break();
                return;
            }
            frontSent_ += static_cast<size_t>(sent);
            if (frontSent_ == front.size()) {
                queuedBytes_ -= front.size();
                outbox_.pop_front();
                frontSent_ = 0;
            }
        }
    }

    std::mutex sendMutex_;  // the queue; guards closing the descriptor
    std::atomic<int> fd_;
    std::function<void()> queued_;
    std::deque<std::vector<uint8_t>> outbox_;
    size_t frontSent_ = 0;    // bytes of the first frame already sent
    size_t queuedBytes_ = 0;  // bytes of the frames in the queue
    bool broken_ = false;     // sent away: the rest is dropped
    sock::FrameReader frames_;
};

SocketServer::SocketServer(std::string path) : path_(std::move(path)) {}

SocketServer::~SocketServer() {
    Stop();
}

bool SocketServer::Start(std::string& error) {
    if (thread_.joinable()) {
        return true;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        ClosePipes();
        return false;
    }
    queuedRead_ = ends[0];
    queuedWrite_ = ends[1];
    if (!Bind(error)) {
        ClosePipes();
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool SocketServer::Bind(std::string& error) {
    if (path_.empty() || path_.size() >= sizeof(sockaddr_un::sun_path)) {
        error = "socket path is empty or too long: " + path_;
        return false;
    }
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
            error = path_ + (S_ISSOCK(info.st_mode) ? " is a socket of another user (uid " +
                                                          std::to_string(info.st_uid) + ")"
                                                    : " exists and is not a socket");
            return false;
        }
        if (SomeoneListens(path_)) {
            error = "another simulator is already serving " + path_;
            return false;
        }
        ::unlink(path_.c_str());  // left behind by a simulator that died
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(path_);
    // Nobody can connect before listen(), so tightening the file's mode between bind
    // and listen leaves no window for another user.
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path_.c_str(), S_IRUSR | S_IWUSR) != 0 || ::lstat(path_.c_str(), &info) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        error = "cannot serve on " + path_ + ": " + std::strerror(errno);
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        return false;
    }
    socketInode_ = info.st_ino;
    return true;
}

void SocketServer::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &wake, 1);
    thread_.join();
    DropAllClients();
    newcomers_.clear();
    pool_.Stop();
    ::close(listenFd_);
    listenFd_ = -1;
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_ino == socketInode_) {
        ::unlink(path_.c_str());
    }
    ClosePipes();
}

void SocketServer::ClosePipes() {
    for (int* fd : {&wakeRead_, &wakeWrite_, &queuedRead_, &queuedWrite_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void SocketServer::Plug(const std::shared_ptr<drv::BusDevice>& device) {
    if (!device) {
        return;
    }
    sock::DeviceArrived arrived;
    arrived.deviceDescriptor = device->DeviceDescriptor();
    arrived.configuration = device->ConfigurationDescriptor();
    arrived.portPath = device->PortPath();
    arrived.serial = device->SerialNumber();
    std::lock_guard lock(mutex_);
    if (devices_.size() >= sock::kMaxDevices ||
        std::any_of(devices_.begin(), devices_.end(),
                    [&](const Entry& e) { return e.device == device; })) {
        return;  // drivers would hang up on one device too many
    }
    arrived.device = nextId_++;
    if (nextId_ == 0) {
        nextId_ = 1;
    }
    const auto held = portHolders_.find(arrived.portPath);
    const Client* holder =
        arrived.portPath.empty() || held == portHolders_.end() ? nullptr : held->second;
    devices_.push_back(
        Entry{arrived.device, device, sock::Encode(arrived), arrived.portPath, holder});
    for (const auto& client : clients_) {
        client->Send(devices_.back().announcement);
    }
}

void SocketServer::Unplug(const std::shared_ptr<drv::BusDevice>& device) {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(devices_.begin(), devices_.end(),
                              [&](const Entry& e) { return e.device == device; });
    if (found == devices_.end()) {
        return;
    }
    const uint32_t id = found->id;
    devices_.erase(found);
    const auto left = sock::Encode(sock::DeviceLeft{id});
    for (const auto& client : clients_) {
        client->Send(left);
    }
}

void SocketServer::SetConnectionObserver(std::function<void(bool)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

size_t SocketServer::Drivers() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

// ---- The server thread ----

void SocketServer::Run() {
    while (true) {
        std::vector<std::shared_ptr<Client>> drivers;
        {
            std::lock_guard lock(mutex_);
            drivers = clients_;
        }
        // Room on a socket is watched for while frames wait for it.
        const auto events = [](Client& client) -> short {
            return static_cast<short>(POLLIN | (client.Waiting() ? POLLOUT : 0));
        };
        std::vector<pollfd> watched = {
            {wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {queuedRead_, POLLIN, 0}};
        constexpr size_t kFirstPeer = 3;
        for (const auto& driver : drivers) {
            watched.push_back({driver->Socket(), events(*driver), 0});  // -1 (closed) is skipped
        }
        for (const Newcomer& newcomer : newcomers_) {
            watched.push_back({newcomer.client->Socket(), events(*newcomer.client), 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (watched[0].revents != 0) {
            break;
        }
        if (watched[2].revents != 0) {
            char drained[64];
            while (::read(queuedRead_, drained, sizeof drained) > 0) {
            }
        }
        constexpr short kIncoming = POLLIN | POLLHUP | POLLERR | POLLNVAL;
        for (size_t i = 0; i < drivers.size(); ++i) {
            const short revents = watched[kFirstPeer + i].revents;
            if ((revents & POLLOUT) != 0) {
                drivers[i]->Flush();
            }
            if ((revents & kIncoming) != 0) {
                ReceiveFromDriver(drivers[i]);
            }
        }
        // From the back, so that a newcomer leaving the list moves none still to visit.
        const size_t firstNewcomer = kFirstPeer + drivers.size();
        for (size_t i = newcomers_.size(); i-- > 0;) {
            const short revents = watched[firstNewcomer + i].revents;
            if ((revents & POLLOUT) != 0) {
                newcomers_[i].client->Flush();
            }
            if ((revents & kIncoming) != 0) {
                ReceiveFromNewcomer(i);
            }
        }
        if (watched[1].revents != 0) {
            Accept();
        }
    }
}

namespace {

// Reads what has arrived on `client` into `frames`. False when the peer has gone.
bool ReadInto(int fd, sock::FrameReader& frames) {
    uint8_t chunk[16 * 1024];
    ssize_t got;
    do {
        got = ::recv(fd, chunk, sizeof chunk, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return false;
    }
    frames.Append(std::span(chunk, static_cast<size_t>(got)));
    return true;
}

}  // namespace

void SocketServer::Accept() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (!sock::PeerIsThisUser(fd)) {
        ::close(fd);
        return;
    }
    if (newcomers_.size() >= kMaxNewcomers) {
        newcomers_.erase(newcomers_.begin());
    }
    auto client = std::make_shared<Client>(fd, [this] {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(queuedWrite_, &wake, 1);
    });
    client->Send(sock::Encode(sock::Hello{}));
    newcomers_.push_back(Newcomer{std::move(client), {}});
}

void SocketServer::ReceiveFromNewcomer(size_t index) {
    Newcomer& newcomer = newcomers_[index];
    received_ = std::chrono::steady_clock::now();
    if (!ReadInto(newcomer.client->Socket(), newcomer.frames)) {
        newcomers_.erase(newcomers_.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    const auto body = newcomer.frames.Next();
    if (!body) {
        if (newcomer.frames.Broken()) {
            newcomers_.erase(newcomers_.begin() + static_cast<std::ptrdiff_t>(index));
        }
        return;  // the greeting has not arrived in full yet
    }
    const auto message = sock::Decode(*body);
    if (message && std::holds_alternative<sock::Hello>(*message)) {
        Promote(index);
    } else {
        newcomers_.erase(newcomers_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void SocketServer::Promote(size_t index) {
    Newcomer newcomer = std::move(newcomers_[index]);
    newcomers_.erase(newcomers_.begin() + static_cast<std::ptrdiff_t>(index));
    const std::shared_ptr<Client> client = newcomer.client;
    {
        std::lock_guard lock(mutex_);
        if (clients_.size() >= kMaxDrivers) {
            // Told why before it is closed, so that its user reads more than "no projector".
            client->Send(sock::Encode(
                sock::Refused{"the simulator serves " + std::to_string(kMaxDrivers) +
                              " programs already, the most it serves at once; end one of them"}));
            return;  // closed as it goes
        }
        client->Frames() = std::move(newcomer.frames);
        clients_.push_back(client);
        for (const Entry& entry : devices_) {
            client->Send(entry.announcement);
        }
    }
    ++connections_;
    Notify(true);
    HandleDriverFrames(client);  // requests that came right behind the greeting
}

void SocketServer::ReceiveFromDriver(const std::shared_ptr<Client>& client) {
    received_ = std::chrono::steady_clock::now();
    if (!ReadInto(client->Socket(), client->Frames())) {
        DropClient(client);
        return;
    }
    HandleDriverFrames(client);
}

void SocketServer::HandleDriverFrames(const std::shared_ptr<Client>& client) {
    while (auto body = client->Frames().Next()) {
        auto message = sock::Decode(*body);
        if (!message || !Handle(client, std::move(*message))) {
            DropClient(client);
            return;
        }
    }
    if (client->Frames().Broken()) {
        DropClient(client);
    }
}

bool SocketServer::Handle(const std::shared_ptr<Client>& client, sock::Message message) {
    uint32_t tag = 0;
    uint32_t id = 0;
    if (const auto* request = std::get_if<sock::SetInterface>(&message)) {
        tag = request->tag;
        id = request->device;
    } else if (const auto* transfer = std::get_if<sock::Transfer>(&message)) {
        tag = transfer->tag;
        id = transfer->device;
    } else {
        return false;  // drivers send nothing else after their greeting
    }
    bool taken = false;
    auto device = Claim(*client, id, taken);
    if (taken) {
        sock::Reply reply;
        reply.tag = tag;
        reply.status = drv::kTryAgain;  // as for a USB interface another program claimed
        client->Send(sock::Encode(reply));
        return true;
    }
    if (auto* transfer = std::get_if<sock::Transfer>(&message)) {
        Dispatch(
            client,
            [device, r = std::move(*transfer),
             arrived = Arrival(*transfer, received_)](const Client& asker) {
                RequestArrived(arrived);
                return RunTransfer(device.get(), r, [&asker] { return asker.Closed(); });
            },
            tag);
        return true;
    }
    const sock::SetInterface r = std::get<sock::SetInterface>(message);
    Dispatch(
        client,
        [device, r, arrived = received_](const Client&) {
            RequestArrived(arrived);
            sock::Reply reply;
            reply.tag = r.tag;
            reply.status = device ? device->SetInterface(r.interfaceNumber, r.alternateSetting)
                                  : drv::kDeviceNotFound;
            return reply;
        },
        tag);
    return true;
}

void SocketServer::Dispatch(const std::shared_ptr<Client>& client,
                            std::function<sock::Reply(const Client&)> work, uint32_t tag) {
    if (pool_.Busy(client.get()) >= kMaxRequestsInFlight) {
        sock::Reply busy;
        busy.tag = tag;
        busy.status = drv::kInsufficientResources;
        client->Send(sock::Encode(busy));
        return;
    }
    pool_.Run(client.get(), [client, work = std::move(work)] {
        // A driver that left meanwhile gets nothing: its socket is closed.
        client->Send(sock::Encode(work(*client)));
    });
}

void SocketServer::DropClient(const std::shared_ptr<Client>& client) {
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find(clients_.begin(), clients_.end(), client);
        if (found == clients_.end()) {
            return;
        }
        clients_.erase(found);
        for (Entry& entry : devices_) {
            if (entry.holder == client.get()) {
                entry.holder = nullptr;  // let go: another program may use it now
            }
        }
        std::erase_if(portHolders_, [&](const auto& held) { return held.second == client.get(); });
    }
    client->Close();
    // Its requests end with it (a read within one slice), before anything else is
    // served: a read left waiting would take an answer meant for the next driver.
    pool_.AwaitOwner(client.get());
    Notify(false);
}

void SocketServer::DropAllClients() {
    std::vector<std::shared_ptr<Client>> drivers;
    {
        std::lock_guard lock(mutex_);
        drivers = clients_;
    }
    for (const auto& client : drivers) {
        DropClient(client);
    }
}

std::shared_ptr<drv::BusDevice> SocketServer::Claim(const Client& client, uint32_t id,
                                                    bool& taken) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : devices_) {
        if (entry.id == id) {
            if (entry.holder == nullptr) {
                entry.holder = &client;
                if (!entry.portPath.empty()) {
                    portHolders_[entry.portPath] = &client;
                }
            }
            taken = entry.holder != &client;
            return taken ? nullptr : entry.device;
        }
    }
    taken = false;
    return nullptr;
}

void SocketServer::Notify(bool connected) {
    std::function<void(bool)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer) {
        observer(connected);
    }
}

}  // namespace sim::cli
