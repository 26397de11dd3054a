#include "cli/ProjectorFacts.h"

#include "domain/info/InfoText.h"
#include "link/LinkState.h"

namespace cli {
namespace {

// The window takes a 0x7616 projector's logo address at its word (Ostrel's rule).
constexpr bool kTrustModel7616LogoAddress = true;

std::string WithoutTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

Json Numbers(const lnk::InfoRecord& record, size_t count, bool asSigned) {
    Json values = Json::array();
    for (size_t i = 0; i < count; ++i) {
        values.push_back(asSigned ? static_cast<int>(static_cast<int8_t>(record[i])) : record[i]);
    }
    return values;
}

void NoteFailure(uint32_t status, const char* name, std::string& failed) {
    if (status != 0) {
        failed += (failed.empty() ? "" : ", ") + std::string(name);
    }
}

template <typename T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json InformationDocument(const ProjectorInformation& info) {
    const bool resolutionKnown = info.width.has_value();
    return {
        {"config", Numbers(info.config, 3, true)},
        {"config_line", shell::ConfigLine(info.config)},
        {"version", Numbers(info.version, 4, true)},
        {"version_line", shell::VersionLine(info.version)},
        {"release", shell::ReleaseLine(info.release).substr(8)},
        {"release_line", shell::ReleaseLine(info.release)},
        {"logo_address", OrNull(info.logoAddress)},
        {"logo_usable", info.logoUsable},
        {"logo_line", info.logoUsable ? Json(shell::LogoLine(*info.logoAddress)) : Json(nullptr)},
        {"life_minutes", OrNull(info.lifeMinutes)},
        {"life_line", info.lifeMinutes ? Json(shell::LifeLine(*info.lifeMinutes)) : Json(nullptr)},
        {"width", OrNull(info.width)},
        {"height", OrNull(info.height)},
        {"resolution_line", shell::ResolutionLine(info.resolutionStatus, info.width.value_or(0),
                                                  info.height.value_or(0))},
        {"resolution_known", resolutionKnown},
    };
}

}  // namespace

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
    ProjectorInformation info;
    NoteFailure(lnk::ReadConfig(info.config), "configuration", info.failedQueries);
    NoteFailure(lnk::ReadVersion(info.version), "version", info.failedQueries);
    NoteFailure(lnk::ReadReleaseDate(info.release), "release", info.failedQueries);
    uint32_t logoAddress = 0;
    if (lnk::ReadLogoAddress(logoAddress) == 0) {
        info.logoAddress = logoAddress;
        info.logoUsable =
            shell::LogoAddressUsable(logoAddress, model7616, kTrustModel7616LogoAddress);
        uint32_t minutes = 0;
        if (lnk::ReadUnitLife(minutes) == 0) {
            info.lifeMinutes = minutes;
        } else {
            NoteFailure(1, "unit life", info.failedQueries);
        }
    } else {
        NoteFailure(1, "logo address", info.failedQueries);
    }
    uint32_t width = 0;
    uint32_t height = 0;
    info.resolutionStatus = lnk::ReadResolution(width, height);
    if (info.resolutionStatus == 0) {
        info.width = width;
        info.height = height;
    } else {
        NoteFailure(info.resolutionStatus, "resolution", info.failedQueries);
    }
    return info;
}

ProjectorFacts ReadFacts() {
    ProjectorFacts facts;
    facts.identity = ReadIdentity();
    if (facts.identity.serialIndex == 0) {
        facts.information = ReadInformation(facts.Model7616());
    }
    return facts;
}

std::vector<std::string> FactLines(const ProjectorFacts& facts) {
    const ProjectorIdentity& id = facts.identity;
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
    if (info.lifeMinutes) {
        lines.push_back(shell::LifeLine(*info.lifeMinutes));
    }
    if (info.logoUsable) {
        lines.push_back(shell::LogoLine(*info.logoAddress));
    }
    lines.push_back(shell::ResolutionLine(info.resolutionStatus, info.width.value_or(0),
                                          info.height.value_or(0)));
    return lines;
}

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
