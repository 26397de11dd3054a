#pragma once
// What the attached projector answered to the information queries. A value is kept only
// when its query was answered with it: a failed or refused transaction, an answer that
// failed its check, and an answer too short to carry the value all leave it unknown,
// never a zero or a default.
#include <array>
#include <cstdint>
#include <optional>

#include "link/CommandPacket.h"
#include "link/Commands.h"

namespace lnk {

// Parameter queries: 04 seq 00 05 00 34 and four selector bytes.
constexpr std::array<uint8_t, 4> kResolutionQuery{0x02, 0x04, 0x06, 0x4E};
constexpr std::array<uint8_t, 4> kReleaseQuery{0x05, 0x02, 0x02, 0x71};
constexpr std::array<uint8_t, 4> kConfigQuery{0x05, 0x02, 0x02, 0x6B};
constexpr std::array<uint8_t, 4> kUnitLifeQuery{0x05, 0x02, 0x02, 0x66};
constexpr std::array<uint8_t, 4> kLogoAddressQuery{0x05, 0x02, 0x02, 0x90};
constexpr std::array<uint8_t, 4> kVersionParameters{0x6A, 0x6B, 0x6C, 0x6D};

// The display's size in pixels.
struct Resolution {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Resolution&) const = default;
};

struct Information {
    std::optional<InfoRecord> config;
    std::optional<InfoRecord> version;
    std::optional<InfoRecord> release;
    std::optional<uint32_t> logoAddress;  // a device address
    std::optional<uint32_t> unitLife;     // minutes of use
    std::optional<Resolution> resolution;
};

// Sends the seven queries in the monitor's order: configuration, version (four queries),
// release, logo address, unit life (only when the logo address's transaction succeeded),
// resolution.
Information QueryInformation();

using QueryAnswer = std::array<uint8_t, kPacketSize>;
// One parameter query (04 seq 00 05 00 34 and the four selector bytes) into a cleared
// answer buffer; returns the transaction status.
uint32_t SendQuery(const std::array<uint8_t, 4>& selector, QueryAnswer& answer);

}  // namespace lnk
