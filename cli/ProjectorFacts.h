#pragma once
// What the attached projector says about itself, gathered as the window gathers it for
// its connection monitor: the identity on attach and, for a projector in its normal mode,
// the seven information queries. Texts are the window's lines; values are kept as well.
#include <cstdint>
#include <optional>
#include <string>

#include "cli/Output.h"
#include "link/Commands.h"

namespace cli {

struct ProjectorIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t interfaceNumber = 0;
    uint16_t serialIndex = 0;
    bool ostrelMode = false;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string description;  // from the `.USB` file, trailing blanks removed
};

// Each value is what the projector answered, unset when its query was not answered
// (a failed transaction, an answer that failed its check or was too short): unknown, and
// null in JSON, never a zero.
struct ProjectorInformation {
    std::optional<lnk::InfoRecord> config;
    std::optional<lnk::InfoRecord> version;
    std::optional<lnk::InfoRecord> release;
    std::optional<uint32_t> logoAddress;
    bool logoUsable = false;  // the flash job could write a logo there
    std::optional<uint32_t> lifeMinutes;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    // Queries that got no answer, by name, for a warning.
    std::string failedQueries;
};

struct ProjectorFacts {
    ProjectorIdentity identity;
    // Only for a projector in its normal mode: one in Ostrel mode is not queried.
    std::optional<ProjectorInformation> information;

    bool Model7616() const { return identity.productId == 0x7616; }
};

// The identity of the attached projector (link open and attached).
ProjectorIdentity ReadIdentity();
// Runs the information queries on the attached projector.
ProjectorInformation ReadInformation(bool model7616);
// Both, the queries only in normal mode (the window asks a projector in Ostrel mode nothing).
ProjectorFacts ReadFacts();

// The window's lines in the window's order, and the same as named JSON fields.
std::vector<std::string> FactLines(const ProjectorFacts& facts);
Json FactsDocument(const ProjectorFacts& facts);
// Why the release the projector answered is no date ("month 13"); nothing for a date or
// an unanswered release. Its text is shown as answered all the same.
std::optional<std::string> ReleaseWarning(const ProjectorInformation& info);

}  // namespace cli
