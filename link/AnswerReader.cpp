#include "link/AnswerReader.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <span>
#include <vector>

#include "link/CommandPacket.h"
#include "link/DriverTrace.h"
#include "link/UsbConnection.h"
#include "platform/drv/DrvStatus.h"

namespace lnk {
namespace {

// A command of one kind waiting for its answer, and an answer the other kind's reader
// took from the pipe for it.
struct Awaited {
    bool active = false;
    uint8_t sequence = 0;
    std::vector<uint8_t> kept;
};

std::mutex readerLock;  // one reader of the IN pipe at a time
std::mutex awaitedLock;
std::array<Awaited, 2> awaited;

size_t IndexOf(TransactionKind kind) {
    return kind == TransactionKind::HexCommand ? 0 : 1;
}

TransactionKind Other(TransactionKind kind) {
    return kind == TransactionKind::HexCommand ? TransactionKind::Packet
                                               : TransactionKind::HexCommand;
}

// Whether the bytes are a whole answer whose checksum holds, so that its sequence number
// can be believed.
bool Framed(const uint8_t* bytes, uint32_t count) {
    std::array<uint8_t, kPacketSize> scratch{};
    return count <= kPacketSize && CheckAnswer({bytes, count}, scratch);
}

bool TakeKept(TransactionKind kind, uint8_t sequence, uint8_t* buffer, uint32_t* received) {
    std::lock_guard lock(awaitedLock);
    Awaited& mine = awaited[IndexOf(kind)];
    if (mine.kept.empty() || mine.kept[1] != sequence) {
        return false;
    }
    std::copy(mine.kept.begin(), mine.kept.end(), buffer);
    *received = static_cast<uint32_t>(mine.kept.size());
    mine.kept.clear();
    return true;
}

// Keeps an answer that belongs to the other kind's command in progress.
bool KeepForOther(TransactionKind kind, const uint8_t* bytes, uint32_t count) {
    std::lock_guard lock(awaitedLock);
    Awaited& other = awaited[IndexOf(Other(kind))];
    if (!other.active || other.sequence != bytes[1]) {
        return false;
    }
    other.kept.assign(bytes, bytes + count);
    return true;
}

}  // namespace

void AwaitAnswer(TransactionKind kind, uint8_t sequence) {
    std::lock_guard lock(awaitedLock);
    awaited[IndexOf(kind)] = Awaited{true, sequence, {}};
}

void AnswerDone(TransactionKind kind) {
    std::lock_guard lock(awaitedLock);
    awaited[IndexOf(kind)] = Awaited{};
}

uint32_t ReadAnswer(TransactionKind kind, uint8_t sequence, uint8_t* buffer, uint32_t* received) {
    std::lock_guard reader(readerLock);
    if (TakeKept(kind, sequence, buffer, received)) {
        return drv::kSuccess;
    }
    for (int passed = 0; passed < kStaleAnswerLimit; ++passed) {
        const uint32_t status = USBReadPipe(kReadPipe, buffer, received);
        if (status != drv::kSuccess || !Framed(buffer, *received) || buffer[1] == sequence) {
            return status;
        }
        if (KeepForOther(kind, buffer, *received)) {
            continue;
        }
        DriverTraceF("\nReadAnswer: read past the answer to seq %u (awaiting seq %u)\n", buffer[1],
                     sequence);
    }
    // A pipe that never stops giving other commands' answers gives none for this one.
    *received = 0;
    return drv::kOperationFailed;
}

}  // namespace lnk
