// ostrel-cli logo: a logo file made from a picture offline, as the window makes it for
// the projector, or a logo file drawn back into a picture.
#include "cli/BmpWriter.h"
#include "cli/Command.h"
#include "cli/FileOutput.h"
#include "cli/InputFile.h"
#include "cli/LogoTarget.h"
#include "cli/PictureFile.h"
#include "domain/logo/LogoImport.h"
#include "domain/logo/Mysplash.h"
#include "platform/vcl/core/BmpFile.h"

namespace cli {
namespace {

// Any exception raised while reading becomes a FileInvalid failure prefixed with the name shown to
// the user.
std::vector<uint8_t> ReadInput(const std::string& path, const std::string& shown) {
    try {
        return vcl::ReadWholeFile(path);
    } catch (const std::exception& error) {
        throw Failure(ExitCode::FileInvalid, shown + ": " + error.what());
    }
}

// The bytes of INPUT: the file, or for "-" standard input.
std::vector<uint8_t> ReadInput(const std::string& given) {
    // A path is read directly, with no check of its name; "-" goes through OpenInput, which copies
    // standard input and refuses an empty stream or one over the limit of the kind its content
    // shows.
    if (given != "-") {
        return ReadInput(given, given);
    }
    // The InputFile is kept alive until the read is done, since the copy is reached through its
    // descriptor's path.
    const InputFile input = OpenInput(given);
    return ReadInput(input.Path(), input.Shown());
}

std::string NotAPictureText(const std::string& shown) {
    return shown + ": not a picture (.BMP, .JPG, .RLE, .SPLB, .SPLC)";
}

// The picture a SPLB or SPLC file draws, told apart by the file's magic.
std::pair<const char*, vcl::TBitmap> DrawLogoFile(const std::vector<uint8_t>& file) {
    logo::SplbHeader splb;
    logo::SplcHeader splc;
    try {
        // SPLB is tried before SPLC. Errors raised by either import become "logo file error"; a
        // file that neither header accepts reaches the final refusal.
        if (logo::ReadSplbHeader(file, splb)) {
            return {"splb", logo::ImportSplb(file).picture};
        }
        if (logo::ReadSplcHeader(file, splc)) {
            return {"splc", logo::ImportSplc(file).picture};
        }
    } catch (const std::exception& error) {
        throw Failure(ExitCode::FileInvalid, std::string("logo file error: ") + error.what());
    }
    throw Failure(ExitCode::FileInvalid, "not a SPLB or SPLC logo file");
}

// Converts in either direction between a picture and a splash logo file, writing the result whole
// to a file or to standard output.
class LogoCommand final : public Command {
  public:
    // INPUT and -o are both required; --decode picks the direction, and AddLogoOptions adds the
    // target and JPEG settings into logo_.
    explicit LogoCommand(CLI::App& program)
        : Command(program, "logo",
                  "make a splash logo file from a picture as the window would for the "
                  "projector, or with --decode draw a logo file back into a BMP picture") {
        Parser()
            .add_option("INPUT", input_,
                        "the picture, or with --decode the logo file ('-': standard input)")
            ->required();
        Parser()
            .add_option("-o,--output", output_, "the file to write ('-': standard output)")
            ->required();
        Parser().add_flag("--decode", decode_,
                          "draw the SPLB or SPLC logo file INPUT into a 24-bit BMP picture");
        AddLogoOptions(Parser(), logo_);
    }

    // When the logo or picture itself goes to standard output, the result messages go to stderr so
    // they do not mix with the written bytes.
    std::FILE* ResultStream() const override { return output_ == "-" ? stderr : stdout; }

    ExitCode Run(const Output& output) override {
        return decode_ ? Decode(output) : Encode(output);
    }

  private:
    // The name is checked before OpenInput, so a path of unknown kind gets the picture wording
    // rather than OpenInput's firmware-or-picture wording. A firmware image found by content is
    // refused the same way.
    ExitCode Encode(const Output& output) {
        if (input_ != "-" && KindOfFile(input_) == FileKind::Unknown) {
            throw Failure(ExitCode::FileInvalid, NotAPictureText(input_));
        }
        const InputFile input = OpenInput(input_);
        const FileKind kind = input.Kind();
        if (kind == FileKind::FirmwareImage) {
            throw Failure(ExitCode::FileInvalid, NotAPictureText(input.Shown()));
        }
        const std::vector<uint8_t> file = ReadInput(input.Path(), input.Shown());
        const LogoTarget target = ResolveTarget(logo_, output);
        // A Default target means neither a projector nor --model gave the size.
        if (target.source == TargetSource::Default) {
            output.Note(
                "no projector and no --model: the logo is made for 1024 x 768 "
                "(SPLB), as the window makes it without a projector");
        }
        const LoadedPicture picture =
            LoadPicture(kind, file, target.width, target.height, logo_.jpegDepth);
        NoteIfIncomplete(picture, output);
        const std::vector<uint8_t> encoded = EncodeLogo(picture.scaled, target);
        // An empty text means the encoded logo fits the target's limit; otherwise the run fails
        // before anything is written.
        if (const std::string over = OverLimitText(target, encoded.size()); !over.empty()) {
            throw Failure(ExitCode::FileInvalid, over + " (Try less colors); nothing written");
        }
        // The output is written only after every check has passed.
        WriteFileWhole(output_, encoded);
        if (output.Json()) {
            output.Document({{"input", input_},
                             {"output", output_},
                             {"picture",
                              {{"kind", KindName(kind)},
                               {"width", picture.picture.Width()},
                               {"height", picture.picture.Height()},
                               {"bit_count", picture.fileBitCount}}},
                             {"logo", LogoDocument(target, encoded.size())}});
        } else {
            output.Line(output_ + ": " + target.Format() + " logo " + std::to_string(target.width) +
                        "x" + std::to_string(target.height) + ", " +
                        std::to_string(encoded.size()) + " bytes");
        }
        return ExitCode::Done;
    }

    // The input is read whatever its name; the format comes from the header the bytes match, and
    // the picture is always written as a 24-bit BMP.
    ExitCode Decode(const Output& output) {
        const auto [format, picture] = DrawLogoFile(ReadInput(input_));
        WriteFileWhole(output_, EncodeBmp24(picture));
        if (output.Json()) {
            output.Document({{"input", input_},
                             {"output", output_},
                             {"format", format},
                             {"width", picture.Width()},
                             {"height", picture.Height()}});
        } else {
            output.Line(output_ + ": " + std::to_string(picture.Width()) + "x" +
                        std::to_string(picture.Height()) + " picture of the " + format + " logo");
        }
        return ExitCode::Done;
    }

    std::string input_;
    std::string output_;
    bool decode_ = false;
    LogoOptions logo_;
};

}  // namespace

std::unique_ptr<Command> MakeLogoCommand(CLI::App& program) {
    return std::make_unique<LogoCommand>(program);
}

}  // namespace cli
