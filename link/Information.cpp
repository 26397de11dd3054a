#include "link/Information.h"

namespace lnk {
namespace {

// Every value starts at answer byte 7 (after 34 and the answered parameter).
constexpr size_t kValueAt = 7;

// A valid answer whose payload reaches answer byte `lastByte`; an answer that failed its
// check has length 0 and carries nothing.
bool Carries(const QueryAnswer& answer, size_t lastByte) {
    return kHeaderSize + PayloadLength(answer) > lastByte;
}

uint32_t Le16(const QueryAnswer& a, size_t at) {
    return static_cast<uint32_t>(a[at] | (a[at + 1] << 8));
}

uint32_t Le32(const QueryAnswer& a, size_t at) {
    return Le16(a, at) | (Le16(a, at + 2) << 16);
}

// The answer of one query when the transaction succeeded and it reaches `lastByte`.
std::optional<QueryAnswer> Answered(const std::array<uint8_t, 4>& selector, size_t lastByte,
                                    uint32_t& status) {
    QueryAnswer answer{};
    status = SendQuery(selector, answer);
    if (status != 0 || !Carries(answer, lastByte)) {
        return std::nullopt;
    }
    return answer;
}

std::optional<InfoRecord> AnsweredRecord(const std::array<uint8_t, 4>& selector) {
    uint32_t status = 0;
    const std::optional<QueryAnswer> a = Answered(selector, kValueAt + 3, status);
    if (!a) {
        return std::nullopt;
    }
    return InfoRecord{(*a)[kValueAt], (*a)[kValueAt + 1], (*a)[kValueAt + 2], (*a)[kValueAt + 3]};
}

std::optional<uint32_t> AnsweredNumber(const std::array<uint8_t, 4>& selector, uint32_t& status) {
    const std::optional<QueryAnswer> a = Answered(selector, kValueAt + 3, status);
    if (!a) {
        return std::nullopt;
    }
    return Le32(*a, kValueAt);
}

// One byte from each of four queries: all four must answer.
std::optional<InfoRecord> AnsweredVersion() {
    InfoRecord record{};
    bool answered = true;
    for (size_t i = 0; i < kVersionParameters.size(); ++i) {
        uint32_t status = 0;
        const std::optional<QueryAnswer> a =
            Answered({0x05, 0x02, 0x02, kVersionParameters[i]}, kValueAt, status);
        answered = answered && a.has_value();
        record[i] = a ? (*a)[kValueAt] : 0;
    }
    return answered ? std::optional<InfoRecord>(record) : std::nullopt;
}

std::optional<Resolution> AnsweredResolution() {
    uint32_t status = 0;
    const std::optional<QueryAnswer> a = Answered(kResolutionQuery, kValueAt + 3, status);
    if (!a) {
        return std::nullopt;
    }
    // Low byte first, unlike the status word.
    return Resolution{Le16(*a, kValueAt), Le16(*a, kValueAt + 2)};
}

}  // namespace

Information QueryInformation() {
    Information info;
    info.config = AnsweredRecord(kConfigQuery);
    info.version = AnsweredVersion();
    info.release = AnsweredRecord(kReleaseQuery);
    uint32_t logoStatus = 0;
    info.logoAddress = AnsweredNumber(kLogoAddressQuery, logoStatus);
    if (logoStatus == 0) {
        uint32_t lifeStatus = 0;
        info.unitLife = AnsweredNumber(kUnitLifeQuery, lifeStatus);
    }
    info.resolution = AnsweredResolution();
    return info;
}

}  // namespace lnk
