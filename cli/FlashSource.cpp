#include "cli/FlashSource.h"

#include "cli/LogoTarget.h"
#include "cli/PictureFile.h"
#include "domain/firmware/FileImageSource.h"
#include "domain/firmware/FirmwareImage.h"
#include "domain/info/InfoText.h"

namespace cli {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    try {
        return firmware::ReadImageFile(path);
    } catch (const std::exception& error) {
        throw Failure(ExitCode::FileInvalid, path + ": " + error.what());
    }
}

job::Source FirmwareSource(const std::string& path, const ProjectorFacts& facts) {
    job::Source source;
    source.kind = job::Source::Kind::Firmware;
    source.fileName = path;
    source.bytes = ReadFile(path);
    // The bytes checked are the bytes flashed: the file is not read a second time.
    firmware::MemoryImageSource image(source.bytes.data(), source.bytes.size());
    firmware::ImageCheckState state;
    firmware::CheckImage(image, facts.Model7616(), state);
    if (!state.imageValid) {
        throw Failure(ExitCode::FileInvalid, path + ": Invalid firmware signature!");
    }
    source.imageRelease = state.imageRelease;
    return source;
}

job::Source LogoSource(const std::string& path, FileKind kind, const ProjectorFacts& facts,
                       const Output& output) {
    const LogoTarget target = TargetFromFacts(LogoOptions{}, facts, output);
    const LoadedPicture picture =
        LoadPicture(kind, ReadFile(path), target.width, target.height, LogoOptions{}.jpegDepth);
    NoteIfIncomplete(picture, output);
    job::Source source;
    source.kind = job::Source::Kind::Logo;
    source.fileName = path;
    source.bytes = EncodeLogo(picture.scaled, target);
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

job::Source LoadSource(const std::string& path, const ProjectorFacts& facts, const Output& output) {
    const FileKind kind = KindOfFile(path);
    if (kind == FileKind::Unknown) {
        throw Failure(ExitCode::FileInvalid,
                      path +
                          ": not a firmware image or picture (.IMG, .BMP, .JPG, .RLE, "
                          ".SPLB, .SPLC)");
    }
    return kind == FileKind::FirmwareImage ? FirmwareSource(path, facts)
                                           : LogoSource(path, kind, facts, output);
}

}  // namespace cli
