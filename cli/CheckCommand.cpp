// ostrel-cli check FILE: what a firmware image or a logo picture holds, and whether a
// picture's logo fits the projector.
#include "cli/Command.h"
#include "cli/FitCheck.h"
#include "cli/ImageWords.h"
#include "cli/InputFile.h"
#include "cli/LogoTarget.h"
#include "cli/PictureFile.h"
#include "domain/firmware/FileImageSource.h"
#include "domain/firmware/FirmwareImage.h"
#include "link/UsbConfig.h"
#include "platform/vcl/core/BmpFile.h"

namespace cli {
namespace {

// The product id that --model gives in hex for projectors with the layout-2 flash; any other
// parsed id is taken as layout 1.
constexpr uint16_t kModel7616 = 0x7616;

// A pointer to member lets FlashTable() fill the document in one loop; a new table field needs
// only a row in kTableRows.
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

// Little-endian read of four bytes: 01 02 03 04 gives 0x04030201. The pointer must have four
// readable bytes.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Layout 1 names the parts of the flash; layout 2's table is known by its signature only.
Json FlashTable(const firmware::ImageCheckState& state, int layout) {
    Json table = Json::object();
    if (layout == 2) {
        // Layout 2's signature is the first four bytes of table2, read little-endian.
        table["ft_signature"] = Le32(state.table2.data());
        return table;
    }
    // Any layout other than 2 is decoded as layout 1; ImageDocument calls this only when a layout
    // was found.
    const firmware::FlashTable decoded = firmware::DecodeFlashTable(state.table1);
    for (const TableRow& row : kTableRows) {
        table[row.name] = decoded.*row.field;
    }
    return table;
}

// What the image is: the layout it has (0 for neither), the check that found it, and why
// it failed each layout it was expected to have.
struct ImageFinding {
    // 0 when neither layout matched, else 1 or 2. A layout can be set while reasons still holds a
    // failure (see Examine).
    int layout = 0;
    firmware::ImageCheckState state;
    // One entry per layout that failed, each with its layout number, the fault's name and its
    // words.
    Json reasons = Json::array();
};

class CheckCommand final : public Command {
  public:
    // FILE is required and may be "-". The logo options share logo_, which also carries --model
    // and the wait used for a projector.
    explicit CheckCommand(CLI::App& program)
        : Command(program, "check",
                  "check a firmware image (.IMG) or a logo picture (.BMP, .JPG, .RLE, .SPLB, "
                  ".SPLC) without flashing anything") {
        Parser()
            .add_option("FILE", given_, "the file to check (- reads it from standard input)")
            ->required();
        AddLogoOptions(Parser(), logo_);
    }

    // Firmware images are checked from the file by path. Pictures are read whole into memory
    // first, and a read error becomes FileInvalid under the name as shown.
    ExitCode Run(const Output& output) override {
        file_ = OpenInput(given_);
        const FileKind kind = file_.Kind();
        if (kind == FileKind::FirmwareImage) {
            return CheckImage(output, ImageSize());
        }
        std::vector<uint8_t> file;
        try {
            file = vcl::ReadWholeFile(file_.Path());
        } catch (const std::exception& error) {
            throw Failure(ExitCode::FileInvalid, file_.Shown() + ": " + error.what());
        }
        return CheckPicture(output, kind, file);
    }

  private:
    // The image's size, taken before any byte of it is read; a file too large for any
    // image is refused as such.
    uint64_t ImageSize() const {
        // Any error opening the source is reported as FileInvalid with the name as shown, so no
        // image check runs on an unreadable file.
        uint64_t size = 0;
        try {
            size = firmware::FileImageSource(file_.Path()).Size();
        } catch (const std::exception& error) {
            throw Failure(ExitCode::FileInvalid, file_.Shown() + ": " + error.what());
        }
        if (size > firmware::kMaxImageFileSize) {
            throw Failure(ExitCode::FileInvalid, firmware::TooLargeText(file_.Shown(), size));
        }
        return size;
    }

    // The image checked for the expected layout (the projector's, --model's) or, without
    // one, for each; an image that fails the expected layout is checked for the other.
    ImageFinding Examine(int expected) const {
        // With an expected layout only that one is tried, through DiagnoseImage. Without one,
        // layout 1 and then layout 2 are tried through CheckImage.
        ImageFinding finding;
        const std::vector<int> tried =
            expected != 0 ? std::vector<int>{expected} : std::vector{1, 2};
        for (const int layout : tried) {
            // Each layout tried gets a source of its own.
            firmware::FileImageSource image(file_.Path());
            firmware::ImageCheckState state;
            firmware::ImageFault fault = firmware::ImageFault::None;
            if (expected != 0) {
                fault = firmware::DiagnoseImage(image, layout == 2, state);
            } else {
                firmware::CheckImage(image, layout == 2, state);
                fault = state.fault;
            }
            if (fault == firmware::ImageFault::None) {
                finding.layout = layout;
                finding.state = state;
                // Clearing the reasons makes the image valid. Example: with no model, layout 1
                // fails and layout 2 passes, so layout is 2 and reasons is empty.
                finding.reasons = Json::array();  // without a model, any layout will do
                return finding;
            }
            const firmware::ImageFaultWords& words = firmware::WordsOf(fault);
            finding.reasons.push_back(
                {{"layout", layout}, {"reason", words.name}, {"text", words.text}});
            // The image has the other layout. 3 - layout maps 1 to 2 and 2 to 1, and the image is
            // checked again for that layout to fill state. Reasons keeps the failure, so the image
            // is not valid, but its release and table are still shown.
            if (fault == firmware::ImageFault::OtherLayout) {
                finding.layout = 3 - layout;
                firmware::CheckImage(image, layout != 2, finding.state);
                return finding;
            }
        }
        return finding;
    }

    // A projector and --model never come together here, because ProjectorForCheck returns nothing
    // when --model is set. Example: --model 7616 parses to 0x7616 and gives layout 2; no projector
    // and no model gives 0, which tries both.
    int ExpectedLayout(const std::optional<CheckedProjector>& projector) const {
        if (projector) {
            return projector->model7616 ? 2 : 1;
        }
        if (logo_.model.empty()) {
            return 0;
        }
        return lnk::ParseHexId(logo_.model) == kModel7616 ? 2 : 1;
    }

    // The release and flash-table keys exist only when a layout was found; release_warning is null
    // when ReleaseDateProblem returns an empty text.
    Json ImageDocument(const ImageFinding& finding, uint64_t size) const {
        Json document{{"file", file_.Given()},
                      {"kind", "firmware"},
                      {"size", size},
                      {"valid", finding.layout != 0 && finding.reasons.empty()},
                      {"reasons", finding.reasons},
                      {"layout", nullptr},
                      {"models", nullptr}};
        if (finding.layout != 0) {
            const uint32_t release = finding.state.imageRelease;
            const std::string problem = firmware::ReleaseDateProblem(release);
            document["layout"] = finding.layout;
            document["models"] = ModelsOf(finding.layout);
            document["release"] = firmware::FormatRelease(release);
            document["release_packed"] = release;
            document["release_warning"] = problem.empty() ? Json(nullptr) : Json(problem);
            document["flash_table"] = FlashTable(finding.state, finding.layout);
        }
        return document;
    }

    // A valid image is checked for size against the bootloader's chip, or against every chip when
    // no chip is known. An invalid image is checked against an attached projector's layout.
    // Without a projector an invalid image gets no unfit, so fit.fits stays true while the exit
    // code is still FileInvalid.
    ExitCode CheckImage(const Output& output, uint64_t size) {
        const std::optional<CheckedProjector> projector = ProjectorForCheck(logo_, output);
        const ImageFinding finding = Examine(ExpectedLayout(projector));
        const bool valid = finding.layout != 0 && finding.reasons.empty();
        Json document = ImageDocument(finding, size);
        // What a flash job would refuse before its erase: the projector's layout, the size.
        std::optional<flash::Unfit> unfit;
        if (valid) {
            unfit = ImageUnfit(size, projector ? projector->chip : std::nullopt);
        } else if (projector) {
            firmware::FileImageSource image(file_.Path());
            unfit = flash::LayoutUnfit(image, projector->model7616);
        }
        document["fit"] = FitDocument(projector, unfit);
        if (output.Json()) {
            output.Document(document);
        } else {
            PrintImage(output, document);
        }
        NoteReleaseWarning(output, document);
        if (!valid || unfit) {
            // When both apply, the fit refusal is the note shown rather than the invalid-image
            // words.
            output.Note(unfit ? unfit->text : InvalidText(finding));
            return ExitCode::FileInvalid;
        }
        return ExitCode::Done;
    }

    // The window's words, and which model's layout the image has when it has one.
    static std::string InvalidText(const ImageFinding& finding) {
        if (finding.layout == 0) {
            return "Invalid firmware signature!";
        }
        return OtherLayoutText(finding.layout, "the model asked for");
    }

    static void NoteReleaseWarning(const Output& output, const Json& document) {
        // The key is absent when no layout was found, so both the contains check and the null
        // check are needed.
        if (document.contains("release_warning") && !document["release_warning"].is_null()) {
            output.Note("warning: the image's release " + document["release"].get<std::string>() +
                        " is no date (" + document["release_warning"].get<std::string>() + ")");
        }
    }

    // The fault lines come first. Without a layout the output stops there. The fit line appears
    // only for a valid image that fits.
    static void PrintImage(const Output& output, const Json& document) {
        output.Line("firmware image, " + std::to_string(document["size"].get<size_t>()) + " bytes");
        for (const Json& reason : document["reasons"]) {
            output.Line(FaultLine(reason["layout"].get<int>(), reason["text"].get<std::string>()));
        }
        if (document["layout"].is_null()) {
            return;
        }
        output.Line(LayoutWords(document["layout"].get<int>()));
        output.Line("Release:" + document["release"].get<std::string>());
        // Keys are printed in the order the Json object iterates them.
        for (const auto& [name, value] : document["flash_table"].items()) {
            output.Line(name + " " + Hex(value.get<uint32_t>(), 8));
        }
        const Json& fit = document["fit"];
        if (document["valid"].get<bool>() && fit["fits"].get<bool>()) {
            output.Line(fit["flash_chip"].is_null()
                            ? "fits the flash of the projector models"
                            : "fits the flash chip " + fit["flash_chip"].get<std::string>());
        }
    }

    // The picture is scaled to the target's size. The logo is encoded and measured only when the
    // target came from a projector or --model, not from the default.
    ExitCode CheckPicture(const Output& output, FileKind kind, const std::vector<uint8_t>& file) {
        const LogoTarget target = ResolveTarget(logo_, output);
        const LoadedPicture picture =
            LoadPicture(kind, file, target.width, target.height, logo_.jpegDepth);
        Json document{{"file", file_.Given()},
                      {"kind", KindName(kind)},
                      {"size", file.size()},
                      {"width", picture.picture.Width()},
                      {"height", picture.picture.Height()},
                      {"bit_count", picture.fileBitCount},
                      {"size_text", logo::SizeText(picture.picture.Width(),
                                                   picture.picture.Height(), picture.fileBitCount)},
                      {"logo", nullptr}};
        std::string over;
        if (target.source != TargetSource::Default) {
            const size_t encoded = EncodeLogo(picture.scaled, target).size();
            document["logo"] = LogoDocument(target, encoded);
            over = OverLimitText(target, encoded);
            // Where the logo would go, as a flash job checks it before its erase.
            const std::optional<flash::Unfit> unfit = LogoUnfit(target, encoded);
            document["logo"]["fit"] = FitDocument(std::nullopt, unfit);
            // The encoded-size limit's text takes precedence over the flash-fit refusal; either
            // one makes the exit code FileInvalid.
            if (over.empty() && unfit) {
                over = unfit->text;
            }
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

    // A null logo means no target was resolved; a null limit means the target has no logo address
    // to measure against.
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

    // The argument as typed; file_ is opened from it in Run, and logo_ is filled by the parser.
    std::string given_;
    InputFile file_;
    LogoOptions logo_;
};

}  // namespace

// The command registers itself with the program's parser as it is built.
std::unique_ptr<Command> MakeCheckCommand(CLI::App& program) {
    return std::make_unique<CheckCommand>(program);
}

}  // namespace cli
