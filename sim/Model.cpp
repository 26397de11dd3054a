/*
 * Simulates the projector's command side. Receive logs each packet, parses and decodes its frame,
 * and passes it to Handle. Handle applies the test faults and refuses commands the current mode
 * does not take. It then runs Execute for the effects on flash range, erase state and checksum,
 * and builds the answer frame. The returned Reaction says whether and when to leave the bus and in
 * which mode to return; Attached sets the mode when the device is back. One mutex guards all
 * state, and each public method takes it.
 */
#include "sim/Model.h"

#include "platform/clock/Clock.h"
#include "sim/FirmwareRelease.h"

namespace sim {
namespace {

// The log keeps the most recent commands; a long-running simulator must not grow
// without bound. A whole 4 MB firmware write fits.
constexpr size_t kLogLimit = 100000;

constexpr uint8_t kLead = 0x34;

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

std::array<uint8_t, 4> Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

bool Matches(const CommandFault& fault, Command command) {
    return !fault.command || *fault.command == command;
}

// Counts the command against the fault; true when this command is affected.
bool Consume(CommandFault& fault, Command command) {
    // Commands that do not match leave skip untouched. With skip 2 and count 1, the first two
    // matching commands pass, the third is affected, and none after that.
    if (fault.count == 0 || !Matches(fault, command)) {
        return false;
    }
    if (fault.skip > 0) {
        --fault.skip;
        return false;
    }
    if (fault.count != kForever) {
        --fault.count;
    }
    return true;
}

}  // namespace

const char* ModeName(Mode mode) {
    return mode == Mode::Bootloader ? "bootloader" : "application";
}

Model::Model(const ProjectorConfig& config)
    : config_(config), mode_(config.startMode), flash_(config.flash.chip, config.flash.fill) {}

Reaction Model::Receive(std::span<const uint8_t> bytes) {
    std::unique_lock lock(mutex_);
    LoggedCommand entry;
    // The index keeps rising while old entries drop off the log, so it stays unique.
    entry.index = counters_.commands++;
    entry.raw.assign(bytes.begin(), bytes.end());
    entry.mode = mode_;

    Reaction reaction;
    FrameError error = FrameError::None;
    const auto frame = ParseFrame(bytes, &error);
    if (!frame) {
        // A damaged packet is never answered: the host's read times out, so a
        // corrupted block cannot pass for an accepted one.
        entry.command = Command::Malformed;
        entry.name = CommandName(entry.command);
        entry.detail = FrameErrorName(error);
        ++counters_.malformed;
    } else {
        const DecodedCommand decoded = DecodeCommand(frame->payload);
        entry.command = decoded.command;
        entry.name = CommandName(decoded.command);
        entry.detail = DescribeCommand(decoded);
        reaction = Handle(*frame, decoded, entry);
    }
    log_.push_back(entry);
    // The log is capped at kLogLimit entries, with the oldest dropped first.
    if (log_.size() > kLogLimit) {
        log_.pop_front();
    }
    // The observer is copied under the lock and called after unlocking, so it runs without the
    // Model's lock held.
    const CommandObserver observer = observer_;
    lock.unlock();
    if (observer) {
        observer(entry);
    }
    return reaction;
}

bool Model::Accepts(Command command) const {
    // ReadStatus and EnterBootloader are taken in either mode; every other command must belong to
    // the current mode's set.
    switch (command) {
        case Command::ReadStatus:
        case Command::EnterBootloader:
            return true;
        case Command::ExitBootloader:
            return mode_ == Mode::Bootloader;
        default:
            break;
    }
    if (IsApplicationCommand(command)) {
        return mode_ == Mode::Application;
    }
    if (IsBootloaderCommand(command)) {
        return mode_ == Mode::Bootloader;
    }
    return false;
}

Reaction Model::Handle(const Frame& frame, const DecodedCommand& decoded, LoggedCommand& entry) {
    const Command command = decoded.command;
    // The ignore fault is counted before the mode check: an ignored command is never counted as
    // refused, and a refused one still uses up ignore's skips or counts.
    if (Consume(faults_.ignore, command)) {
        entry.detail += " (ignored)";
        return {};
    }
    if (!Accepts(command)) {
        entry.detail += " (refused)";
        ++counters_.refused;
        return {};
    }
    if (command == Command::WriteFlashBlock) {
        // Only accepted blocks count. The fault is cleared once it fires, so it detaches once per
        // SetFaults.
        ++blocksSinceFaults_;
        if (faults_.detachDuringWrite &&
            blocksSinceFaults_ == faults_.detachDuringWrite->afterBlock) {
            const DetachDuringWrite detach = *faults_.detachDuringWrite;
            faults_.detachDuringWrite.reset();
            return DetachNow(detach, decoded, entry);
        }
    }

    bool answer = true;
    Reaction reaction = Execute(decoded, answer);
    entry.executed = true;
    // When Execute suppresses the answer (ExitBootloader, an erase with no answer), loseAnswer is
    // not consumed. A lost answer still keeps the command's effect.
    if (!answer || Consume(faults_.loseAnswer, command)) {
        return reaction;
    }
    std::vector<uint8_t> payload = AnswerPayload(frame, decoded);
    // Consumed even for a two-byte acknowledgement, which stays as it is.
    if (Consume(faults_.shortenAnswer, command) && payload.size() > 2) {
        payload.resize(2);
    }
    std::vector<uint8_t> packet = BuildFrame(frame.kind, frame.sequence, payload);
    if (Consume(faults_.corruptChecksum, command)) {
        packet.back() = static_cast<uint8_t>(packet.back() ^ 0x5A);
    }
    // With no delayCommand set, every answer is delayed.
    if (faults_.delayMs > 0 && (!faults_.delayCommand || *faults_.delayCommand == command)) {
        reaction.answerDelayMs = faults_.delayMs;
    }
    reaction.answer = std::move(packet);
    entry.answered = true;
    ++counters_.answers;
    return reaction;
}

Reaction Model::DetachNow(const DetachDuringWrite& detach, const DecodedCommand& decoded,
                          LoggedCommand& entry) {
    // The block lands at the write position and advances it, as for a normal write; no answer is
    // built either way.
    if (detach.blockWritten) {
        WriteBlock(decoded.data);
        entry.executed = true;
    }
    entry.detail += detach.restarts ? " (restarted)" : " (detached)";
    if (detach.restarts) {
        // A restart clears address, size, write position, checksum and erase error; otherwise they
        // survive for the return.
        ResetBootloaderState();
    }
    Reaction reaction;
    reaction.leave = Leave::Now;
    // Without returnAfterMs, comeBackIn stays unset and the device stays off the bus.
    if (detach.returnAfterMs) {
        reaction.comeBackIn = detach.comeBackIn.value_or(mode_);
        reaction.awayMs = *detach.returnAfterMs;
    }
    return reaction;
}

Reaction Model::Execute(const DecodedCommand& decoded, bool& answer) {
    Reaction reaction;
    switch (decoded.command) {
        case Command::EnterBootloader:
            // In bootloader mode EnterBootloader only gets its acknowledgement.
            if (mode_ == Mode::Application) {
                reaction.leave = Leave::AfterAnswer;
                reaction.comeBackIn = Mode::Bootloader;
                reaction.awayMs = config_.timing.restartMs;
            }
            break;
        case Command::ExitBootloader:
            // The host reads no answer for this one: queueing one would leave it to be
            // taken as the answer of the next command.
            answer = false;
            reaction.leave = Leave::AfterAnswer;
            if (!faults_.staysAwayAfterReset) {
                reaction.comeBackIn = Mode::Application;
            }
            reaction.awayMs = config_.timing.restartMs;
            // Nothing here sets it back, so otherReleaseAfterReset applies from the first
            // ExitBootloader on.
            leftBootloader_ = true;
            break;
        case Command::StartChecksum:
            StartChecksum();
            break;
        case Command::SetAddress:
            range_.address = decoded.value;
            range_.writePosition = decoded.value;
            break;
        case Command::SetSize:
            range_.size = decoded.value;
            // This also rewinds the position: after SetAddress 0x10000 and two 64-byte blocks
            // (position 0x10080), SetSize puts the next block back at 0x10000.
            range_.writePosition = range_.address;
            break;
        case Command::EraseSector:
            answer = Erase();
            break;
        case Command::WriteFlashBlock:
            WriteBlock(decoded.data);
            break;
        default:
            break;  // queries: the answer is all they do
    }
    return reaction;
}

bool Model::Erase() {
    // Each erase clears the last error first, so one good erase makes the status ready again.
    eraseError_ = false;
    // The sector holding range_.address is erased; range_.size plays no part.
    const auto sector = flash_.SectorContaining(range_.address);
    if (!sector) {
        // An address beyond the chip erases nothing; the status tells the host so.
        eraseError_ = true;
        return true;
    }
    const auto& failing = faults_.failingErase;
    // SetFaults resets failedEraseAttempts_. With attempts 2, the first two erases of that sector
    // fail and the third works; other sectors are untouched.
    if (failing && failing->sector == *sector && failedEraseAttempts_ < failing->attempts) {
        ++failedEraseAttempts_;
        if (failing->how == EraseFailure::NoAnswer) {
            return false;
        }
        eraseError_ = true;
        return true;
    }
    flash_.EraseSector(*sector);
    erased_.push_back(*sector);
    ++counters_.sectorsErased;
    return true;
}

void Model::WriteBlock(std::span<const uint8_t> data) {
    // Bytes past the chip are counted apart, but the position moves by the whole block.
    const size_t landed = flash_.Program(range_.writePosition, data);
    counters_.bytesProgrammed += landed;
    counters_.bytesBeyondChip += data.size() - landed;
    range_.writePosition += static_cast<uint32_t>(data.size());
    ++counters_.blocksWritten;
}

void Model::StartChecksum() {
    checksum_ = flash_.Sum(range_.address, range_.size);
    // The bootloader status reads not ready until this time; a busy time of 0 makes it ready at
    // once.
    checksumReadyAtMs_ = plat::NowMs() + config_.timing.checksumBusyMs;
    ++counters_.checksumRuns;
}

uint32_t Model::RegisterValue(uint8_t reg) const {
    switch (reg) {
        case 0x0C:
            return config_.flash.firstWord;
        case 0x0D:
            return faults_.unsupportedChip ? kChipUnsupported : config_.flash.chip;
        case 0x00:
            return checksum_;
        default:
            return 0;
    }
}

std::array<uint8_t, 4> Model::ParameterValue(uint8_t parameter) const {
    const Information& info = config_.information;
    switch (parameter) {
        case 0x71:
            return ReleaseLocked();
        case 0x6B:
            return info.configuration;
        case 0x6A:
            // Each version query fills only the first byte.
            return {info.version[0], 0, 0, 0};
        case 0x6C:
            return {info.version[2], 0, 0, 0};
        case 0x6D:
            return {info.version[3], 0, 0, 0};
        case 0x66:
            return Le32(info.unitLife);
        case 0x90:
            return Le32(info.logoAddress);
        default:
            return {0, 0, 0, 0};
    }
}

// Answer layouts (byte numbers count from the kind byte of the answer packet):
//   status:      34 00 02 hi lo          -> status word in bytes 8 (high) and 9 (low)
//   register:    34 03 0A 00 15 rr 00 00 v0 v1 v2 v3 -> value in bytes 13..16, LSB first
//   parameter:   34 05 v0 v1 v2 v3       -> value in bytes 7..10
//   resolution:  34 02 wl wh hl hh       -> width in bytes 7-8, height in 9-10, LSB first
//   acknowledge: 34 op
std::vector<uint8_t> Model::AnswerPayload(const Frame& frame, const DecodedCommand& decoded) const {
    // The answer echoes the request's operation byte, or 0 for a one-byte payload.
    const uint8_t op = frame.payload.size() > 1 ? frame.payload[1] : 0;
    std::vector<uint8_t> payload = {kLead, op};
    switch (decoded.command) {
        case Command::ReadStatus: {
            const uint16_t status = StatusWordLocked();
            payload.insert(payload.end(), {0x02, static_cast<uint8_t>(status >> 8),
                                           static_cast<uint8_t>(status & 0xFF)});
            break;
        }
        case Command::ReadFlashType:
        case Command::ReadFlashChecksum:
        case Command::ReadFlashRegister:
            // Register answers repeat the request payload, then two zero bytes, then the value LSB
            // first.
            payload.assign(frame.payload.begin(), frame.payload.end());
            payload.insert(payload.end(), {0x00, 0x00});
            PutLe32(payload, RegisterValue(decoded.parameter));
            break;
        case Command::ReadReleaseDate:
        case Command::ReadConfig:
        case Command::ReadVersion:
        case Command::ReadUnitLife:
        case Command::ReadLogoAddress: {
            const auto value = ParameterValue(decoded.parameter);
            payload.insert(payload.end(), value.begin(), value.end());
            break;
        }
        case Command::ReadResolution: {
            const Information& info = config_.information;
            payload.insert(
                payload.end(),
                {static_cast<uint8_t>(info.width & 0xFF), static_cast<uint8_t>(info.width >> 8),
                 static_cast<uint8_t>(info.height & 0xFF), static_cast<uint8_t>(info.height >> 8)});
            break;
        }
        default:
            break;
    }
    return payload;
}

uint16_t Model::StatusWordLocked() const {
    if (mode_ == Mode::Application) {
        // The 0x7616 model's application reports 0 where the others report 8.
        return config_.identity.productId == kModel7616 ? kStatusNotReady : kStatusApplicationReady;
    }
    // In bootloader mode, an erase error keeps the status not ready until the next erase command.
    if (faults_.statusNeverReady || eraseError_ || plat::NowMs() < checksumReadyAtMs_) {
        return kStatusNotReady;
    }
    return kStatusBootloaderReady;
}

void Model::ResetBootloaderState() {
    range_ = {};
    checksum_ = 0;
    checksumReadyAtMs_ = 0;
    eraseError_ = false;
}

void Model::Attached(Mode mode) {
    std::lock_guard lock(mutex_);
    // A return in the same mode, as after a pulled cable, keeps range and checksum.
    if (mode != mode_) {
        ResetBootloaderState();
    }
    mode_ = mode;
    ++counters_.attaches;
}

void Model::Detached() {
    std::lock_guard lock(mutex_);
    ++counters_.detaches;
}

Mode Model::CurrentMode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

uint16_t Model::StatusWord() const {
    std::lock_guard lock(mutex_);
    return StatusWordLocked();
}

UsbDescriptors Model::Descriptors() const {
    std::lock_guard lock(mutex_);
    return BuildDescriptors(config_.identity, mode_);
}

ProjectorConfig Model::Config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void Model::SetInformation(const Information& information) {
    std::lock_guard lock(mutex_);
    config_.information = information;
}

void Model::SetFaults(const Faults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
    // Also restarts the block count for detachDuringWrite and the failed-erase count.
    blocksSinceFaults_ = 0;
    failedEraseAttempts_ = 0;
}

Faults Model::CurrentFaults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::vector<uint8_t> Model::ReadFlash(uint32_t offset, uint32_t size) const {
    std::lock_guard lock(mutex_);
    return flash_.Read(offset, size);
}

std::vector<uint8_t> Model::FlashContents() const {
    std::lock_guard lock(mutex_);
    return flash_.Contents();
}

std::array<uint8_t, 4> Model::ReportedRelease() const {
    std::lock_guard lock(mutex_);
    return ReleaseLocked();
}

std::array<uint8_t, 4> Model::ReleaseLocked() const {
    // The release of the firmware in the flash; the configured one stands for firmware the
    // simulation does not hold as an image.
    std::array<uint8_t, 4> release =
        FirmwareRelease(flash_, config_.identity.productId == kModel7616)
            .value_or(config_.information.release);
    if (faults_.otherReleaseAfterReset && leftBootloader_) {
        // The revision byte wraps from 255 to 0.
        ++release[3];
    }
    return release;
}

uint32_t Model::FlashSize() const {
    std::lock_guard lock(mutex_);
    return flash_.Size();
}

uint32_t Model::FlashSum(uint32_t offset, uint32_t size) const {
    std::lock_guard lock(mutex_);
    return flash_.Sum(offset, size);
}

std::optional<size_t> Model::SectorContaining(uint32_t offset) const {
    std::lock_guard lock(mutex_);
    return flash_.SectorContaining(offset);
}

uint32_t Model::SectorStart(size_t index) const {
    std::lock_guard lock(mutex_);
    return flash_.SectorStart(index);
}

void Model::LoadFlash(uint32_t offset, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    flash_.Load(offset, data);
}

std::vector<size_t> Model::ErasedSectors() const {
    std::lock_guard lock(mutex_);
    return erased_;
}

FlashRange Model::Range() const {
    std::lock_guard lock(mutex_);
    return range_;
}

std::vector<LoggedCommand> Model::CommandLog() const {
    std::lock_guard lock(mutex_);
    // Oldest entry first.
    return {log_.begin(), log_.end()};
}

void Model::ClearCommandLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void Model::SetCommandObserver(CommandObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

Counters Model::Counts() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

}  // namespace sim
