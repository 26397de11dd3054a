/*
 * Builds fleet rows from two sources and shows them as text or JSON. RecordOfListed uses only what
 * a device listing tells; RecordOfFacts reads an `info --json` document and keeps an error when it
 * holds no identity. FleetTable pads each column to its widest cell, header included, and appends
 * a record's error after its row. FleetFields gives null wherever the record has no value.
 * PortBefore orders port paths, comparing digit runs as numbers.
 */
#include "cli/FleetRecord.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "link/Commands.h"

namespace cli {
namespace {

std::string Model(uint16_t productId) {
    char text[8];
    // Four lowercase hex digits with leading zeros: product id 0x5010 gives "5010".
    std::snprintf(text, sizeof text, "%04x", productId);
    return text;
}

template <typename T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::string OrDash(const std::optional<std::string>& text) {
    // An empty serial or release counts as unknown, the same as a missing one.
    return text && !text->empty() ? *text : "-";
}

std::vector<std::string> Cells(const FleetRecord& r) {
    return {r.port.empty() ? "-" : r.port,
            OrDash(r.serial),
            r.mode.empty() ? "-" : r.mode,
            OrDash(r.release),
            OrDash(r.model),
            r.logoAddress ? Hex(*r.logoAddress, 8) : "-"};
}

}  // namespace

bool PortBefore(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            // Both sides sit on a digit, so the whole digit run of each is taken and compared as a
            // number.
            const size_t endA = a.find_first_not_of("0123456789", i);
            const size_t endB = b.find_first_not_of("0123456789", j);
            const std::string numberA = a.substr(i, endA - i);
            const std::string numberB = b.substr(j, endB - j);
            // Without leading zeros, the longer number is the larger.
            if (numberA.size() != numberB.size() || numberA != numberB) {
                // Runs of equal length compare as text, which for digits is numeric order: "sim-2"
                // against "sim-10" compares one digit with two, so "sim-2" comes first.
                return numberA.size() != numberB.size() ? numberA.size() < numberB.size()
                                                        : numberA < numberB;
            }
            // npos means the digit run reached the end of the string.
            i = endA == std::string::npos ? a.size() : endA;
            j = endB == std::string::npos ? b.size() : endB;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // All compared parts were equal, so the string with less left over comes first: a prefix sorts
    // before its longer forms, and equal strings are not before each other.
    return a.size() - i < b.size() - j;
}

FleetRecord RecordOfListed(const ListedProjector& projector) {
    FleetRecord record;
    record.port = projector.Location();
    // The serial is kept only for a projector listed in ostrel mode, and never when it is empty.
    if (projector.OstrelMode() && !projector.serial.empty()) {
        record.serial = projector.serial;
    }
    record.mode = projector.OstrelMode() ? "ostrel" : "application";
    record.model = Model(projector.productId);
    return record;
}

FleetRecord RecordOfFacts(const std::string& port, const Json& facts) {
    FleetRecord record;
    record.port = port;
    const Json identity = facts.value("identity", Json::object());
    const Json information = facts.value("information", Json());
    // No identity means the facts could not be read: the document's error, or a generic text, is
    // all the row shows besides its port.
    if (identity.empty()) {
        record.error = facts.value("error", "the projector's facts could not be read");
        return record;
    }
    record.mode = identity.value("mode", "");
    const std::string serial = identity.value("serial", "");
    if (!serial.empty()) {
        record.serial = serial;
    }
    if (identity.contains("product_id") && identity["product_id"].is_number()) {
        record.model = Model(identity["product_id"].get<uint16_t>());
    }
    if (information.is_object()) {
        if (information["release"].is_string()) {
            record.release = information["release"].get<std::string>();
        }
        // The link's stand-in for an answer that failed its check is no address.
        if (information["logo_address"].is_number() &&
            information["logo_address"].get<uint32_t>() != lnk::kUnknownLogoAddress) {
            record.logoAddress = information["logo_address"].get<uint32_t>();
        }
    }
    return record;
}

std::vector<std::string> FleetTable(const std::vector<FleetRecord>& records) {
    std::vector<std::vector<std::string>> rows{
        {"port", "serial", "mode", "release", "model", "logo"}};
    for (const FleetRecord& record : records) {
        rows.push_back(Cells(record));
    }
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    std::vector<std::string> lines;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (size_t i = 0; i < rows[r].size(); ++i) {
            const bool last = i + 1 == rows[r].size();
            line += last ? rows[r][i]
                         : rows[r][i] + std::string(widths[i] - rows[r][i].size() + 2, ' ');
        }
        // Row r of the table is record r-1, because row 0 is the header.
        if (r > 0 && !records[r - 1].error.empty()) {
            line += "  (" + records[r - 1].error + ")";
        }
        lines.push_back(line);
    }
    return lines;
}

Json FleetFields(const FleetRecord& r) {
    return {{"port", r.port},
            {"serial", OrNull(r.serial)},
            {"mode", r.mode.empty() ? Json(nullptr) : Json(r.mode)},
            {"release", OrNull(r.release)},
            {"model", OrNull(r.model)},
            {"logo_address", OrNull(r.logoAddress)}};
}

}  // namespace cli
