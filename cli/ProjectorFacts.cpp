/*
 * Gathers and formats what the attached projector reports. ReadFacts copies the identity from the
 * link's attach state and, only when the serial index is 0, runs the information queries, noting
 * by name each query that went unanswered. FactLines and FactsDocument then render the same facts
 * as the window's text lines and as JSON. Both use LogoLineOf and ResolutionOf, so they agree on
 * whether a logo line exists and whether a resolution is known. ReadInformation writes the link's
 * model flag before it queries and expects a projector already attached.
 */
#include "cli/ProjectorFacts.h"

#include "domain/firmware/FirmwareImage.h"
#include "domain/info/InfoText.h"
#include "link/Information.h"
#include "link/LinkState.h"

namespace cli {
namespace {

// The window takes a 0x7616 projector's logo address at its word (Ostrel's rule).
constexpr bool kTrustModel7616LogoAddress = true;

// When no character is non-blank, find_last_not_of gives npos, npos + 1 wraps to 0 and everything
// is erased, so an empty or all-blank text comes back empty.
std::string WithoutTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// An unanswered record gives JSON null rather than an empty array. Otherwise the first `count`
// bytes are each taken as 0..255 or, with `asSigned`, reinterpreted as a signed byte, so 0xFF
// becomes -1.
Json Numbers(const std::optional<lnk::InfoRecord>& record, size_t count, bool asSigned) {
    if (!record) {
        return nullptr;
    }
    Json values = Json::array();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = (*record)[i];
        values.push_back(asSigned ? static_cast<int>(static_cast<int8_t>(byte)) : byte);
    }
    return values;
}

// Appends `name` only when the value is unset, comma-separated: an unanswered version, then unit
// life, gives "version, unit life".
template <typename T>
void NoteUnanswered(const std::optional<T>& value, const char* name, std::string& failed) {
    if (!value) {
        failed += (failed.empty() ? "" : ", ") + std::string(name);
    }
}

template <typename T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Width and height come from one answer, but either one missing makes the resolution unknown.
std::optional<lnk::Resolution> ResolutionOf(const ProjectorInformation& info) {
    if (!info.width || !info.height) {
        return std::nullopt;
    }
    return lnk::Resolution{*info.width, *info.height};
}

// The window's logo line: the address when the job can use it, "unknown" when none was
// answered, no line for an address the job cannot use.
std::optional<std::string> LogoLineOf(const ProjectorInformation& info) {
    // A usable address gives its line. No address gives the line for nullopt, the "unknown" one;
    // logoUsable is then false, so the ternary passes nullopt. An answered but unusable address
    // falls through to no line.
    if (info.logoUsable || !info.logoAddress) {
        return shell::LogoLine(info.logoUsable ? info.logoAddress : std::nullopt);
    }
    return std::nullopt;
}

Json InformationDocument(const ProjectorInformation& info) {
    // "Release:2007/03/01C" without its name.
    const std::string releaseLine = shell::ReleaseLine(info.release);
    // Every key is always present, with null for unanswered values, and the *_line fields are
    // built from the same optionals. The release value is the release line without its first eight
    // characters, the label, and is taken only when a release was answered.
    return {
        {"config", Numbers(info.config, 3, true)},
        {"config_line", shell::ConfigLine(info.config)},
        {"version", Numbers(info.version, 4, true)},
        {"version_line", shell::VersionLine(info.version)},
        {"release", info.release ? Json(releaseLine.substr(8)) : Json(nullptr)},
        {"release_line", releaseLine},
        {"release_warning", OrNull(ReleaseWarning(info))},
        {"logo_address", OrNull(info.logoAddress)},
        {"logo_usable", info.logoUsable},
        {"logo_line", OrNull(LogoLineOf(info))},
        {"life_minutes", OrNull(info.lifeMinutes)},
        {"life_line", shell::LifeLine(info.lifeMinutes)},
        {"width", OrNull(info.width)},
        {"height", OrNull(info.height)},
        {"resolution_line", shell::ResolutionLine(ResolutionOf(info))},
        {"resolution_known", ResolutionOf(info).has_value()},
    };
}

}  // namespace

// Copies the link's attach state: the numbers from its atomics, the strings from AttachedStrings,
// and the description of the `.USB` file entry with its trailing blanks cut.
ProjectorIdentity ReadIdentity() {
    const lnk::IdentityStrings strings = lnk::AttachedStrings();
    ProjectorIdentity identity;
    identity.vendorId = lnk::attachedVendorId.load();
    identity.productId = lnk::attachedProductId.load();
    identity.interfaceNumber = lnk::interfaceNumber.load();
    identity.serialIndex = lnk::serialNumberIndex.load();
    identity.ostrelMode = lnk::ostrelMode.load();
    identity.manufacturer = strings.manufacturer;
    identity.product = strings.product;
    identity.serial = strings.serial;
    identity.description = WithoutTrailingBlanks(lnk::AttachedDescription());
    return identity;
}

ProjectorInformation ReadInformation(bool model7616) {
    // The commands read the model flag as the window's monitor sets it.
    lnk::model7616 = model7616;
    const lnk::Information answers = lnk::QueryInformation();
    ProjectorInformation info;
    info.config = answers.config;
    info.version = answers.version;
    info.release = answers.release;
    info.logoAddress = answers.logoAddress;
    // Usable needs an answered address that LogoAddressUsable accepts for this model;
    // kTrustModel7616LogoAddress is passed through unchanged as its third argument.
    info.logoUsable =
        answers.logoAddress &&
        shell::LogoAddressUsable(*answers.logoAddress, model7616, kTrustModel7616LogoAddress);
    info.lifeMinutes = answers.unitLife;
    if (answers.resolution) {
        info.width = answers.resolution->width;
        info.height = answers.resolution->height;
    }
    // Names are added in a fixed order, configuration first and resolution last. Resolution is
    // judged on the combined answer, since width and height are filled from it together.
    NoteUnanswered(info.config, "configuration", info.failedQueries);
    NoteUnanswered(info.version, "version", info.failedQueries);
    NoteUnanswered(info.release, "release", info.failedQueries);
    NoteUnanswered(info.logoAddress, "logo address", info.failedQueries);
    NoteUnanswered(info.lifeMinutes, "unit life", info.failedQueries);
    NoteUnanswered(answers.resolution, "resolution", info.failedQueries);
    return info;
}

ProjectorFacts ReadFacts() {
    ProjectorFacts facts;
    facts.identity = ReadIdentity();
    // For any serial index other than 0, `information` stays empty, which FactLines and
    // FactsDocument treat as nothing asked.
    if (facts.identity.serialIndex == 0) {
        facts.information = ReadInformation(facts.Model7616());
    }
    return facts;
}

std::vector<std::string> FactLines(const ProjectorFacts& facts) {
    const ProjectorIdentity& id = facts.identity;
    // The five identity lines always come first. Without information the list ends there;
    // otherwise five or six more follow, the logo line only when LogoLineOf gives one.
    std::vector<std::string> lines{
        shell::TargetLine(id.vendorId, id.productId, id.interfaceNumber, id.manufacturer),
        shell::SerialLine(id.serialIndex, id.serial),
        id.description,
        id.manufacturer,
        id.product,
    };
    if (!facts.information) {
        return lines;
    }
    const ProjectorInformation& info = *facts.information;
    lines.push_back(shell::ConfigLine(info.config));
    lines.push_back(shell::VersionLine(info.version));
    lines.push_back(shell::ReleaseLine(info.release));
    lines.push_back(shell::LifeLine(info.lifeMinutes));
    if (const std::optional<std::string> logo = LogoLineOf(info)) {
        lines.push_back(*logo);
    }
    lines.push_back(shell::ResolutionLine(ResolutionOf(info)));
    return lines;
}

std::optional<std::string> ReleaseWarning(const ProjectorInformation& info) {
    if (!info.release) {
        return std::nullopt;
    }
    // ReleaseDateProblem gives an empty text when it finds no problem, and that becomes no
    // warning.
    std::string problem = firmware::ReleaseDateProblem(shell::PackedRelease(*info.release));
    return problem.empty() ? std::nullopt : std::optional(std::move(problem));
}

// The serial is blanked for index 0, while serial_line still receives the raw index and text.
// Information is null when it was not read.
Json FactsDocument(const ProjectorFacts& facts) {
    const ProjectorIdentity& id = facts.identity;
    return {
        {"identity",
         {
             {"vendor_id", id.vendorId},
             {"product_id", id.productId},
             {"interface", id.interfaceNumber},
             {"serial_index", id.serialIndex},
             {"mode", id.ostrelMode ? "ostrel" : "application"},
             {"manufacturer", id.manufacturer},
             {"product", id.product},
             // Index 0 names no string: what the link read there is the language table.
             {"serial", id.serialIndex != 0 ? id.serial : std::string()},
             {"description", id.description},
             {"target_line",
              shell::TargetLine(id.vendorId, id.productId, id.interfaceNumber, id.manufacturer)},
             {"serial_line", shell::SerialLine(id.serialIndex, id.serial)},
         }},
        {"information",
         facts.information ? InformationDocument(*facts.information) : Json(nullptr)},
    };
}

}  // namespace cli
