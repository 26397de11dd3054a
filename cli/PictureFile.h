#pragma once
// The files the commands take, told apart by their extension as the window's file load
// tells them, and the pictures read for a logo the way the window's imports read them.
#include <cstdint>
#include <span>
#include <string>

#include "cli/Output.h"
#include "domain/logo/LogoImport.h"

namespace cli {

enum class FileKind { FirmwareImage, Bmp, Jpeg, Rle, Splb, Splc, Unknown };

FileKind KindOfFile(const std::string& path);
// A file with no name to go by (standard input), told apart by its first bytes: "BM" a
// bitmap (an RLE one when its compression is BI_RLE8), FF D8 FF a JPEG picture, "Splb" and
// "Splc" the logo files; anything else is taken for a firmware image, whose check then
// says why it is not one. `head` holds the first kContentHeadSize bytes (fewer for a
// shorter file).
constexpr size_t kContentHeadSize = 34;
FileKind KindOfContent(std::span<const uint8_t> head);
// "firmware", "bmp", "jpeg", "rle", "splb", "splc".
const char* KindName(FileKind kind);

// A picture read for a logo, as the window's imports read it.
using LoadedPicture = logo::ImportedPicture;

// Reads a picture and fits it to a width × height display through the window's import
// (logo::ImportPicture). `jpegDepth` is 24, 16 or 8. Throws a Failure with exit code 3 for a
// file that is not a picture of its kind.
LoadedPicture LoadPicture(FileKind kind, std::span<const uint8_t> file, int width, int height,
                          int jpegDepth);

// A note, in the window's words, when the picture file ended before the picture did and the
// missing part was made up grey: the logo would show it so.
void NoteIfIncomplete(const LoadedPicture& picture, const Output& output);

}  // namespace cli
