/*
 * Turns protocol messages into length-prefixed frames and back, and opens the simulator's socket.
 * Encode has ByteWriter write a type byte and then the fields of one message, all little-endian,
 * and Frame puts the body's length in front of it. On the way back, FrameReader cuts whole bodies
 * out of the received bytes, and Decode has ByteReader check every field against the limits in
 * SocketProtocol.h, refusing the body if anything is out of range or left over. ConnectToSimulator
 * reaches the peer only when both the socket file and the serving process belong to this user.
 */
#include "platform/drv/SocketProtocol.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace drv::sock {
namespace {

// Builds a message body in memory; multi-byte values go out least significant byte first, so
// U32(0x12345678) appends 78 56 34 12.
class ByteWriter {
  public:
    void U8(uint8_t value) { bytes_.push_back(value); }
    void U16(uint16_t value) {
        U8(static_cast<uint8_t>(value));
        U8(static_cast<uint8_t>(value >> 8));
    }
    void U32(uint32_t value) {
        U16(static_cast<uint16_t>(value));
        U16(static_cast<uint16_t>(value >> 16));
    }
    void U64(uint64_t value) {
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    void Bytes(std::span<const uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }

    // The body with its length prefix in front.
    std::vector<uint8_t> Frame() const {
        // The prefix counts only the body, so a 3-byte body becomes 03 00 00 00 followed by those
        // 3 bytes.
        ByteWriter frame;
        frame.U32(static_cast<uint32_t>(bytes_.size()));
        frame.Bytes(bytes_);
        return frame.bytes_;
    }

  private:
    std::vector<uint8_t> bytes_;
};

// Reads fields off a body; any read past the end marks the body as bad.
class ByteReader {
  public:
    // The span must stay valid for as long as the reader is used, because the bytes are not
    // copied.
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t U8() {
        // A failed read returns 0 and leaves position_ where it was, so later reads also fail and
        // ok_ stays false.
        if (position_ + 1 > bytes_.size()) {
            ok_ = false;
            return 0;
        }
        return bytes_[position_++];
    }
    uint16_t U16() {
        const uint16_t low = U8();
        return static_cast<uint16_t>(low | (U8() << 8));
    }
    uint32_t U32() {
        const uint32_t low = U16();
        return low | (static_cast<uint32_t>(U16()) << 16);
    }
    uint64_t U64() {
        const uint64_t low = U32();
        return low | (static_cast<uint64_t>(U32()) << 32);
    }
    bool Flag() {
        const uint8_t value = U8();
        // Any byte other than 0 or 1 makes the whole body invalid.
        ok_ = ok_ && value <= 1;
        return value == 1;
    }
    std::vector<uint8_t> Bytes(size_t count) {
        // Written this way so it cannot overflow: position_ never passes bytes_.size(), so the
        // subtraction is the count of bytes still unread.
        if (count > bytes_.size() - position_) {
            ok_ = false;
            return {};
        }
        std::vector<uint8_t> data(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                                  bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
        position_ += count;
        return data;
    }
    std::string Text(size_t limit) {
        // Text is a 16-bit length and then that many bytes, each of which must be printable ASCII
        // (0x20 to 0x7E), with no more than `limit` of them.
        const std::vector<uint8_t> bytes = Bytes(U16());
        ok_ = ok_ && bytes.size() <= limit &&
              std::all_of(bytes.begin(), bytes.end(),
                          [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
        return {bytes.begin(), bytes.end()};
    }
    bool AtEnd() const { return position_ == bytes_.size(); }
    void Require(bool condition) { ok_ = ok_ && condition; }
    // Every field read and nothing left over.
    bool Complete() const { return ok_ && position_ == bytes_.size(); }

  private:
    // ok_ is sticky: once any check fails it stays false, and Complete() then rejects the body.
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    bool ok_ = true;
};

// ---- Encoding, one function per message ----

void Put(ByteWriter& w, const Hello& m) {
    w.U8(static_cast<uint8_t>(Type::Hello));
    w.U32(m.magic);
    w.U16(m.version);
}

// portPath and serial are always written; Take reads them only when bytes remain after the
// configuration.
void Put(ByteWriter& w, const DeviceArrived& m) {
    w.U8(static_cast<uint8_t>(Type::DeviceArrived));
    w.U32(m.device);
    w.U16(static_cast<uint16_t>(m.deviceDescriptor.size()));
    w.Bytes(m.deviceDescriptor);
    w.U16(static_cast<uint16_t>(m.configuration.size()));
    w.Bytes(m.configuration);
    // Each text is written the way ByteReader::Text reads it: a 16-bit length, then the raw
    // characters.
    for (const std::string* text : {&m.portPath, &m.serial}) {
        w.U16(static_cast<uint16_t>(text->size()));
        w.Bytes(std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
    }
}

void Put(ByteWriter& w, const DeviceLeft& m) {
    w.U8(static_cast<uint8_t>(Type::DeviceLeft));
    w.U32(m.device);
}

void Put(ByteWriter& w, const SetInterface& m) {
    w.U8(static_cast<uint8_t>(Type::SetInterface));
    w.U32(m.tag);
    w.U32(m.device);
    w.U32(m.interfaceNumber);
    w.U32(m.alternateSetting);
}

void Put(ByteWriter& w, const Transfer& m) {
    w.U8(static_cast<uint8_t>(Type::Transfer));
    w.U32(m.tag);
    w.U32(m.device);
    w.U32(m.interfaceNumber);
    w.U32(m.pipe);
    w.U8(m.read ? 1 : 0);
    w.U32(m.length);
    // The flag is followed by 8 bytes every time, all zero when there is no setup packet, so the
    // fields after it always start at the same offset.
    w.U8(m.setup ? 1 : 0);
    w.Bytes(m.setup.value_or(std::array<uint8_t, 8>{}));
    w.U32(m.timeoutMs);
    w.U32(static_cast<uint32_t>(m.out.size()));
    w.Bytes(m.out);
    w.U64(m.sentNs);
}

void Put(ByteWriter& w, const Reply& m) {
    w.U8(static_cast<uint8_t>(Type::Reply));
    w.U32(m.tag);
    w.U32(m.status);
    w.U32(m.done);
    w.U32(static_cast<uint32_t>(m.in.size()));
    w.Bytes(m.in);
}

void Put(ByteWriter& w, const Refused& m) {
    w.U8(static_cast<uint8_t>(Type::Refused));
    w.U16(static_cast<uint16_t>(m.reason.size()));
    w.Bytes(std::span(reinterpret_cast<const uint8_t*>(m.reason.data()), m.reason.size()));
}

// ---- Decoding: every field checked against what the other side may send ----

bool IsDeviceDescriptor(const std::vector<uint8_t>& d) {
    // Byte 0 of the descriptor is its own length and byte 1 its type, which must be 1; anything
    // but exactly kDeviceDescriptorSize bytes is refused.
    return d.size() == kDeviceDescriptorSize && d[0] == kDeviceDescriptorSize && d[1] == 1;
}

bool IsConfigurationHeader(const std::vector<uint8_t>& c) {
    // Bytes 2 and 3 hold the configuration's total length and must match the size received: 0x20
    // 0x00 requires exactly 32 bytes.
    return c.size() >= 9 && c.size() <= kMaxConfiguration && c[0] >= 9 && c[1] == 2 &&
           static_cast<size_t>(c[2] | (c[3] << 8)) == c.size();
}

// Each case reads every field before checking any of them, so a failed check only marks the reader
// bad and never changes how far it reads.
Message Take(ByteReader& r, Type type) {
    switch (type) {
        case Type::Hello: {
            Hello m;
            m.magic = r.U32();
            m.version = r.U16();
            r.Require(m.magic == kMagic && m.version == kVersion);
            return m;
        }
        case Type::DeviceArrived: {
            DeviceArrived m;
            m.device = r.U32();
            m.deviceDescriptor = r.Bytes(r.U16());
            m.configuration = r.Bytes(r.U16());
            // The two texts are optional: a body that ends right after the configuration is still
            // valid, and both strings stay empty.
            if (!r.AtEnd()) {
                m.portPath = r.Text(kMaxPortPath);
                m.serial = r.Text(kMaxSerial);
            }
            r.Require(m.device != 0 && IsDeviceDescriptor(m.deviceDescriptor) &&
                      IsConfigurationHeader(m.configuration));
            return m;
        }
        case Type::DeviceLeft: {
            DeviceLeft m;
            m.device = r.U32();
            r.Require(m.device != 0);
            return m;
        }
        case Type::SetInterface: {
            SetInterface m;
            m.tag = r.U32();
            m.device = r.U32();
            m.interfaceNumber = r.U32();
            m.alternateSetting = r.U32();
            r.Require(m.tag != 0 && m.interfaceNumber <= 0xFF && m.alternateSetting <= 0xFF);
            return m;
        }
        case Type::Transfer: {
            Transfer m;
            m.tag = r.U32();
            m.device = r.U32();
            m.interfaceNumber = r.U32();
            m.pipe = r.U32();
            m.read = r.Flag();
            m.length = r.U32();
            const bool hasSetup = r.Flag();
            // All 8 setup bytes are read whatever the flag says, to match the layout Put writes.
            const std::vector<uint8_t> setup = r.Bytes(8);
            if (hasSetup && setup.size() == 8) {
                m.setup.emplace();
                std::memcpy(m.setup->data(), setup.data(), 8);
            }
            m.timeoutMs = r.U32();
            const uint32_t outLength = r.U32();
            // Reads must carry no out data and writes must carry exactly `length` bytes; with
            // length 16 and read false, outLength must be 16.
            r.Require(m.tag != 0 && m.interfaceNumber <= 0xFF && m.pipe <= 0xFF &&
                      m.length <= kMaxData && outLength == (m.read ? 0 : m.length));
            // Even when the check above has failed, the length is capped at kMaxData, so no read
            // is asked for more than that.
            m.out = r.Bytes(std::min(outLength, kMaxData));
            m.sentNs = r.U64();
            return m;
        }
        case Type::Reply: {
            Reply m;
            m.tag = r.U32();
            m.status = r.U32();
            m.done = r.U32();
            const uint32_t inLength = r.U32();
            r.Require(m.tag != 0 && inLength <= kMaxData);
            m.in = r.Bytes(std::min(inLength, kMaxData));
            return m;
        }
        case Type::Refused:
            return Refused{r.Text(kMaxReason)};
    }
    // A type byte inside the accepted range that matches none of the cases lands here and is
    // rejected.
    r.Require(false);
    return Hello{};
}

}  // namespace

std::vector<uint8_t> Encode(const Message& message) {
    ByteWriter writer;
    // std::visit picks the Put overload that matches the message's type.
    std::visit([&](const auto& m) { Put(writer, m); }, message);
    return writer.Frame();
}

std::optional<Message> Decode(std::span<const uint8_t> body) {
    ByteReader reader(body);
    const uint8_t type = reader.U8();
    // A type byte outside Hello..Refused is rejected before any field is read.
    if (type < static_cast<uint8_t>(Type::Hello) || type > static_cast<uint8_t>(Type::Refused)) {
        return std::nullopt;
    }
    Message message = Take(reader, static_cast<Type>(type));
    // Fields that fail their checks and bytes left at the end both give nullopt.
    if (!reader.Complete()) {
        return std::nullopt;
    }
    return message;
}

// ---- FrameReader ----

void FrameReader::Append(std::span<const uint8_t> bytes) {
    // A broken stream ignores all later bytes; it does not recover.
    if (broken_) {
        return;
    }
    // Drop what was handed out before the buffer grows again.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > kMaxBody) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<uint8_t>> FrameReader::Next() {
    // Fewer than 4 unread bytes means the length prefix itself has not fully arrived yet.
    if (broken_ || buffer_.size() - start_ < 4) {
        return std::nullopt;
    }
    const uint8_t* p = buffer_.data() + start_;
    const uint32_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    // A zero or oversized length breaks the stream for good, because no frame boundary can be
    // found after it.
    if (length == 0 || length > kMaxBody) {
        broken_ = true;
        buffer_.clear();
        start_ = 0;
        return std::nullopt;
    }
    // An incomplete body stays in the buffer. With 10 unread bytes and length 5, 4 + 5 fit, so the
    // body is returned and start_ moves on by 9.
    if (buffer_.size() - start_ - 4 < length) {
        return std::nullopt;
    }
    std::vector<uint8_t> body(p + 4, p + 4 + length);
    start_ += 4 + length;
    return body;
}

// ---- The socket ----

std::string DefaultSocketPath() {
    // An empty OSTREL_SIM_SOCKET is ignored, and XDG_RUNTIME_DIR is used only when it is an
    // absolute path; otherwise the path falls back to /tmp with this user's uid in the name.
    if (const char* path = std::getenv("OSTREL_SIM_SOCKET"); path != nullptr && *path != '\0') {
        return path;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime == '/') {
        return std::string(runtime) + "/ostrel-sim.sock";
    }
    return "/tmp/ostrel-sim-" + std::to_string(::getuid()) + ".sock";
}

bool SendAll(int fd, std::span<const uint8_t> bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer give an error here rather than a SIGPIPE signal.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A send of 0 bytes counts as failure, so the loop cannot spin forever.
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool PeerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // SO_PEERCRED reports the credentials of the process at the other end; if they cannot be read,
    // the peer counts as someone else.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    return credentials.uid == ::getuid();
}

namespace {

// Why we do not talk to what stands at `path`; empty when it is a socket of ours (or
// nothing at all).
std::string Refusal(const std::string& path) {
    struct stat info {};
    // lstat does not follow symbolic links, so a link at the path is reported as not a socket.
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    if (!S_ISSOCK(info.st_mode)) {
        return path + " is not a socket";
    }
    if (info.st_uid != ::getuid()) {
        return path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    }
    return {};
}

}  // namespace

int ConnectToSimulator(const std::string& path, std::string* refusal) {
    if (refusal != nullptr) {
        refusal->clear();
    }
    sockaddr_un address{};
    // sun_path needs room for the terminating zero, which the zero-filled address supplies.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return -1;
    }
    // In a shared folder such as /tmp another user could have put a socket of their
    // own, or any file, at our path: talk only to a socket of ours, served by a
    // process of ours.
    if (std::string why = Refusal(path); !why.empty()) {
        if (refusal != nullptr) {
            *refusal = std::move(why);
        }
        return -1;
    }
    // Non-blocking, so that a listener that takes no connection (its queue is full
    // because it is stopped) is met with "try again", never with a wait.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    // The file check can pass while some other process is serving the socket, so the process
    // behind the connection is checked as well.
    const bool peerTrusted = result == 0 && PeerIsThisUser(fd);
    if (result == 0 && !peerTrusted && refusal != nullptr) {
        *refusal = path + " is served by a process of another user";
    }
    // Once connected, the descriptor is set back to blocking, so SendAll and the reads that follow
    // wait for data. Any failure closes it and returns -1.
    if (!peerTrusted || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace drv::sock
