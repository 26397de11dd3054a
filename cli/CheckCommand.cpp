// ostrel-cli check FILE: what a firmware image or a logo picture holds, and whether a
// picture's logo fits the projector.
#include "cli/Command.h"
#include "cli/LogoTarget.h"
#include "cli/PictureFile.h"
#include "domain/firmware/FileImageSource.h"
#include "domain/firmware/FirmwareImage.h"
#include "link/UsbConfig.h"
#include "platform/vcl/core/BmpFile.h"

namespace cli {
namespace {

constexpr uint16_t kModel7616 = 0x7616;

struct TableRow {
    const char* name;
    uint32_t firmware::FlashTable::*field;
};
constexpr TableRow kTableRows[] = {
    {"ft_signature", &firmware::FlashTable::ftSignature},
    {"application_code", &firmware::FlashTable::appCode},
    {"boot_code", &firmware::FlashTable::bootCode},
    {"osd_data", &firmware::FlashTable::osdData},
    {"splash_logo", &firmware::FlashTable::splashLogo},
    {"asic_config", &firmware::FlashTable::asicConfig},
    {"application_config", &firmware::FlashTable::appConfig},
    {"others_binary", &firmware::FlashTable::othersBinary},
    {"sequence_code", &firmware::FlashTable::sequenceCode},
};

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Layout 1 names the parts of the flash; layout 2's table is known by its signature only.
Json FlashTable(const firmware::ImageCheckState& state, int layout) {
    Json table = Json::object();
    if (layout == 2) {
        table["ft_signature"] = Le32(state.table2.data());
        return table;
    }
    const firmware::FlashTable decoded = firmware::DecodeFlashTable(state.table1);
    for (const TableRow& row : kTableRows) {
        table[row.name] = decoded.*row.field;
    }
    return table;
}

// The layouts to try: the model's when one is given, else both.
std::vector<int> Layouts(const std::string& model) {
    if (model.empty()) {
        return {1, 2};
    }
    return {lnk::ParseHexId(model) == kModel7616 ? 2 : 1};
}

class CheckCommand final : public Command {
  public:
    explicit CheckCommand(CLI::App& program)
        : Command(program, "check",
                  "check a firmware image (.IMG) or a logo picture (.BMP, .JPG, .RLE, .SPLB, "
                  ".SPLC) without flashing anything") {
        Parser().add_option("FILE", path_, "the file to check")->required();
        AddLogoOptions(Parser(), logo_);
    }

    ExitCode Run(const Output& output) override {
        const FileKind kind = KindOfFile(path_);
        if (kind == FileKind::Unknown) {
            throw Failure(ExitCode::FileInvalid,
                          path_ +
                              ": not a firmware image or picture (.IMG, .BMP, .JPG, .RLE, "
                              ".SPLB, .SPLC)");
        }
        if (kind == FileKind::FirmwareImage) {
            return CheckImage(output, ImageSize());
        }
        std::vector<uint8_t> file;
        try {
            file = vcl::ReadWholeFile(path_);
        } catch (const std::exception& error) {
            throw Failure(ExitCode::FileInvalid, path_ + ": " + error.what());
        }
        return CheckPicture(output, kind, file);
    }

  private:
    // The image's size, taken before any byte of it is read; a file too large for any
    // image is refused as such.
    uint64_t ImageSize() const {
        uint64_t size = 0;
        try {
            size = firmware::FileImageSource(path_).Size();
        } catch (const std::exception& error) {
            throw Failure(ExitCode::FileInvalid, path_ + ": " + error.what());
        }
        if (size > firmware::kMaxImageFileSize) {
            throw Failure(ExitCode::FileInvalid, firmware::TooLargeText(path_, size));
        }
        return size;
    }

    ExitCode CheckImage(const Output& output, uint64_t size) {
        firmware::ImageCheckState state;
        int layout = 0;
        for (int candidate : Layouts(logo_.model)) {
            firmware::FileImageSource image(path_);
            firmware::CheckImage(image, candidate == 2, state);
            if (state.imageValid) {
                layout = candidate;
                break;
            }
        }
        Json document{
            {"file", path_}, {"kind", "firmware"}, {"size", size}, {"valid", layout != 0}};
        if (layout != 0) {
            document["layout"] = layout;
            document["release"] = firmware::FormatRelease(state.imageRelease);
            document["release_packed"] = state.imageRelease;
            document["flash_table"] = FlashTable(state, layout);
        }
        if (output.Json()) {
            output.Document(document);
        } else {
            PrintImage(output, document);
        }
        if (layout == 0) {
            output.Note("Invalid firmware signature!");
            return ExitCode::FileInvalid;
        }
        return ExitCode::Done;
    }

    static void PrintImage(const Output& output, const Json& document) {
        output.Line("firmware image, " + std::to_string(document["size"].get<size_t>()) + " bytes");
        if (!document["valid"].get<bool>()) {
            return;
        }
        output.Line("layout " + std::to_string(document["layout"].get<int>()));
        output.Line("Release:" + document["release"].get<std::string>());
        for (const auto& [name, value] : document["flash_table"].items()) {
            output.Line(name + " " + Hex(value.get<uint32_t>(), 8));
        }
    }

    ExitCode CheckPicture(const Output& output, FileKind kind, const std::vector<uint8_t>& file) {
        const LogoTarget target = ResolveTarget(logo_, output);
        const LoadedPicture picture =
            LoadPicture(kind, file, target.width, target.height, logo_.jpegDepth);
        Json document{{"file", path_},
                      {"kind", KindName(kind)},
                      {"size", file.size()},
                      {"width", picture.picture.Width()},
                      {"height", picture.picture.Height()},
                      {"bit_count", picture.bitCount},
                      {"size_text", picture.sizeText},
                      {"logo", nullptr}};
        std::string over;
        if (target.source != TargetSource::Default) {
            const size_t encoded = EncodeLogo(picture.scaled, target).size();
            document["logo"] = LogoDocument(target, encoded);
            over = OverLimitText(target, encoded);
        }
        if (output.Json()) {
            output.Document(document);
        } else {
            PrintPicture(output, document);
        }
        if (!over.empty()) {
            output.Note(over);
            return ExitCode::FileInvalid;
        }
        return ExitCode::Done;
    }

    static void PrintPicture(const Output& output, const Json& document) {
        output.Line(document["kind"].get<std::string>() + " picture " +
                    document["size_text"].get<std::string>());
        const Json& logo = document["logo"];
        if (logo.is_null()) {
            output.Line("logo: no projector and no --model, not sized");
            return;
        }
        std::string line = "logo " + logo["format"].get<std::string>() + " " +
                           std::to_string(logo["width"].get<int>()) + "x" +
                           std::to_string(logo["height"].get<int>()) + ": " +
                           std::to_string(logo["encoded_size"].get<size_t>()) + " bytes";
        line += logo["limit"].is_null()
                    ? ", limit unknown (no logo address)"
                    : " of at most " + std::to_string(logo["limit"].get<uint32_t>());
        output.Line(line);
    }

    std::string path_;
    LogoOptions logo_;
};

}  // namespace

std::unique_ptr<Command> MakeCheckCommand(CLI::App& program) {
    return std::make_unique<CheckCommand>(program);
}

}  // namespace cli
