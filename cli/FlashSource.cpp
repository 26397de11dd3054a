/*
 * Turns the chosen file and the facts read from the attached projector into the engine's inputs.
 * LoadSource picks by file kind: a firmware image is read once, diagnosed against the layout the
 * projector's model needs, and carries the release it names; any other known kind is treated as a
 * picture, scaled to the logo target taken from the facts, encoded and held against the logo's
 * room. Every refusal is thrown as a Failure with ExitCode::FileInvalid before any bytes reach the
 * engine.
 */
#include "cli/FlashSource.h"

#include "cli/ImageWords.h"
#include "cli/LogoTarget.h"
#include "cli/PictureFile.h"
#include "domain/firmware/FileImageSource.h"
#include "domain/firmware/FirmwareImage.h"
#include "domain/info/InfoText.h"

namespace cli {
namespace {

std::vector<uint8_t> ReadFile(const InputFile& file) {
    try {
        // Any exception from reading is rethrown with the file's shown name in front, under the
        // file-invalid exit code, so the message says which file failed.
        return firmware::ReadImageFile(file.Path());
    } catch (const std::exception& error) {
        throw Failure(ExitCode::FileInvalid, file.Shown() + ": " + error.what());
    }
}

job::Source FirmwareSource(const InputFile& file, const ProjectorFacts& facts) {
    job::Source source;
    source.kind = job::Source::Kind::Firmware;
    source.fileName = file.Given();
    source.bytes = ReadFile(file);
    // The bytes checked are the bytes flashed: the file is not read a second time.
    firmware::MemoryImageSource image(source.bytes.data(), source.bytes.size());
    firmware::ImageCheckState state;
    const firmware::ImageFault fault = firmware::DiagnoseImage(image, facts.Model7616(), state);
    if (fault != firmware::ImageFault::None) {
        throw Failure(ExitCode::FileInvalid,
                      file.Shown() + ": " + RefusedImageText(fault, facts.Model7616() ? 2 : 1));
    }
    source.imageRelease = state.imageRelease;
    return source;
}

job::Source LogoSource(const InputFile& file, const ProjectorFacts& facts, const Output& output) {
    const LogoTarget target = TargetFromFacts(LogoOptions{}, facts, output);
    const LoadedPicture picture = LoadPicture(file.Kind(), ReadFile(file), target.width,
                                              target.height, LogoOptions{}.jpegDepth);
    NoteIfIncomplete(picture, output);
    job::Source source;
    source.kind = job::Source::Kind::Logo;
    source.fileName = file.Given();
    source.bytes = EncodeLogo(picture.scaled, target);
    // An empty text from OverLimitText means the encoded logo fits; any other text is the refusal
    // and is reported as is.
    if (const std::string over = OverLimitText(target, source.bytes.size()); !over.empty()) {
        throw Failure(ExitCode::FileInvalid, over + " (Try less colors)");
    }
    source.logoModel7616 = target.model7616;
    source.logoWidth = static_cast<uint32_t>(target.width);
    source.logoHeight = static_cast<uint32_t>(target.height);
    return source;
}

}  // namespace

job::Projector EngineProjector(const ProjectorFacts& facts) {
    job::Projector projector;
    projector.model7616 = facts.Model7616();
    projector.description = facts.identity.description;
    // Without the information block, only the model and description are set and every other field
    // keeps the engine's default.
    if (!facts.information) {
        return projector;
    }
    const ProjectorInformation& info = *facts.information;
    if (info.release) {
        projector.release = shell::PackedRelease(*info.release);
    }
    projector.logoAddress = info.logoAddress;
    projector.displayWidth = info.width.value_or(projector.displayWidth);
    projector.displayHeight = info.height.value_or(projector.displayHeight);
    projector.releaseLine = shell::ReleaseLine(info.release);
    projector.versionLine = shell::VersionLine(info.version);
    projector.lifeLine = shell::LifeLine(info.lifeMinutes);
    return projector;
}

job::Source LoadSource(const InputFile& file, const ProjectorFacts& facts, const Output& output) {
    if (file.Kind() == FileKind::Unknown) {
        throw Failure(ExitCode::FileInvalid, UnknownKindText(file.Shown()));
    }
    return file.Kind() == FileKind::FirmwareImage ? FirmwareSource(file, facts)
                                                  : LogoSource(file, facts, output);
}

}  // namespace cli
