// The simulator's server against any bytes a driver may send after its greeting: it
// answers, refuses or hangs up, and every frame it sends back is a valid message that
// answers a request of this driver.
//
// One server with one device serves every input; each input is one driver that greets,
// sends the input, and closes its sending side.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/ScratchFolder.h"
#include "platform/drv/Bus.h"
#include "platform/drv/DrvStatus.h"
#include "platform/drv/SocketProtocol.h"
#include "sim/cli/SocketServer.h"

namespace {

namespace sock = drv::sock;

// A device that answers at once: reads get their length of bytes, writes are taken.
class QuickDevice final : public drv::BusDevice {
  public:
    std::vector<uint8_t> DeviceDescriptor() override {
        return {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x01, 0x15, 0x10, 0x50, 0, 1, 1, 2, 0, 1};
    }
    std::vector<uint8_t> ConfigurationDescriptor() override {
        return {9, 2, 32, 0, 1,    1, 0,  0x80, 50, 9, 4, 0,    0, 2,  0xFF, 0,
                0, 0, 7,  5, 0x01, 2, 64, 0,    0,  7, 5, 0x81, 2, 64, 0,    0};
    }
    uint32_t SetInterface(uint32_t interfaceNumber, uint32_t) override {
        return interfaceNumber == 0 ? drv::kSuccess : drv::kInvalidParameter;
    }
    uint32_t Transfer(uint32_t, uint32_t pipe, bool read, uint8_t* buffer, uint32_t length,
                      uint32_t* done, const uint8_t*, uint32_t) override {
        if (read && length > 0) {
            std::memset(buffer, static_cast<int>(pipe), length);
        }
        *done = length;
        return pipe > 0x81 ? drv::kInvalidPipeNumber : drv::kSuccess;
    }
};

sim::cli::SocketServer& Server() {
    static sim::cli::SocketServer* server = [] {
        // Never destroyed: its threads may still run while the process ends.
        auto* made =
            new sim::cli::SocketServer(fuzzing::ScratchFolder("ostrel-fuzz-sock") + "/s.sock");
        std::string error;
        if (!made->Start(error)) {
            std::abort();
        }
        made->Plug(std::make_shared<QuickDevice>());
        return made;
    }();
    return *server;
}

// Tags of the requests in `bytes` that decode, as far as they are whole frames.
std::vector<uint32_t> RequestTags(std::span<const uint8_t> bytes) {
    sock::FrameReader frames;
    frames.Append(bytes);
    std::vector<uint32_t> tags;
    while (auto body = frames.Next()) {
        const auto message = sock::Decode(*body);
        if (const auto* transfer = message ? std::get_if<sock::Transfer>(&*message) : nullptr) {
            tags.push_back(transfer->tag);
        } else if (const auto* set =
                       message ? std::get_if<sock::SetInterface>(&*message) : nullptr) {
            tags.push_back(set->tag);
        }
    }
    return tags;
}

// Everything the server sends until it closes the connection. libFuzzer's time-out alarm
// interrupts the waits now and then: an interrupted wait or read is simply done again.
std::vector<uint8_t> ReadToEnd(int fd) {
    std::vector<uint8_t> received;
    uint8_t chunk[16 * 1024];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, 1000);
        if (ready < 0 && errno != EINTR) {
            std::abort();
        }
        if (ready <= 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::abort();  // the server neither answered nor hung up
            }
            continue;
        }
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return received;
        }
        received.insert(received.end(), chunk, chunk + got);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = sock::ConnectToSimulator(Server().Path());
    if (fd < 0) {
        std::abort();
    }
    std::vector<uint8_t> sent = sock::Encode(sock::Hello{});
    sent.insert(sent.end(), data, data + size);
    sock::SendAll(fd, sent);
    ::shutdown(fd, SHUT_WR);
    const std::vector<uint8_t> received = ReadToEnd(fd);
    ::close(fd);

    const std::vector<uint32_t> asked = RequestTags(std::span(data, size));
    sock::FrameReader frames;
    frames.Append(received);
    while (auto body = frames.Next()) {
        const auto message = sock::Decode(*body);
        if (!message || std::holds_alternative<sock::Transfer>(*message) ||
            std::holds_alternative<sock::SetInterface>(*message)) {
            std::abort();
        }
        const auto* reply = std::get_if<sock::Reply>(&*message);
        if (reply != nullptr && std::find(asked.begin(), asked.end(), reply->tag) == asked.end()) {
            std::abort();
        }
    }
    if (frames.Broken()) {
        std::abort();
    }
    return 0;
}
