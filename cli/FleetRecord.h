#pragma once
// One projector of a fleet as `list` and `info --all` show it: where it is plugged in, its
// serial, mode, release, model and logo address, as a row of a table or a JSON object.
// What was not asked or not answered is unknown: "-" in the table, null in JSON.
#include <optional>
#include <string>
#include <vector>

#include "cli/Output.h"
#include "cli/ProjectorList.h"

namespace cli {

struct FleetRecord {
    std::string port;
    std::optional<std::string> serial;   // named only in the bootloader
    std::string mode;                    // "application" or "ostrel"; empty: unknown
    std::optional<std::string> release;  // "2007/03/01C"
    std::optional<std::string> model;    // the product id as --model takes it ("5010")
    std::optional<uint32_t> logoAddress;
    std::string error;  // why the projector could not be asked (info --all)
};

// Port paths in the order a person reads them: "sim-2" before "sim-10", "1-4.2" before
// "1-4.10".
bool PortBefore(const std::string& a, const std::string& b);

// What a listing knows without talking to the projector: no release, no logo address.
FleetRecord RecordOfListed(const ListedProjector& projector);
// From the document of `info --json` for the projector at `port`.
FleetRecord RecordOfFacts(const std::string& port, const Json& facts);

// The table: a header, then one row per projector.
std::vector<std::string> FleetTable(const std::vector<FleetRecord>& records);
// The record's fields (port, serial, mode, release, model, logo_address).
Json FleetFields(const FleetRecord& record);

}  // namespace cli
