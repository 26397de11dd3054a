/*
 * Wraps one open libusb handle as a BusDevice. Transfer sends pipe 0 to a control transfer built
 * from an 8-byte setup packet. Any other pipe is checked against the endpoint map and its
 * direction, then goes out as an interrupt or bulk transfer. Interfaces are claimed on first use
 * through Claim, which records them in a mutex-guarded set so that the destructor releases exactly
 * those. Once MarkGone has set gone_, new requests return kDeviceNotFound.
 */
#include "platform/drv/LibusbDevice.h"

#include <algorithm>
#include <limits>

#include "platform/drv/DrvStatus.h"
#include "platform/drv/LibusbStatus.h"

namespace drv {

// Returns nullptr when libusb_init fails, so callers must check. The constructor is private, so
// plain new is used in place of make_shared.
std::shared_ptr<LibusbContext> LibusbContext::Create() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        return nullptr;
    }
    return std::shared_ptr<LibusbContext>(new LibusbContext(context));
}

// This runs when the last shared owner lets go, and every LibusbDevice holds one, so libusb_exit
// comes only after all their handles are closed.
LibusbContext::~LibusbContext() {
    libusb_exit(context_);
}

LibusbDevice::LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle,
                           std::vector<uint8_t> deviceDescriptor,
                           std::vector<uint8_t> configuration,
                           std::map<uint8_t, LibusbEndpoint> endpoints, std::string name,
                           std::string portPath, std::string serial)
    : context_(std::move(context)),
      handle_(handle),
      deviceDescriptor_(std::move(deviceDescriptor)),
      configuration_(std::move(configuration)),
      endpoints_(std::move(endpoints)),
      name_(std::move(name)),
      portPath_(std::move(portPath)),
      serial_(std::move(serial)) {}

LibusbDevice::~LibusbDevice() {
    // Releasing hands a detached kernel driver its interface back; a device that has
    // gone has nothing left to release.
    if (!gone_) {
        for (uint8_t interfaceNumber : claimed_) {
            libusb_release_interface(handle_, interfaceNumber);
        }
    }
    // The handle is closed even when gone_ is set. Members are destroyed after this body runs, so
    // context_ still keeps the context alive during this call.
    libusb_close(handle_);
}

uint32_t LibusbDevice::Claim(uint8_t interfaceNumber) {
    // Lets concurrent transfers claim an interface only once; a repeated claim returns kSuccess
    // without calling libusb.
    std::lock_guard lock(claimMutex_);
    if (claimed_.count(interfaceNumber) != 0) {
        return kSuccess;
    }
    const int result = libusb_claim_interface(handle_, interfaceNumber);
    if (result != LIBUSB_SUCCESS) {
        return StatusFromLibusb(result);
    }
    claimed_.insert(interfaceNumber);
    return kSuccess;
}

uint32_t LibusbDevice::SetInterface(uint32_t interfaceNumber, uint32_t alternateSetting) {
    if (gone_) {
        return kDeviceNotFound;
    }
    // Descriptor interface numbers and alternate settings are single bytes, so wider values are
    // refused before the narrowing casts.
    if (interfaceNumber > std::numeric_limits<uint8_t>::max() ||
        alternateSetting > std::numeric_limits<uint8_t>::max()) {
        return kInvalidParameter;
    }
    // libusb changes the alternate setting only on a claimed interface, so the claim comes first.
    const uint32_t claimed = Claim(static_cast<uint8_t>(interfaceNumber));
    if (claimed != kSuccess) {
        return claimed;
    }
    return StatusFromLibusb(libusb_set_interface_alt_setting(
        handle_, static_cast<int>(interfaceNumber), static_cast<int>(alternateSetting)));
}

uint32_t LibusbDevice::Transfer(uint32_t /*interfaceNumber*/, uint32_t pipe, bool read,
                                uint8_t* buffer, uint32_t length, uint32_t* done,
                                const uint8_t* setup, uint32_t timeoutMs) {
    *done = 0;
    if (gone_) {
        return kDeviceNotFound;
    }
    const unsigned int timeout = LibusbTimeout(timeoutMs);
    // Pipe 0 is the default control pipe and needs the setup packet; done stays 0 on every early
    // return.
    if (pipe == 0) {
        if (setup == nullptr) {
            return kInvalidParameter;
        }
        return Control(buffer, length, done, setup, timeout);
    }
    const auto found = endpoints_.find(static_cast<uint8_t>(pipe));
    // The high bit of an endpoint address marks IN, so 0x81 passes only with read true and 0x02
    // only with read false. A pipe above 0xFF is refused even when its low byte names a known
    // endpoint.
    if (pipe > 0xFF || found == endpoints_.end() || ((pipe & 0x80) != 0) != read) {
        return kInvalidPipeNumber;
    }
    return Pipe(found->second, static_cast<uint8_t>(pipe), buffer, length, done, timeout);
}

uint32_t LibusbDevice::Control(uint8_t* buffer, uint32_t length, uint32_t* done,
                               const uint8_t* setup, unsigned int timeout) {
    // Setup fields are little-endian, so bytes 02 01 give 0x0102; setup[0] and setup[1] pass
    // through as request type and request.
    const uint16_t value = static_cast<uint16_t>(setup[2] | (setup[3] << 8));
    const uint16_t index = static_cast<uint16_t>(setup[4] | (setup[5] << 8));
    // With wanted 255 and a buffer of 18 bytes, 18 bytes are asked for; size never exceeds 65535
    // because wanted is 16 bits.
    const uint16_t wanted = static_cast<uint16_t>(setup[6] | (setup[7] << 8));
    // Never move more than the caller's buffer holds, whatever the setup packet asks.
    const auto size = static_cast<uint16_t>(std::min<uint32_t>(wanted, length));
    const int result =
        libusb_control_transfer(handle_, setup[0], setup[1], value, index, buffer, size, timeout);
    if (result < 0) {
        return StatusFromLibusb(result);
    }
    *done = static_cast<uint32_t>(result);
    return kSuccess;
}

uint32_t LibusbDevice::Pipe(const LibusbEndpoint& endpoint, uint8_t address, uint8_t* buffer,
                            uint32_t length, uint32_t* done, unsigned int timeout) {
    const uint32_t claimed = Claim(endpoint.interfaceNumber);
    if (claimed != kSuccess) {
        return claimed;
    }
    // libusb takes an int length, so lengths above INT_MAX are capped instead of wrapping
    // negative.
    const int size = static_cast<int>(std::min<uint32_t>(length, std::numeric_limits<int>::max()));
    int moved = 0;
    const int result =
        endpoint.transferType == LIBUSB_TRANSFER_TYPE_INTERRUPT
            ? libusb_interrupt_transfer(handle_, address, buffer, size, &moved, timeout)
            : libusb_bulk_transfer(handle_, address, buffer, size, &moved, timeout);
    *done = static_cast<uint32_t>(std::max(moved, 0));
    if (result == LIBUSB_ERROR_PIPE) {
        // A halted endpoint stays halted until the host clears it: clear it now so
        // that the next transaction on the pipe can go through.
        libusb_clear_halt(handle_, address);
    }
    // done carries what moved even when the status is an error such as a time-out.
    return StatusFromLibusb(result);
}

}  // namespace drv
